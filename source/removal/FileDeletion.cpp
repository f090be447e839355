#include "removal/FileDeletion.h"

#include "logger/LogService_win.h"
#include "removal/RestartManagerHelper.h"
#include "removal/RestartScheduling.h"
#include "utilities/ProcessEnding.h"

#include <vector>

namespace {

constexpr int kOpenAttempts = 20;
constexpr DWORD kRetryPauseMs = 250;

void waitBeforeAttempt(int attempt)
{
    LOG_WARNING("waitBeforeAttempt") << L"Waiting and trying again. Attempt #" << attempt;
    ::Sleep(kRetryPauseMs);
}

// Ending a critical process stops Windows, and a service process may serve others than the client
// (the client's own services are stopped and deleted before any file is removed).
const wchar_t* protectedHolderReason(const InUseProcess& holder)
{
    if (holder.applicationType == kRestartManagerCriticalType)
        return L"Critical process, left running.";
    if (holder.applicationType == kRestartManagerServiceType)
        return L"Service process, left running.";
    return nullptr;
}

// Ends the processes the Restart Manager names as holders of the file, in its order. A holder the
// program will not end (critical, service) is passed over; one that could not be ended, or the
// program itself, stops the list, and the rest are left alone. The last refused holder is named in
// the kill note. The query takes a path: it is given the file's final path, read from a handle on the
// checked file, and asked only while every folder on the path is held (none can be renamed, so the
// path names the file throughout); the path is still checked to name the file both before the query
// and before the first holder is ended.
void endHolders(const FileTarget& target, const SparedProcesses& spared, std::wstring& killNote,
                DWORD& lastError)
{
    if (!target.hasPlainNames()) {
        LOG_WARNING("endHolders") << L"Holders not asked for, a name on the path ends with a dot or a space: "
                                           << target.path();
        return;
    }
    if (!target.pathHeld()) {
        LOG_WARNING("endHolders") << L"Holders not asked for, a folder on the path is not held: "
                                           << target.path();
        return;
    }
    std::wstring rebootText, summary;
    std::vector<InUseProcess> holders;
    if (!target.pathStillNamesIt())
        return;
    const std::wstring held = target.heldFinalPath();
    if (held.empty() || !GetFileInUseDetails(held, rebootText, summary, holders))
        return;
    if (!holders.empty() && !target.pathStillNamesIt())
        return;
    for (const InUseProcess& holder : holders) {
        if (const wchar_t* reason = protectedHolderReason(holder)) {
            LOG_ERROR("endHolders") << L"Unable to kill process: " << static_cast<int>(holder.processId)
                                             << L" ; " << reason;
            lastError = ERROR_ACCESS_DENIED;
            killNote = L" ; Unable to kill process " + describeProcess(holder);
            continue;
        }
        if (!killProcess(holder.process.get(), holder.processId, spared)) {
            lastError = ::GetLastError();
            killNote = L" ; Unable to kill process " + describeProcess(holder);
            return;
        }
        LOG_WARNING("endHolders") << L"Sharing violation on file: " << target.path()
                                           << L" ; Killed process: " << describeProcess(holder);
    }
}

// Clears the file's attributes through a handle on the checked file; whether that worked is not asked,
// the next delete tells.
void clearAttributes(const FileTarget& target, HANDLE openForDelete)
{
    if (openForDelete) {
        setAttributes(openForDelete, FILE_ATTRIBUTE_NORMAL);
        return;
    }
    UniqueKernelHandle file;
    if (target.open(OpenPurpose::Inspect, EntryKind::File, file) == FileTarget::Opened::Yes)
        setAttributes(file.get(), FILE_ATTRIBUTE_NORMAL);
}

// The plain delete: opens the entry at the name, unchecked, and marks it for deletion; the error of
// whichever failed stays the last error.
FileTarget::Opened plainDelete(const FileTarget& target, UniqueKernelHandle& file, bool& disposed)
{
    disposed = false;
    const FileTarget::Opened opened = target.openForPlainDelete(file);
    if (opened == FileTarget::Opened::Yes)
        disposed = setDeleteDisposition(file.get());
    return opened;
}

// Opens the file, checked, and marks it for deletion; the error of whichever failed stays the last error.
FileTarget::Opened openAndDispose(const FileTarget& target, UniqueKernelHandle& file, bool& disposed)
{
    disposed = false;
    const FileTarget::Opened opened = target.open(OpenPurpose::Delete, EntryKind::File, file);
    if (opened == FileTarget::Opened::Yes)
        disposed = setDeleteDisposition(file.get());
    return opened;
}

enum class LockResult { Locked, Gone, Changed, Failed };

// The exclusive open of the file, retried while others hold it; its holders are ended once.
LockResult lockFile(const FileTarget& target, UniqueKernelHandle& handle, const SparedProcesses& spared)
{
    handle.reset();
    clearAttributes(target, nullptr);
    std::wstring killNote;
    bool holdersHandled = false;
    DWORD lastError = 0;

    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        const FileTarget::Opened opened = target.open(OpenPurpose::Lock, EntryKind::File, handle);
        if (opened == FileTarget::Opened::Yes)
            return LockResult::Locked;
        if (opened == FileTarget::Opened::Gone)
            return LockResult::Gone;
        if (opened == FileTarget::Opened::Changed)
            return LockResult::Changed;
        const DWORD error = ::GetLastError();
        LOG_WARNING("lockFile") << L"File couldn't be locked for deletion: " << target.path() << L" ; "
                                           << error;
        lastError = error;

        if (failureAsksForHolders(error) && !holdersHandled) {
            endHolders(target, spared, killNote, lastError);
            holdersHandled = true;
        } else if (error == ERROR_LOCK_VIOLATION || error == ERROR_NETWORK_BUSY || error == ERROR_BUSY) {
            killNote.clear();
        } else if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            killNote.clear();
            break;
        }
        waitBeforeAttempt(attempt);
    }
    LOG_ERROR("lockFile") << L"File couldn't be locked for deletion: " << target.path() << L" ; "
                                     << static_cast<long>(lastError) << killNote;
    return LockResult::Failed;
}

// A file that stays is deleted at the next restart where that is safe (RestartScheduling.h).
FileDeletionResult keepOrSchedule(const FileTarget& target, RemovalRun& tally)
{
    switch (scheduleFileAtRestart(target, tally)) {
    case RestartRequest::Gone:
        return FileDeletionResult::Deleted;
    case RestartRequest::Scheduled:
        return FileDeletionResult::ScheduledForRestart;
    case RestartRequest::Refused:
        break;
    }
    return FileDeletionResult::Kept;
}

enum class Escalation { Allowed, Linked, AlreadyScheduled, Gone, Changed, Unknown };

// Whether the file may have its attributes cleared, its holders ended and its deletion scheduled:
// only when this name is its only one, and when no earlier step already left it to the restart.
Escalation mayEscalate(const FileTarget& target, HANDLE openForDelete, const RemovalRun& tally)
{
    UniqueKernelHandle inspected;
    HANDLE file = openForDelete;
    if (!file) {
        switch (target.open(OpenPurpose::Inspect, EntryKind::File, inspected)) {
        case FileTarget::Opened::Yes:
            break;
        case FileTarget::Opened::Gone:
            return Escalation::Gone;
        case FileTarget::Opened::Changed:
            return Escalation::Changed;
        case FileTarget::Opened::Failed:
            return isGoneError(::GetLastError()) ? Escalation::Gone : Escalation::Unknown;
        }
        file = inspected.get();
    }
    // A file with more than one name may be a user's or the system's file that the listed name was made
    // to share.
    FileFacts facts;
    if (!readFileFacts(file, facts))
        return Escalation::Unknown;
    if (facts.links > 1)
        return Escalation::Linked;
    return isScheduledForRestart(facts, tally) ? Escalation::AlreadyScheduled : Escalation::Allowed;
}

enum class LinkOpen { Opened, Gone, Changed, Failed };

// Opens the link itself and checks that it still is the listed link. Where the platform cannot open
// a link itself (Wine follows Unix symbolic links even then), the handle is on the target, which is
// no link and must not be deleted.
LinkOpen openListedLink(HANDLE folder, const std::wstring& name, LONGLONG listedId, UniqueKernelHandle& link)
{
    if (!openEntry(folder, name, EntryKind::Any, OpenPurpose::Delete, link))
        return isGoneError(::GetLastError()) ? LinkOpen::Gone : LinkOpen::Failed;
    FileIdentity identity;
    if (!queryIdentity(link.get(), true, identity))
        return LinkOpen::Failed;
    if (identity.id != listedId)
        return LinkOpen::Changed;
    if (!isLinkReparsePoint(identity.attributes, identity.reparseTag)) {
        ::SetLastError(ERROR_NOT_A_REPARSE_POINT);
        return LinkOpen::Failed;
    }
    return LinkOpen::Opened;
}

}  // namespace

bool failureAsksForHolders(DWORD error)
{
    // Only a sharing violation says that others hold the file open. Access denied (a read-only file, a
    // file being deleted, a folder's rights) names no holder, and ending processes for it would end
    // whatever the Restart Manager happens to report.
    return error == ERROR_SHARING_VIOLATION;
}

bool deleteFileRobust(const std::wstring& path, RemovalRun& tally)
{
    if (path.empty())
        return false;
    return deleteFileWithResult(FileTarget(path), tally) == FileDeletionResult::Deleted;
}

FileDeletionResult deleteFileWithResult(const FileTarget& target, RemovalRun& tally)
{
    // The plain delete comes first: for the common file it is the only work. It acts on the name alone,
    // so it asks no identity: a file put in the listed one's place loses only this name, a link is
    // removed itself, and a folder at the name fails the open.
    UniqueKernelHandle file;
    bool disposed = false;
    const FileTarget::Opened opened = plainDelete(target, file, disposed);
    if (disposed || opened == FileTarget::Opened::Gone)
        return FileDeletionResult::Deleted;
    // A file changed meanwhile stays: the open named it.
    if (opened == FileTarget::Opened::Changed) {
        leaveInPlace("deleteFileWithResult",
                     target.folderLeftAlone() ? L"its folder was left alone" : L"changed while being removed",
                     target.path(), tally);
        return FileDeletionResult::Kept;
    }
    const DWORD deleteError = ::GetLastError();
    if (opened == FileTarget::Opened::Failed && isGoneError(deleteError))
        return FileDeletionResult::Deleted;
    // Every later step acts on the file itself: first it must be the listed one.
    if (file) {
        switch (target.confirm(file)) {
        case FileTarget::Opened::Yes:
            break;
        case FileTarget::Opened::Changed:
            leaveInPlace("deleteFileWithResult", L"changed while being removed", target.path(), tally);
            return FileDeletionResult::Kept;
        case FileTarget::Opened::Gone:
        case FileTarget::Opened::Failed:
            file.reset();  // the checks below open it again
            break;
        }
    }
    switch (mayEscalate(target, file.get(), tally)) {
    case Escalation::Allowed:
        break;
    case Escalation::Gone:
        return FileDeletionResult::Deleted;
    case Escalation::Changed:
        leaveInPlace("deleteFileWithResult", L"changed while being removed", target.path(), tally);
        return FileDeletionResult::Kept;
    case Escalation::AlreadyScheduled:
        return FileDeletionResult::ScheduledForRestart;
    case Escalation::Linked:
        // The one try was the plain deletion of this name above.
        leaveInPlace("deleteFileWithResult", L"linked to another file", target.path(), tally);
        return FileDeletionResult::Kept;
    case Escalation::Unknown:
        leaveInPlace("deleteFileWithResult", L"could not be inspected", target.path(), tally);
        return FileDeletionResult::Kept;
    }

    LOG_WARNING("deleteFileWithResult") << L"Unable to remove file: " << target.path() << L" SysErr: " << deleteError
                                    << L"; Trying to modify permissions.";
    clearAttributes(target, file.get());
    if (file)
        disposed = setDeleteDisposition(file.get());
    else
        openAndDispose(target, file, disposed);
    if (disposed) {
        LOG_EVENT("deleteFileWithResult") << L"Succeeded in deleting file after changing permissions.";
        return FileDeletionResult::Deleted;
    }
    file.reset();

    UniqueKernelHandle locked;
    switch (lockFile(target, locked, tally.sparedProcesses())) {
    case LockResult::Gone:
        return FileDeletionResult::Deleted;
    case LockResult::Changed:
        leaveInPlace("deleteFileWithResult", L"changed while being removed", target.path(), tally);
        return FileDeletionResult::Kept;
    case LockResult::Failed:
        LOG_ERROR("deleteFileWithResult") << L"Unable to obtain delete lock for file: " << target.path();
        return keepOrSchedule(target, tally);
    case LockResult::Locked:
        break;
    }
    // No one else has the file open now: the disposition takes it away when the handle closes.
    if (setDeleteDisposition(locked.get()))
        return FileDeletionResult::Deleted;
    LOG_ERROR("deleteFileWithResult") << L"File couldn't be deleted after being locked (?): " << target.path() << L" ; "
                                  << ::GetLastError();
    locked.reset();
    return keepOrSchedule(target, tally);
}

bool getFileDeleteHandle(const std::wstring& path, UniqueKernelHandle& handle, RemovalRun& tally)
{
    const FileTarget target(path);
    // The exclusive open clears the file's attributes and may end its holders: not for a shared file.
    if (mayEscalate(target, nullptr, tally) == Escalation::Linked) {
        handle.reset();
        leaveInPlace("deleteFileRobust", L"linked to another file", target.path(), tally);
        return false;
    }
    const LockResult result = lockFile(target, handle, tally.sparedProcesses());
    if (result != LockResult::Locked)
        handle.reset();
    return result == LockResult::Locked || result == LockResult::Gone;
}

bool removeLink(HANDLE folder, const std::wstring& name, const std::wstring& path, LONGLONG listedId,
                RemovalRun& tally)
{
    UniqueKernelHandle link;
    bool removed = false;
    switch (openListedLink(folder, name, listedId, link)) {
    case LinkOpen::Gone:
        return true;
    case LinkOpen::Changed:
        leaveInPlace("removeLink", L"changed while being removed", path, tally);
        return false;
    case LinkOpen::Failed:
        break;
    case LinkOpen::Opened:
        removed = setDeleteDisposition(link.get());
        // A read-only link refuses the delete; its own attributes (not its target's) are cleared.
        FileIdentity identity;
        if (!removed && ::GetLastError() == ERROR_ACCESS_DENIED && queryIdentity(link.get(), false, identity) &&
            setAttributes(link.get(), identity.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
            removed = setDeleteDisposition(link.get());
        break;
    }
    if (removed) {
        LOG_EVENT("removeLink") << L"Removed link " << path << L" ; its target is left alone.";
        return true;
    }
    LOG_WARNING("removeLink") << L"Unable to remove link " << path << L" ; " << ::GetLastError()
                              << L" ; its target is left alone.";
    leaveInPlace("removeLink", L"a link that cannot be removed", path, tally);
    return false;
}

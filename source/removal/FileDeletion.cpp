#include "removal/FileDeletion.h"

#include "logger/LogService_win.h"
#include "removal/AdminOnlyPath.h"
#include "utilities/LongPath.h"
#include "removal/RestartItems.h"
#include "removal/RestartManagerHelper.h"
#include "utilities/ProcessEnding.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int kOpenAttempts = 20;
constexpr DWORD kRetryPauseMs = 250;

void waitBeforeAttempt(int attempt)
{
    LOG_WARNING("getFileDeleteHandle") << L"Waiting and trying again. Attempt #" << attempt;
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
// the kill note. The query takes the file's path: it is asked only while every folder on the path is
// held (none can be renamed, so the path names the file throughout), and the path is still checked
// to name the file both before the query and before the first holder is ended.
void endHolders(const FileTarget& target, std::wstring& killNote, DWORD& lastError)
{
    if (!target.pathHeld()) {
        LOG_WARNING("getFileDeleteHandle") << L"Holders not asked for, a folder on the path is not held: "
                                           << target.path();
        return;
    }
    std::wstring rebootText, summary;
    std::vector<InUseProcess> holders;
    if (!target.pathStillNamesIt() || !GetFileInUseDetails(target.path(), rebootText, summary, holders))
        return;
    if (!holders.empty() && !target.pathStillNamesIt())
        return;
    for (const InUseProcess& holder : holders) {
        if (const wchar_t* reason = protectedHolderReason(holder)) {
            LOG_ERROR("getFileDeleteHandle") << L"Unable to kill process: " << static_cast<int>(holder.processId)
                                             << L" ; " << reason;
            lastError = ERROR_ACCESS_DENIED;
            killNote = L" ; Unable to kill process " + describeProcess(holder);
            continue;
        }
        if (!killProcess(holder.process.get(), holder.processId)) {
            lastError = ::GetLastError();
            killNote = L" ; Unable to kill process " + describeProcess(holder);
            return;
        }
        LOG_WARNING("getFileDeleteHandle") << L"Sharing violation on file: " << target.path()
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

// Opens the file and marks it for deletion; the error of whichever failed stays the last error.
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
LockResult lockFile(const FileTarget& target, UniqueKernelHandle& handle)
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
        LOG_WARNING("getFileDeleteHandle") << L"File couldn't be locked for deletion: " << target.path() << L" ; "
                                           << error;
        lastError = error;

        // Only a sharing violation says that others hold the file; access denied is only waited out.
        if (error == ERROR_SHARING_VIOLATION && !holdersHandled) {
            endHolders(target, killNote, lastError);
            holdersHandled = true;
        } else if (error == ERROR_LOCK_VIOLATION || error == ERROR_NETWORK_BUSY || error == ERROR_BUSY) {
            killNote.clear();
        } else if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            killNote.clear();
            break;
        }
        waitBeforeAttempt(attempt);
    }
    LOG_ERROR("getFileDeleteHandle") << L"File couldn't be locked for deletion: " << target.path() << L" ; "
                                     << static_cast<long>(lastError) << killNote;
    return LockResult::Failed;
}

// What a file is beyond its name, read through a handle on the checked file.
struct FileFacts {
    DWORD volume = 0;
    LONGLONG id = 0;
    DWORD links = 0;
};

bool readFacts(HANDLE file, FileFacts& facts)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file, &info))
        return false;
    facts.volume = info.dwVolumeSerialNumber;
    facts.id = static_cast<LONGLONG>((static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    facts.links = info.nNumberOfLinks;
    return true;
}

// The files this process has scheduled for deletion at restart, by volume and file id: a file reached
// twice (a client library, by its own step and by the install folder's walk) is scheduled once.
std::mutex g_scheduledLock;
std::set<std::pair<DWORD, LONGLONG>> g_scheduledFiles;

bool wasScheduled(const FileFacts& facts)
{
    const std::lock_guard<std::mutex> lock(g_scheduledLock);
    return g_scheduledFiles.count({facts.volume, facts.id}) != 0;
}

void rememberScheduled(const FileFacts& facts)
{
    const std::lock_guard<std::mutex> lock(g_scheduledLock);
    g_scheduledFiles.insert({facts.volume, facts.id});
}

void leaveInPlace(const wchar_t* reason, const std::wstring& path)
{
    LOG_WARNING("deleteFileRobust") << reason << path;
    countItemLeftInPlace();
}

// A file that stays is deleted at the next restart, if it is still the checked file and still there,
// and its path is one no unelevated user can change until then. A folder given as a file is left: it
// is no file of the caller's to remove.
FileDeletionResult keepOrSchedule(const FileTarget& target)
{
    UniqueKernelHandle file;
    const FileTarget::Opened opened = target.open(OpenPurpose::Inspect, EntryKind::Any, file);
    if (opened == FileTarget::Opened::Gone ||
        (opened == FileTarget::Opened::Failed && isGoneError(::GetLastError())))
        return FileDeletionResult::Deleted;
    FileIdentity identity;
    FileFacts facts;
    if (opened != FileTarget::Opened::Yes || !queryIdentity(file.get(), false, identity) ||
        (identity.attributes & FILE_ATTRIBUTE_DIRECTORY) || !readFacts(file.get(), facts))
        return FileDeletionResult::Kept;
    if (!scheduleDeletionAtRestart(target.path(), identity.id, false))
        return FileDeletionResult::Kept;
    rememberScheduled(facts);
    return FileDeletionResult::ScheduledForRestart;
}

enum class Escalation { Allowed, Linked, AlreadyScheduled, Gone, Changed, Unknown };

// Whether the file may have its attributes cleared, its holders ended and its deletion scheduled:
// only when this name is its only one, and when no earlier step already left it to the restart.
Escalation mayEscalate(const FileTarget& target, HANDLE openForDelete)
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
    FileFacts facts;
    if (!readFacts(file, facts))
        return Escalation::Unknown;
    if (facts.links > 1)
        return Escalation::Linked;
    return wasScheduled(facts) ? Escalation::AlreadyScheduled : Escalation::Allowed;
}

}  // namespace

FileTarget::FileTarget(HANDLE folder, std::wstring name, std::wstring path, LONGLONG listedId, bool pathHeld)
    : folder_(folder), name_(std::move(name)), path_(std::move(path)), idKnown_(true), id_(listedId),
      pathHeld_(pathHeld)
{
}

FileTarget::FileTarget(std::wstring path) : path_(std::move(path))
{
    std::wstring folder;
    if (!splitFolderAndName(path_, folder, name_)) {
        folderError_ = ERROR_INVALID_NAME;
        return;
    }
    openFolder(folder);
}

FileTarget::FileTarget(const TreeRoot& folder, std::wstring name)
    : name_(std::move(name)), path_(folder.path() + L'\\' + name_)
{
    openFolder(folder);
}

void FileTarget::openFolder(const TreeRoot& folder)
{
    ownFolder_ = std::make_unique<TreeWalk>(folder);
    switch (ownFolder_->openRoot()) {
    case TreeWalk::Root::Folder:
        folder_ = ownFolder_->folders().front().handle.get();
        pathHeld_ = ownFolder_->folders().front().pinned;
        return;
    case TreeWalk::Root::Link:
        LOG_WARNING("deleteFileRobust") << L"Left alone, its folder is a link: " << path_;
        folderLeftAlone_ = true;
        return;
    case TreeWalk::Root::Changed:
    case TreeWalk::Root::LinkOnTheWay:
        folderLeftAlone_ = true;  // the walk said why
        return;
    case TreeWalk::Root::Missing:
    case TreeWalk::Root::NotFolder:
        // The file's folder is missing, whichever of the two names the system reports for that.
        folderError_ = ERROR_PATH_NOT_FOUND;
        return;
    case TreeWalk::Root::Unopened:
        folderError_ = ::GetLastError();
        if (folderError_ == ERROR_SUCCESS)
            folderError_ = ERROR_ACCESS_DENIED;
        return;
    case TreeWalk::Root::Refused:
        folderError_ = ERROR_INVALID_NAME;
        return;
    }
}

FileTarget::Opened FileTarget::open(OpenPurpose purpose, EntryKind kind, UniqueKernelHandle& file) const
{
    file.reset();
    if (folderLeftAlone_)
        return Opened::Changed;
    if (!folder_) {
        ::SetLastError(folderError_);
        return Opened::Failed;
    }
    if (!openEntry(folder_, name_, kind, purpose, file))
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Opened::Gone : Opened::Failed;
    LONGLONG id = 0;
    if (!queryFileId(file.get(), id)) {
        file.reset();  // keeps the last error
        return Opened::Failed;
    }
    if (!idKnown_) {
        id_ = id;
        idKnown_ = true;
    } else if (id != id_) {
        file.reset();
        reportChanged();
        return Opened::Changed;
    }
    return Opened::Yes;
}

bool FileTarget::pathStillNamesIt() const
{
    if (!idKnown_) {
        UniqueKernelHandle file;
        if (open(OpenPurpose::Inspect, EntryKind::Any, file) != Opened::Yes)
            return false;
    }
    if (pathNamesObject(path_, id_))
        return true;
    reportChanged();
    return false;
}

void FileTarget::reportChanged() const
{
    if (changeReported_)
        return;
    changeReported_ = true;
    LOG_WARNING("deleteFileRobust") << L"Left alone, changed while being removed: " << path_;
}

bool deleteFileRobust(const std::wstring& path)
{
    if (path.empty())
        return false;
    return deleteFileWithResult(FileTarget(path)) == FileDeletionResult::Deleted;
}

FileDeletionResult deleteFileWithResult(const FileTarget& target)
{
    // The plain delete comes first: for the common file it is the only work.
    UniqueKernelHandle file;
    bool disposed = false;
    const FileTarget::Opened opened = openAndDispose(target, file, disposed);
    if (disposed || opened == FileTarget::Opened::Gone)
        return FileDeletionResult::Deleted;
    if (opened == FileTarget::Opened::Changed)
        return FileDeletionResult::Kept;
    const DWORD deleteError = ::GetLastError();
    if (opened == FileTarget::Opened::Failed && isGoneError(deleteError))
        return FileDeletionResult::Deleted;
    switch (mayEscalate(target, file.get())) {
    case Escalation::Allowed:
        break;
    case Escalation::Gone:
        return FileDeletionResult::Deleted;
    case Escalation::Changed:
        return FileDeletionResult::Kept;
    case Escalation::AlreadyScheduled:
        return FileDeletionResult::ScheduledForRestart;
    case Escalation::Linked:
        // The one try was the plain deletion of this name above.
        leaveInPlace(L"Left in place, linked to another file: ", target.path());
        return FileDeletionResult::Kept;
    case Escalation::Unknown:
        leaveInPlace(L"Left in place, still in use: ", target.path());
        return FileDeletionResult::Kept;
    }

    LOG_WARNING("deleteFileRobust") << L"Unable to remove file: " << target.path() << L" SysErr: " << deleteError
                                    << L"; Trying to modify permissions.";
    clearAttributes(target, file.get());
    if (file)
        disposed = setDeleteDisposition(file.get());
    else
        openAndDispose(target, file, disposed);
    if (disposed) {
        LOG_EVENT("deleteFileRobust") << L"Succeeded in deleting file after changing permissions.";
        return FileDeletionResult::Deleted;
    }
    file.reset();

    UniqueKernelHandle locked;
    switch (lockFile(target, locked)) {
    case LockResult::Gone:
        return FileDeletionResult::Deleted;
    case LockResult::Changed:
        return FileDeletionResult::Kept;
    case LockResult::Failed:
        LOG_ERROR("deleteFileRobust") << L"Unable to obtain delete lock for file: " << target.path();
        return keepOrSchedule(target);
    case LockResult::Locked:
        break;
    }
    // No one else has the file open now: the disposition takes it away when the handle closes.
    if (setDeleteDisposition(locked.get()))
        return FileDeletionResult::Deleted;
    LOG_ERROR("deleteFileRobust") << L"File couldn't be deleted after being locked (?): " << target.path() << L" ; "
                                  << ::GetLastError();
    locked.reset();
    return keepOrSchedule(target);
}

bool getFileDeleteHandle(const std::wstring& path, UniqueKernelHandle& handle)
{
    const FileTarget target(path);
    // The exclusive open clears the file's attributes and may end its holders: not for a shared file.
    if (mayEscalate(target, nullptr) == Escalation::Linked) {
        handle.reset();
        leaveInPlace(L"Left in place, linked to another file: ", target.path());
        return false;
    }
    const LockResult result = lockFile(target, handle);
    if (result != LockResult::Locked)
        handle.reset();
    return result == LockResult::Locked || result == LockResult::Gone;
}

namespace {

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

bool removeLink(HANDLE folder, const std::wstring& name, const std::wstring& path, LONGLONG listedId)
{
    UniqueKernelHandle link;
    bool removed = false;
    switch (openListedLink(folder, name, listedId, link)) {
    case LinkOpen::Gone:
        return true;
    case LinkOpen::Changed:
        LOG_WARNING("removeLink") << L"Left alone, changed while being removed: " << path;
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
    return false;
}

bool scheduleDeletionAtRestart(const std::wstring& path, LONGLONG id, bool isFolder)
{
    // Held until the request is made: no folder on the path can be renamed before it is stored.
    AdminOnlyPath held;
    if (!held.hold(path, id, isFolder)) {
        LOG_WARNING("scheduleDeletionAtRestart") << L"Left in place, still in use: " << path;
        countItemLeftInPlace();
        return false;
    }
    const FileSystemPath apiPath(path);
    if (::MoveFileExW(apiPath.get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LOG_WARNING("scheduleDeletionAtRestart") << L"Scheduled for deletion at restart: " << path;
        countItemRemovedAtRestart();
        return true;
    }
    LOG_ERROR("scheduleDeletionAtRestart") << L"Unable to schedule deletion at restart: " << path << L" ; "
                                           << ::GetLastError();
    LOG_WARNING("scheduleDeletionAtRestart") << L"Left in place, still in use: " << path;
    countItemLeftInPlace();
    return false;
}

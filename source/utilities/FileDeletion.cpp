#include "utilities/FileDeletion.h"

#include "logger/LogService_win.h"
#include "utilities/LongPath.h"
#include "utilities/RestartManagerHelper.h"
#include "utilities/RestartItems.h"

#include <vector>

namespace {

constexpr int kOpenAttempts = 20;
constexpr DWORD kRetryPauseMs = 250;

bool isGoneError(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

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

// Ends the processes the Restart Manager names as holders of the file, in its order, until one cannot
// be ended: that one is named in the kill note, and the rest are left alone.
void endHolders(const std::wstring& path, std::wstring& killNote, DWORD& lastError)
{
    std::wstring rebootText, summary;
    std::vector<InUseProcess> holders;
    if (!GetFileInUseDetails(path, rebootText, summary, holders))
        return;
    for (const InUseProcess& holder : holders) {
        bool ended = false;
        if (const wchar_t* reason = protectedHolderReason(holder)) {
            LOG_ERROR("getFileDeleteHandle") << L"Unable to kill process: " << static_cast<int>(holder.processId)
                                             << L" ; " << reason;
            ::SetLastError(ERROR_ACCESS_DENIED);
        } else {
            ended = killProcess(holder.processId);
        }
        if (!ended) {
            lastError = ::GetLastError();
            killNote = L" ; Unable to kill process " + describeProcess(holder);
            return;
        }
        LOG_WARNING("getFileDeleteHandle") << L"Sharing violation on file: " << path << L" ; Killed process: "
                                           << describeProcess(holder);
    }
}

// A file that stays is deleted at the next restart, if it is still there to delete. A folder given as
// a file is left: it is no file of the caller's to remove.
FileDeletionResult keepOrSchedule(const std::wstring& path, const FileSystemPath& apiPath)
{
    const DWORD attributes = ::GetFileAttributesW(apiPath.get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileDeletionResult::Deleted;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileDeletionResult::Kept;
    return scheduleDeletionAtRestart(path) ? FileDeletionResult::ScheduledForRestart : FileDeletionResult::Kept;
}

}  // namespace

bool deleteFileRobust(const std::wstring& path)
{
    return deleteFileWithResult(path) == FileDeletionResult::Deleted;
}

FileDeletionResult deleteFileWithResult(const std::wstring& path)
{
    if (path.empty())
        return FileDeletionResult::Kept;
    const FileSystemPath apiPath(path);
    // The plain delete comes first: for the common file it is the only call. The attributes are read
    // only after it failed, which tells a missing file (a success) from one that resists.
    if (::DeleteFileW(apiPath.get()))
        return FileDeletionResult::Deleted;
    const DWORD deleteError = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(apiPath.get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileDeletionResult::Deleted;
    // Clearing attributes or opening the file would act on a link's target.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return removeLink(path) ? FileDeletionResult::Deleted : FileDeletionResult::Kept;

    LOG_WARNING("deleteFileRobust") << L"Unable to remove file: " << path << L" SysErr: " << deleteError
                                    << L"; Trying to modify permissions.";
    ::SetFileAttributesW(apiPath.get(), FILE_ATTRIBUTE_NORMAL);
    if (::DeleteFileW(apiPath.get())) {
        LOG_EVENT("deleteFileRobust") << L"Succeeded in deleting file after changing permissions.";
        return FileDeletionResult::Deleted;
    }

    UniqueKernelHandle handle;
    if (!getFileDeleteHandle(path, handle)) {
        LOG_ERROR("deleteFileRobust") << L"Unable to obtain delete lock for file: " << path;
        return keepOrSchedule(path, apiPath);
    }
    if (!handle)
        return FileDeletionResult::Deleted;
    // Opened with delete sharing: the delete is accepted and the file goes when the handle closes.
    if (::DeleteFileW(apiPath.get()))
        return FileDeletionResult::Deleted;
    LOG_ERROR("deleteFileRobust") << L"File couldn't be deleted after being locked (?): " << path << L" ; "
                                  << ::GetLastError();
    handle.reset();
    return keepOrSchedule(path, apiPath);
}

bool getFileDeleteHandle(const std::wstring& path, UniqueKernelHandle& handle)
{
    handle.reset();
    const FileSystemPath apiPath(path);
    ::SetFileAttributesW(apiPath.get(), FILE_ATTRIBUTE_NORMAL);
    std::wstring killNote;
    bool holdersHandled = false;
    DWORD lastError = 0;

    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        handle.reset(::CreateFileW(apiPath.get(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle)
            return true;
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return true;
        LOG_WARNING("getFileDeleteHandle") << L"File couldn't be locked for deletion: " << path << L" ; " << error;
        lastError = error;

        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            if (!holdersHandled) {
                endHolders(path, killNote, lastError);
                holdersHandled = true;
            }
        } else if (error == ERROR_LOCK_VIOLATION || error == ERROR_NETWORK_BUSY || error == ERROR_BUSY) {
            killNote.clear();
        } else {
            killNote.clear();
            break;
        }
        waitBeforeAttempt(attempt);
    }
    LOG_ERROR("getFileDeleteHandle") << L"File couldn't be locked for deletion: " << path << L" ; "
                                     << static_cast<long>(lastError) << killNote;
    return false;
}

bool killProcess(DWORD processId)
{
    const int id = static_cast<int>(processId);
    if (processId == ::GetCurrentProcessId()) {
        LOG_ERROR("killProcess") << L"Unable to kill process: " << id << L" ; Can't kill self.";
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    UniqueKernelHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (!process) {
        const DWORD error = ::GetLastError();
        LOG_ERROR("killProcess") << L"Unable to open process for termination: " << id << L" ; " << error;
        ::SetLastError(error);
        return false;
    }
    if (!::TerminateProcess(process.get(), 0)) {
        const DWORD error = ::GetLastError();
        LOG_ERROR("killProcess") << L"Unable to kill process: " << id << L" ; " << error;
        ::SetLastError(error);
        return false;
    }
    LOG_EVENT("killProcess") << L"Killed process PID: " << id;
    return true;
}

namespace {

bool markForDeletion(HANDLE link)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Where the platform cannot open a link itself (Wine follows Unix symbolic links even then), the
// handle is on the target, which must not be deleted.
bool isLinkItself(HANDLE link)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    return ::GetFileInformationByHandle(link, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A read-only link refuses the delete disposition; its own attributes (not its target's) are cleared.
bool clearReadOnly(HANDLE link)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!::GetFileInformationByHandle(link, &information))
        return false;
    FILE_BASIC_INFO basic = {};  // zero times leave the times unchanged
    basic.FileAttributes = information.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(link, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

}  // namespace

bool removeLink(const std::wstring& path)
{
    const FileSystemPath apiPath(path);
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself; the delete disposition then removes the link
    // and leaves whatever it points to.
    UniqueKernelHandle link(::CreateFileW(apiPath.get(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
    bool removed = false;
    if (link && !isLinkItself(link.get())) {
        ::SetLastError(ERROR_NOT_A_REPARSE_POINT);
    } else if (link) {
        removed = markForDeletion(link.get());
        if (!removed && ::GetLastError() == ERROR_ACCESS_DENIED && clearReadOnly(link.get()))
            removed = markForDeletion(link.get());
    } else if (isGoneError(::GetLastError())) {
        return true;
    }
    const DWORD error = ::GetLastError();
    if (removed) {
        LOG_EVENT("removeLink") << L"Removed link " << path << L" ; its target is left alone.";
        return true;
    }
    LOG_WARNING("removeLink") << L"Unable to remove link " << path << L" ; " << error
                              << L" ; its target is left alone.";
    return false;
}

bool scheduleDeletionAtRestart(const std::wstring& path)
{
    const FileSystemPath apiPath(path);
    if (::MoveFileExW(apiPath.get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LOG_WARNING("scheduleDeletionAtRestart") << L"Scheduled for deletion at restart: " << path;
        countItemRemovedAtRestart();
        return true;
    }
    LOG_ERROR("scheduleDeletionAtRestart") << L"Unable to schedule deletion at restart: " << path << L" ; "
                                           << ::GetLastError();
    return false;
}

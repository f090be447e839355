#include "removal/RestartScheduling.h"

#include "base/PathText.h"
#include "logger/LogService_win.h"
#include "removal/AdminOnlyPath.h"
#include "removal/FolderHandles.h"
#include "utilities/LongPath.h"
#include "utilities/Win32ServiceHelpers.h"

#include <cwchar>
#include <mutex>
#include <set>
#include <utility>

namespace {

// A file as the set of scheduled files knows it: file ids are unique on their volume only.
using ScheduledFile = std::pair<DWORD, LONGLONG>;

ScheduledFile keyOf(const FileFacts& facts)
{
    return {facts.volume, facts.id};
}

// The files this process has scheduled for deletion at restart: a file reached twice is scheduled once.
// Process-wide, as the requests to Windows are.
std::mutex g_scheduledLock;
std::set<ScheduledFile> g_scheduledFiles;

void rememberScheduled(const ScheduledFile& key)
{
    const std::lock_guard<std::mutex> lock(g_scheduledLock);
    g_scheduledFiles.insert(key);
}

}  // namespace

bool scheduleDeletionAtRestart(const std::wstring& path, LONGLONG id, bool isFolder, RemovalTally& tally)
{
    // Held until the request is made: no folder on the path can be renamed before it is stored.
    AdminOnlyPath held;
    if (!held.hold(path, id, isFolder)) {
        leaveInPlace("scheduleDeletionAtRestart", L"its path is not safe for the restart", path, tally);
        return false;
    }
    const FileSystemPath apiPath(path);
    if (::MoveFileExW(apiPath.get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LOG_WARNING("scheduleDeletionAtRestart") << L"Scheduled for deletion at restart: " << path;
        ++tally.removedAtRestart;
        tally.pathsLeftForRestart.push_back(path);
        return true;
    }
    LOG_ERROR("scheduleDeletionAtRestart") << L"Unable to schedule deletion at restart: " << path << L" ; "
                                           << ::GetLastError();
    leaveInPlace("scheduleDeletionAtRestart", L"the restart request failed", path, tally);
    return false;
}

// A folder given as a file is left: it is no file of the caller's to remove. Whatever is refused
// stays, and is named and counted here.
RestartRequest scheduleFileAtRestart(const FileTarget& target, RemovalTally& tally)
{
    UniqueKernelHandle file;
    const FileTarget::Opened opened = target.open(OpenPurpose::Inspect, EntryKind::Any, file);
    if (opened == FileTarget::Opened::Gone ||
        (opened == FileTarget::Opened::Failed && isGoneError(::GetLastError())))
        return RestartRequest::Gone;
    if (opened == FileTarget::Opened::Changed) {
        leaveInPlace("scheduleDeletionAtRestart", L"changed while being removed", target.path(), tally);
        return RestartRequest::Refused;
    }
    FileIdentity identity;
    FileFacts facts;
    if (opened != FileTarget::Opened::Yes || !queryIdentity(file.get(), false, identity) ||
        !readFileFacts(file.get(), facts)) {
        leaveInPlace("scheduleDeletionAtRestart", L"could not be inspected", target.path(), tally);
        return RestartRequest::Refused;
    }
    if (identity.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        leaveInPlace("scheduleDeletionAtRestart", L"a folder where a file was listed", target.path(), tally);
        return RestartRequest::Refused;
    }
    if (!scheduleDeletionAtRestart(target.path(), identity.id, false, tally))
        return RestartRequest::Refused;
    rememberScheduled(keyOf(facts));
    return RestartRequest::Scheduled;
}

bool isScheduledForRestart(const FileFacts& facts)
{
    const std::lock_guard<std::mutex> lock(g_scheduledLock);
    return g_scheduledFiles.count(keyOf(facts)) != 0;
}

namespace {

// Paths and service names are told apart by case-insensitive comparison, as the system does.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return pathTextLess(a, b); }
};
using NoCaseSet = std::set<std::wstring, NoCase>;

// Only asked: the attributes of whatever the path names now.
bool stillThere(const std::wstring& path)
{
    const FileSystemPath apiPath(path);
    if (::GetFileAttributesW(apiPath.get()) != INVALID_FILE_ATTRIBUTES)
        return true;
    return !isGoneError(::GetLastError());
}

}  // namespace

void recountPendingAtRestart(RemovalTally& tally)
{
    int pending = 0;
    // The same item left twice is one item.
    const NoCaseSet paths(tally.pathsLeftForRestart.begin(), tally.pathsLeftForRestart.end());
    for (const std::wstring& path : paths)
        pending += stillThere(path) ? 1 : 0;
    const NoCaseSet services(tally.servicesLeftForRestart.begin(), tally.servicesLeftForRestart.end());
    for (const std::wstring& service : services)
        pending += serviceStillRegistered(service) ? 1 : 0;
    tally.removedAtRestart = pending;
}

/*
 * Decides what becomes of a file the removal could not delete. scheduleFileAtRestart reopens the
 * target through its handle and checks that it is still there, unchanged, readable and not a
 * folder. scheduleDeletionAtRestart then holds the path with AdminOnlyPath and asks Windows to
 * delete it at restart. Each outcome goes into the run's tally, which also keeps the scheduled
 * files by volume and file id for isScheduledForRestart.
 */
#include "removal/RestartScheduling.h"

#include "logger/LogService_win.h"
#include "removal/AdminOnlyPath.h"
#include "removal/FolderHandles.h"
#include "utilities/LongPath.h"

bool scheduleDeletionAtRestart(const std::wstring& path, LONGLONG id, bool isFolder, RemovalRun& tally)
{
    // Held until the request is made: no folder on the path can be renamed before it is stored.
    AdminOnlyPath held;
    if (!held.hold(path, id, isFolder)) {
        leaveInPlace("scheduleDeletionAtRestart", L"its path is not safe for the restart", path, tally);
        return false;
    }
    const FileSystemPath apiPath(path);
    // A null target with MOVEFILE_DELAY_UNTIL_REBOOT stores only the path's text for deletion at
    // boot, which is why the hold above must still be in force here.
    if (::MoveFileExW(apiPath.get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LOG_WARNING("scheduleDeletionAtRestart") << L"Scheduled for deletion at restart: " << path;
        tally.addLeftForRestart(path);
        return true;
    }
    LOG_ERROR("scheduleDeletionAtRestart") << L"Unable to schedule deletion at restart: " << path << L" ; "
                                           << ::GetLastError();
    leaveInPlace("scheduleDeletionAtRestart", L"the restart request failed", path, tally);
    return false;
}

// A folder given as a file is left: it is no file of the caller's to remove. Whatever is refused
// stays, and is named and counted here.
RestartRequest scheduleFileAtRestart(const FileTarget& target, RemovalRun& tally)
{
    UniqueKernelHandle file;
    const FileTarget::Opened opened = target.open(OpenPurpose::Inspect, EntryKind::Any, file);
    // A failed open whose error says the file or its folder is gone counts as Gone, not Refused.
    if (opened == FileTarget::Opened::Gone ||
        (opened == FileTarget::Opened::Failed && isGoneError(::GetLastError())))
        return RestartRequest::Gone;
    if (opened == FileTarget::Opened::Changed) {
        leaveInPlace("scheduleDeletionAtRestart", L"changed while being removed", target.path(), tally);
        return RestartRequest::Refused;
    }
    FileIdentity identity;
    FileFacts facts;
    // Any open result other than Yes, including failures for other reasons, is refused here.
    if (opened != FileTarget::Opened::Yes || !queryIdentity(file.get(), false, identity) ||
        !readFileFacts(file.get(), facts)) {
        leaveInPlace("scheduleDeletionAtRestart", L"could not be inspected", target.path(), tally);
        return RestartRequest::Refused;
    }
    if (identity.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        leaveInPlace("scheduleDeletionAtRestart", L"a folder where a file was listed", target.path(), tally);
        return RestartRequest::Refused;
    }
    // The checked id lets the hold confirm the path still names this very file.
    if (!scheduleDeletionAtRestart(target.path(), identity.id, false, tally))
        return RestartRequest::Refused;
    // Recorded only after a successful request, so a later step that meets the same volume and id
    // does not ask or count twice.
    tally.addScheduledFile(facts.volume, facts.id);
    return RestartRequest::Scheduled;
}

bool isScheduledForRestart(const FileFacts& facts, const RemovalRun& tally)
{
    return tally.isScheduledFile(facts.volume, facts.id);
}

// Counted progress: the counting pass, the Simulate pauses, the reporting of each item, and the item
// operations the step files share. It stands below the step files: they call it, and it calls none of
// them.
#include "engine/UninstallController.h"

#include "base/ShownText.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/CommandLineOptions.h"
#include "removal/DirectoryTree.h"
#include "removal/FileDeletion.h"
#include "removal/TreeWalk.h"
#include "ui/UninstallUIController.h"
#include "utilities/PathUtils.h"

namespace {

// What Simulate waits in place of removing one file, folder, key or value.
constexpr DWORD kSimulatedItemMs = 50;

}  // namespace

bool UninstallController::reportProgress(const std::wstring& action, const std::wstring& item)
{
    // Every item advances the counter, in the counting pass too, so the counting pass counts the
    // same items the real pass reports; the counting pass emits nothing.
    ++stepCounter_;
    if (countingPass_)
        return true;
    int percent = 100;
    if (stepTotal_ > 0) {
        // A counter past the total is held at it, so the percent stays at most 100; with no total
        // every item shows 100. Example: item 3 of 8 gives 300 / 8 = 37.
        if (stepCounter_ > stepTotal_)
            stepCounter_ = stepTotal_;
        percent = stepCounter_ * 100 / stepTotal_;
    }
    stepProgress.emit(action, item, percent);
    progressPacer_.itemPosted(ui_.threadId());
    return true;
}

// True only when the caller should really delete: false in the counting pass and, after its log
// line and pause, in Simulate.
bool UninstallController::fileItemToDelete(const std::wstring& path)
{
    reportProgress(translate(L"Delete"), path);
    if (countingPass_)
        return false;
    LOG_EVENT("UninstallController::deleteFileProgress") << L"Delete file: " << path;
    if (options_.simulate) {
        ::Sleep(kSimulatedItemMs);
        return false;
    }
    return true;
}

bool UninstallController::deleteFileProgress(const std::wstring& path)
{
    // A false from fileItemToDelete means there is nothing to do and counts as success.
    return !fileItemToDelete(path) || deleteNamedFile(FileTarget(path));
}

bool UninstallController::deleteFileProgress(const FileTarget& target)
{
    // Only a Deleted result counts as success; any other result gives false.
    return !fileItemToDelete(target.path()) || deleteFileWithResult(target, tally_) == FileDeletionResult::Deleted;
}

// Returns true directly in the counting pass and in Simulate; otherwise deleteTree's result, with
// both keep lists moved on to it.
bool UninstallController::deletePathProgress(const TreeRoot& root, std::vector<std::wstring> keepSuffixes,
                                             std::vector<std::wstring> keepFolders)
{
    const std::wstring path = root.path();
    reportProgress(translate(L"Delete"), path);
    if (countingPass_)
        return true;
    LOG_EVENT("UninstallController::deletePathProgress") << L"Delete path: " << path;
    if (options_.simulate) {
        ::Sleep(kSimulatedItemMs);
        return true;
    }
    // Only the rows that keep downloaded game content have keep lists: the user's choice sets them aside.
    return deleteTree(root, std::move(keepSuffixes), std::move(keepFolders), tally_, launcherImage_,
                      removeGameContent_ ? KeptFiles::Removed : KeptFiles::Spared);
}

// Like fileItemToDelete, but writes no Event line.
bool UninstallController::folderItemToRemove(const std::wstring& path)
{
    reportProgress(translate(L"Delete"), path);
    if (countingPass_)
        return false;
    if (options_.simulate) {
        ::Sleep(kSimulatedItemMs);
        return false;
    }
    return true;
}

bool UninstallController::removeFolderProgress(const TreeRoot& root)
{
    return !folderItemToRemove(root.path()) || removeDirectory(root, tally_);
}

bool UninstallController::removeFolderProgress(TreeWalk& walk)
{
    // The walk's root is reported with its trailing separators removed.
    return !folderItemToRemove(withoutTrailingSeparators(walk.root())) || removeWalkedRoot(walk, tally_);
}

bool UninstallController::deleteRegKeyProgress(RegistryKey key)
{
    return deleteKeyProgress(std::move(key), false);
}

bool UninstallController::deleteRegTreeProgress(RegistryKey key)
{
    return deleteKeyProgress(std::move(key), true);
}

// The two key deletions differ only in their Event line and their call; a recursive deletion never
// acts on an empty path, which would empty the whole root.
bool UninstallController::deleteKeyProgress(RegistryKey key, bool recursive)
{
    const char* function = recursive ? "UninstallController::deleteRegTreeProgress"
                                     : "UninstallController::deleteRegKeyProgress";
    reportProgress(translate(L"Delete"), key.displayName());
    if (countingPass_)
        return true;
    LOG_EVENT(function) << (recursive ? L"Deleting registry key (recursive): " : L"Deleting registry key: ")
                        << key.displayName();
    if (options_.simulate) {
        ::Sleep(kSimulatedItemMs);
        return true;
    }
    // A plain deletion always runs; a recursive one with an empty path goes straight to the error
    // and leaveInPlace.
    if (!recursive || !key.path().empty()) {
        // The deletion goes by root and path, and the key's own handle is closed before it.
        key.close();
        key.setLastError(recursive ? ::RegDeleteTreeW(key.root(), key.path().c_str())
                                   : ::RegDeleteKeyW(key.root(), key.path().c_str()));
        // A key that is already gone counts as deleted.
        if (key.lastError() == ERROR_SUCCESS || key.lastError() == ERROR_FILE_NOT_FOUND)
            return true;
    }
    LOG_ERROR(function) << L"Unable to delete key: " << key.displayName() << L" LastError: "
                        << static_cast<long>(key.lastError());
    // Any failure is recorded in tally_ through leaveInPlace and returns false.
    leaveInPlace(function, L"a registry key that cannot be deleted", key.displayName(), tally_);
    return false;
}

bool UninstallController::deleteRegValueProgress(RegistryKey key, const std::wstring& valueName)
{
    // The value is shown as the key's display name, a backslash, then the value name.
    reportProgress(translate(L"Delete"), key.displayName() + L"\\" + valueName);
    if (countingPass_)
        return true;
    LOG_EVENT("UninstallController::deleteRegValueProgress")
        << L"Deleting registry value from key: " << key.displayName() << L" name: " << valueName;
    if (options_.simulate) {
        ::Sleep(kSimulatedItemMs);
        return true;
    }
    if (key.deleteValue(valueName))
        return true;
    LOG_ERROR("UninstallController::deleteRegValueProgress")
        << L"Unable to delete value from key: " << key.displayName() << L" name: " << valueName
        << L" LastError: " << static_cast<long>(key.lastError());
    // A value that cannot be deleted is recorded in tally_ under the same key\name text as its
    // report.
    leaveInPlace("UninstallController::deleteRegValueProgress", L"a registry value that cannot be deleted",
                 key.displayName() + L"\\" + valueName, tally_);
    return false;
}

#include "removal/LauncherImage.h"

#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"
#include "removal/DirectoryTree.h"
#include "removal/FileDeletion.h"
#include "removal/FolderHandles.h"
#include "utilities/LongPath.h"
#include "utilities/PathUtils.h"

#include <utility>
#include <vector>

namespace {

// The launcher's executable as the entry recorded it.
struct Launcher {
    bool imageKnown = false;
    DWORD volume = 0;
    LONGLONG id = 0;
};

// A folder on the way to the held-back file, with a handle to the folder it is in.
struct HeldFolder {
    UniqueKernelHandle parent;
    FolderEntry entry;  // as its folder's listing named it
    std::wstring path;  // as the tree removal names it
};

// The held-back file and the way to it, kept from the walk that met it.
struct HeldBackImage {
    bool held = false;
    UniqueKernelHandle folder;        // the file's folder
    std::vector<HeldFolder> folders;  // from the file's folder up to the tree's root
    std::wstring name;
    std::wstring path;
    LONGLONG id = 0;
    bool pathHeld = false;  // every folder from the tree's root down to the file's held without delete sharing
};

Launcher g_launcher;
HeldBackImage g_heldBack;

UniqueKernelHandle duplicate(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (!handle ||
        !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return UniqueKernelHandle();
    return UniqueKernelHandle(copy);
}

// File ids are unique on their volume only.
bool onLauncherVolume(HANDLE folder)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    return ::GetFileInformationByHandle(folder, &info) && info.dwVolumeSerialNumber == g_launcher.volume;
}

// The way from the tree's parent down to the file's folder, each folder with its parent's handle.
bool keepWayTo(TreeWalk& walk, const WalkEntry& file, HeldBackImage& held)
{
    std::vector<WalkedFolder>& folders = walk.folders();
    held.folder = duplicate(file.folder.handle.get());
    if (!held.folder)
        return false;
    for (std::size_t index = static_cast<std::size_t>(&file.folder - folders.data());;
         index = folders[index].parent) {
        const WalkedFolder& folder = folders[index];
        const bool isRoot = folder.parent == WalkedFolder::kNoParent;
        HeldFolder step{duplicate(isRoot ? walk.rootParent() : folders[folder.parent].handle.get()), folder.entry,
                        isRoot ? walk.root() : walk.fullPath(folder.relative)};
        if (!step.parent)
            return false;
        held.folders.push_back(std::move(step));
        if (isRoot)
            return true;
    }
}

// The folders above a file left for the restart go after it at the restart. One that holds anything
// else then is not removed by the restart either, as the system removes only empty folders.
void scheduleFoldersAbove(const HeldBackImage& held)
{
    for (const HeldFolder& folder : held.folders) {
        const std::wstring path = withoutTrailingSeparators(folder.path);
        if (!scheduleDeletionAtRestart(path, folder.entry.identity.id, true))
            return;
    }
}

// The emptied folders, deepest first; the first that stays keeps those above it.
void removeFoldersAbove(HeldBackImage& held)
{
    held.folder.reset();  // shares no deletion: it goes before the folder is opened for removal
    for (std::size_t i = 0; i < held.folders.size(); ++i) {
        if (i > 0)
            held.folders[i - 1].parent.reset();
        HeldFolder& folder = held.folders[i];
        if (!removeListedFolder(folder.parent.get(), folder.entry, folder.path))
            return;
    }
}

// A process is signalled as ended a moment before the system lets go of its image, so the launcher's
// executable may still refuse its deletion right after (5, or 32 while it is mapped). A few quiet tries
// bridge that moment; only a file that still refuses meets the robust deletion's escalation.
bool deletedOnceReleased(const FileTarget& target)
{
    constexpr int kTries = 20;
    constexpr DWORD kPauseMs = 100;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        UniqueKernelHandle file;
        switch (target.open(OpenPurpose::Delete, EntryKind::File, file)) {
        case FileTarget::Opened::Gone:
            return true;
        case FileTarget::Opened::Changed:
            return false;
        case FileTarget::Opened::Yes:
            if (setDeleteDisposition(file.get()))
                return true;
            break;
        case FileTarget::Opened::Failed:
            break;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
            return false;
        ::Sleep(kPauseMs);
    }
    return false;
}

}  // namespace

bool setWaitingLauncher(DWORD processId, const std::wstring& imagePath)
{
    g_launcher = Launcher();
    setWaitingLauncherProcess(processId);
    const FileSystemPath apiPath(imagePath);
    const UniqueKernelHandle image(::CreateFileW(apiPath.get(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!image || !::GetFileInformationByHandle(image.get(), &info) || !queryFileId(image.get(), g_launcher.id))
        return false;
    g_launcher.volume = info.dwVolumeSerialNumber;
    g_launcher.imageKnown = true;
    return true;
}

bool holdBackLauncherImage(TreeWalk& walk, const WalkEntry& file)
{
    if (!g_launcher.imageKnown || g_heldBack.held || file.isLink() || file.entry.identity.id != g_launcher.id ||
        !file.folder.handle || !onLauncherVolume(file.folder.handle.get()))
        return false;
    HeldBackImage held;
    if (!keepWayTo(walk, file, held))
        return false;
    held.held = true;
    held.name = file.entry.name;
    held.path = walk.fullPath(file.relative);
    held.id = file.entry.identity.id;
    held.pathHeld = file.folder.pinned;
    LOG_EVENT("deleteTree") << L"Passed over until the launcher has ended: " << held.path;
    g_heldBack = std::move(held);
    return true;
}

bool removeLauncherImage()
{
    if (!g_heldBack.held)
        return true;
    HeldBackImage held = std::move(g_heldBack);
    g_heldBack = HeldBackImage();
    LOG_EVENT("removeLauncherImage") << L"Delete file: " << held.path;
    const FileTarget target(held.folder.get(), held.name, held.path, held.id, held.pathHeld);
    if (deletedOnceReleased(target)) {
        removeFoldersAbove(held);
        return true;
    }
    switch (deleteFileWithResult(target)) {
    case FileDeletionResult::Deleted:
        removeFoldersAbove(held);
        return true;
    case FileDeletionResult::ScheduledForRestart:
        scheduleFoldersAbove(held);
        return false;
    case FileDeletionResult::Kept:
        return false;
    }
    return false;
}

#include "removal/LauncherImage.h"

#include "logger/LogService_win.h"
#include "removal/FileDeletion.h"
#include "removal/FolderHandles.h"
#include "utilities/LongPath.h"

#include <utility>

namespace {

UniqueKernelHandle duplicate(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (!handle ||
        !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return UniqueKernelHandle();
    return UniqueKernelHandle(copy);
}

// The way from the tree's root down to the file's folder, root first, each folder with a handle of its
// own, and the folder the root is in.
bool keepWayTo(TreeWalk& walk, const WalkEntry& file, UniqueKernelHandle& rootParent,
               std::vector<WalkedFolder>& way)
{
    std::vector<WalkedFolder>& folders = walk.folders();
    std::vector<WalkedFolder> upwards;
    for (std::size_t index = static_cast<std::size_t>(&file.folder - folders.data());;
         index = folders[index].parent) {
        const WalkedFolder& folder = folders[index];
        upwards.push_back({folder.relative, WalkedFolder::kNoParent, folder.entry, folder.state,
                           duplicate(folder.handle.get()), folder.pinned});
        if (!upwards.back().handle)
            return false;
        if (folder.parent == WalkedFolder::kNoParent)
            break;
    }
    rootParent = duplicate(walk.rootParent());
    if (!rootParent)
        return false;
    way.clear();
    for (std::size_t i = upwards.size(); i-- > 0;) {
        upwards[i].parent = way.empty() ? WalkedFolder::kNoParent : way.size() - 1;
        way.push_back(std::move(upwards[i]));
    }
    return true;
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

bool LauncherImage::setWaitingLauncher(const std::wstring& imagePath)
{
    return recordImage(imagePath);
}

bool LauncherImage::setRunningInPlace(const std::wstring& imagePath)
{
    runningInPlace_ = true;
    return recordImage(imagePath);
}

bool LauncherImage::recordImage(const std::wstring& imagePath)
{
    image_ = Image();
    const FileSystemPath apiPath(imagePath);
    const UniqueKernelHandle image(::CreateFileW(apiPath.get(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
    FileFacts facts;
    if (!image || !readFileFacts(image.get(), facts))
        return false;
    image_.volume = facts.volume;
    image_.id = facts.id;
    image_.known = true;
    return true;
}

// File ids are unique on their volume only.
bool LauncherImage::onLauncherVolume(HANDLE folder) const
{
    FileFacts facts;
    return readFileFacts(folder, facts) && facts.volume == image_.volume;
}

bool LauncherImage::holdBack(TreeWalk& walk, const WalkEntry& file)
{
    if (!image_.known || heldBack_.held || file.isLink() || file.entry.identity.id != image_.id ||
        !file.folder.handle || !onLauncherVolume(file.folder.handle.get()))
        return false;
    HeldBack held;
    if (!keepWayTo(walk, file, held.rootParent, held.folders))
        return false;
    held.held = true;
    held.root = walk.root();
    held.name = file.entry.name;
    held.path = walk.fullPath(file.relative);
    held.id = file.entry.identity.id;
    held.pathHeld = file.folder.pinned;
    if (!runningInPlace_)
        LOG_EVENT("LauncherImage::holdBack") << L"Passed over until the launcher has ended: " << held.path;
    heldBack_ = std::move(held);
    return true;
}

void LauncherImage::noteFoldersThatStay(const FolderFates& fates, RemovalRun& tally)
{
    for (const WalkedFolder& folder : heldBack_.folders) {
        if (fates.staying.count(folder.relative))
            heldBack_.staying.insert(folder.relative);
        if (fates.goingAtRestart.count(folder.relative))
            heldBack_.leftToRestart.insert(folder.relative);
    }
    if (runningInPlace_ && heldBack_.held) {
        leaveHeldBackInPlace(heldBack_, tally);
        heldBack_ = HeldBack();
    }
}

bool LauncherImage::remove(RemovalRun& tally)
{
    if (!heldBack_.held)
        return true;
    HeldBack held = std::move(heldBack_);
    heldBack_ = HeldBack();
    LOG_EVENT("LauncherImage::remove") << L"Delete file: " << held.path;
    FolderFates fates;
    fates.staying = std::move(held.staying);
    fates.leftToRestart = std::move(held.leftToRestart);
    {
        const FileTarget target(held.folders.back().handle.get(), held.name, held.path, held.id, held.pathHeld);
        if (!deletedOnceReleased(target)) {
            switch (deleteFileWithResult(target, tally)) {
            case FileDeletionResult::Deleted:
                break;
            case FileDeletionResult::ScheduledForRestart:
                // Every folder on the way goes after the file at the restart, unless it keeps an item.
                for (const WalkedFolder& folder : held.folders)
                    fates.goingAtRestart.insert(folder.relative);
                break;
            case FileDeletionResult::Kept:
                return false;
            }
        }
    }
    removeEmptiedFolders(held.folders, held.rootParent.get(), held.root, fates, tally);
    return fates.goingAtRestart.empty();
}

// The running program's file, and each folder above it in the tree that does not already stay for an
// item of its own (the tree named and counted those).
void LauncherImage::leaveHeldBackInPlace(const HeldBack& held, RemovalRun& tally) const
{
    leaveInPlace("LauncherImage::leaveHeldBackInPlace", L"the uninstaller runs from it", held.path, tally);
    for (std::size_t i = held.folders.size(); i-- > 0;) {
        const WalkedFolder& folder = held.folders[i];
        if (held.staying.count(folder.relative))
            continue;
        std::wstring path = held.root + folder.relative;
        if (!path.empty() && path.back() == L'\\')
            path.pop_back();
        leaveInPlace("LauncherImage::leaveHeldBackInPlace", L"the uninstaller runs from inside it", path, tally);
    }
}

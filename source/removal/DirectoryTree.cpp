#include "removal/DirectoryTree.h"

#include "base/PathText.h"
#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"
#include "removal/FileDeletion.h"
#include "removal/FolderHandles.h"
#include "removal/LauncherImage.h"
#include "removal/RestartScheduling.h"
#include "removal/TreeWalk.h"
#include "utilities/PathUtils.h"

#include <set>
#include <utility>

namespace {

bool isEmptyFolder(HANDLE parent, const std::wstring& name)
{
    UniqueKernelHandle folder;
    std::vector<FolderEntry> entries;
    return openEntry(parent, name, EntryKind::Folder, OpenPurpose::Browse, folder) &&
           readFolderEntries(folder.get(), entries) && entries.empty();
}

// Windows refuses to remove a read-only folder (5), and installers and archive tools leave folders
// read-only: without this the folder, and every folder above it up to the install folder, would stay.
// Only the checked folder the removal refused with that error is touched; its other attributes are
// kept, and the mark is put back when the removal fails again.
bool removeReadOnlyFolder(HANDLE folder)
{
    if (::GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    FileIdentity identity;
    if (!queryIdentity(folder, false, identity) || !(identity.attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!setAttributes(folder, identity.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) ||
        !setDeleteDisposition(folder)) {
        const DWORD error = ::GetLastError();
        setAttributes(folder, identity.attributes);
        ::SetLastError(error);
        return false;
    }
    return true;
}

enum class FolderOpen { Opened, Gone, Changed, Failed };

// Opens the folder the parent lists under the name for deletion, and checks it is the listed one.
FolderOpen openFolderForRemoval(HANDLE parent, const FolderEntry& listed, UniqueKernelHandle& folder)
{
    if (!openEntry(parent, listed.name, EntryKind::Folder, OpenPurpose::Delete, folder)) {
        return isGoneError(::GetLastError()) ? FolderOpen::Gone : FolderOpen::Failed;
    }
    FileIdentity opened;
    if (!queryIdentity(folder.get(), true, opened))
        return FolderOpen::Failed;
    if (!isStillListedFolder(listed.identity, opened))
        return FolderOpen::Changed;
    return FolderOpen::Opened;
}

enum class FolderRemoval {
    Removed,   // gone (or was already)
    NotEmpty,  // something is still in it: silent
    Changed,   // not the listed folder any more: left alone with a Warning
    Failed,    // empty, but it could not be removed: logged as an Error
};

// Removes an empty folder the parent lists under the name; path is what the log names. The removal is
// tried first, so an empty folder costs one open and one disposition; a refused one is then told
// apart: gone, not empty (silent), or empty but not removable (logged).
FolderRemoval removeFolder(HANDLE parent, const FolderEntry& listed, const std::wstring& path)
{
    UniqueKernelHandle folder;
    switch (openFolderForRemoval(parent, listed, folder)) {
    case FolderOpen::Gone:
        return FolderRemoval::Removed;
    case FolderOpen::Changed:
        LOG_WARNING("removeFolder") << L"Left alone, changed while being removed: " << path;
        return FolderRemoval::Changed;
    case FolderOpen::Opened:
        if (setDeleteDisposition(folder.get()) || removeReadOnlyFolder(folder.get())) {
            LOG_EVENT("removeFolder") << L"Removing directory " << path;
            return FolderRemoval::Removed;
        }
        break;
    case FolderOpen::Failed:
        break;
    }
    const DWORD error = ::GetLastError();
    folder.reset();
    if (error == ERROR_DIR_NOT_EMPTY || !isEmptyFolder(parent, listed.name))
        return FolderRemoval::NotEmpty;
    LOG_EVENT("removeFolder") << L"Removing directory " << path;
    LOG_ERROR("removeFolder") << L"Failed to remove " << path << L" (" << error << L")";
    return FolderRemoval::Failed;
}

// A folder of a removed tree that stays is an item of its own only when nothing below it stays, goes at
// the restart or is held back, and it was not kept on purpose: then it is counted, and named unless
// its Warning already named it. A folder not emptied although nothing was left in it either could not
// be listed whole or gained an entry while the removal ran.
void noteFolderThatStays(const WalkedFolder& folder, FolderRemoval result, const std::wstring& path,
                         const FolderFates& fates, RemovalRun& tally)
{
    if (folder.state == WalkedFolder::State::Passed || fates.staying.count(folder.relative) ||
        fates.goingAtRestart.count(folder.relative) || fates.heldBack.count(folder.relative) ||
        fates.leftToRestart.count(folder.relative))
        return;
    switch (result) {
    case FolderRemoval::Removed:
        return;
    case FolderRemoval::Changed:
        leaveInPlace("removeDirectory", L"changed while being removed", path, tally);
        return;
    case FolderRemoval::Failed:
        leaveInPlace("removeDirectory", L"could not be removed", path, tally);
        return;
    case FolderRemoval::NotEmpty:
        leaveInPlace("removeDirectory", folder.listed ? L"not empty" : L"could not be listed", path, tally);
        return;
    }
}

// Adds every folder above a relative path, the root ("") included: "a\b\c.txt" and "a\b\c\" give
// "a\b\", "a\" and "".
void addFoldersAbove(const std::wstring& relative, std::set<std::wstring>& folders)
{
    std::size_t end = relative.size();
    if (end > 0 && relative[end - 1] == L'\\')
        --end;  // a folder's own backslash
    folders.insert(std::wstring());
    for (std::size_t i = 0; i < end; ++i)
        if (relative[i] == L'\\')
            folders.insert(relative.substr(0, i + 1));
}

void removeSubFolder(std::vector<WalkedFolder>& folders, std::size_t index, const std::wstring& root,
                     FolderFates& fates, RemovalRun& tally)
{
    WalkedFolder& folder = folders[index];
    // The walk's own handle shares no deletion: it goes before the folder is opened for removal.
    folder.handle.reset();
    const HANDLE parent = folders[folder.parent].handle.get();
    const std::wstring fullPath = root + folder.relative;
    bool removed = false;
    switch (folder.state) {
    case WalkedFolder::State::Link:
        // A link that stays is counted by its removal.
        removed = removeLink(parent, folder.entry.name, withoutTrailingSeparators(fullPath), folder.entry.identity.id,
                             tally);
        break;
    case WalkedFolder::State::Entered: {
        const FolderRemoval result = removeFolder(parent, folder.entry, fullPath);
        noteFolderThatStays(folder, result, withoutTrailingSeparators(fullPath), fates, tally);
        removed = result == FolderRemoval::Removed;
        break;
    }
    case WalkedFolder::State::Gone:
        removed = true;
        break;
    case WalkedFolder::State::Changed:
        noteFolderThatStays(folder, FolderRemoval::Changed, withoutTrailingSeparators(fullPath), fates, tally);
        break;
    case WalkedFolder::State::Passed:
        break;
    }
    // A folder that stays without anything in it going at restart, or after the launcher, stays for
    // good.
    if (!removed && !fates.goingAtRestart.count(folder.relative) && !fates.heldBack.count(folder.relative))
        addFoldersAbove(folder.relative, fates.staying);
}

// Deepest first, the root last, each after the files below it, so the restart empties every folder
// before it removes it. Folders that hold anything that stays for good are left out.
void scheduleFoldersAtRestart(const std::vector<WalkedFolder>& folders, const std::wstring& root,
                              const FolderFates& fates, RemovalRun& tally)
{
    if (fates.goingAtRestart.empty())
        return;
    for (std::size_t i = folders.size(); i-- > 0;) {
        const WalkedFolder& folder = folders[i];
        if (!fates.goingAtRestart.count(folder.relative) || fates.staying.count(folder.relative))
            continue;
        // Deletion at restart takes a path: it must still name the folder that was walked.
        scheduleDeletionAtRestart(withoutTrailingSeparators(root + folder.relative),
                                  folder.entry.identity.id, true, tally);
    }
}

// What a tree's keep lists keep: files by the end of their path (case-sensitive), files and folders
// below a folder of a kept name (any case), the names case-folded once.
class KeepRules {
public:
    KeepRules(std::vector<std::wstring> keepSuffixes, const std::vector<std::wstring>& keepFolders)
        : keepSuffixes_(std::move(keepSuffixes))
    {
        for (const std::wstring& name : keepFolders)
            keepFolderNeedles_.push_back(L"\\" + foldedPathText(name) + L"\\");
    }

    bool isInKeptFolder(const std::wstring& fullPath) const
    {
        if (keepFolderNeedles_.empty())
            return false;
        const std::wstring path = foldedPathText(fullPath);
        for (const std::wstring& needle : keepFolderNeedles_)
            if (path.find(needle) != std::wstring::npos)
                return true;
        return false;
    }

    bool keepsFile(const std::wstring& fullPath) const
    {
        if (isInKeptFolder(fullPath))
            return true;
        for (const std::wstring& suffix : keepSuffixes_)
            if (endsWith(fullPath, suffix))
                return true;
        return false;
    }

    bool keepsNothing() const { return keepSuffixes_.empty() && keepFolderNeedles_.empty(); }

private:
    const std::vector<std::wstring> keepSuffixes_;
    std::vector<std::wstring> keepFolderNeedles_;
};

// The removal of one walked tree: its keep rules and what became of the items below each folder.
// Files go as the walk meets them; the folders, deepest first, after every file.
class TreeRemoval {
public:
    TreeRemoval(TreeWalk& walk, std::vector<std::wstring> keepSuffixes, const std::vector<std::wstring>& keepFolders,
                RemovalRun& tally, LauncherImage* passOver, KeptFiles keptFiles)
        : walk_(walk), keep_(std::move(keepSuffixes), keepFolders), tally_(tally), passOver_(passOver),
          keptFiles_(keptFiles)
    {
    }

    void run()
    {
        walk_.walk([this](const WalkEntry& entry) {
            if (entry.isFolder())
                return enterFolder(entry);
            removeFile(entry);
            return true;
        });
        removeEmptiedFolders(walk_.folders(), walk_.rootParent(), walk_.root(), fates_, tally_);
        // The folders above the held-back file that keep an item for good stay after it too.
        if (heldBackHere_)
            passOver_->noteFoldersThatStay(fates_, tally_);
    }

private:
    // A kept folder is never entered: everything below it is kept too.
    bool enterFolder(const WalkEntry& folder) const
    {
        return keptFiles_ == KeptFiles::Removed || !keep_.isInKeptFolder(walk_.fullPath(folder.relative));
    }

    void removeFile(const WalkEntry& file)
    {
        const std::wstring fullPath = walk_.fullPath(file.relative);
        const bool content = keep_.keepsFile(fullPath);
        if (content && keptFiles_ == KeptFiles::Spared) {
            addFoldersAbove(file.relative, fates_.staying);
            // Kept on purpose: measured, never counted as left.
            tally_.addKeptContent(file.entry.size);
            return;
        }
        // Removed with the folders above it once the launcher running it has ended.
        if (passOver_ && passOver_->holdBack(walk_, file)) {
            heldBackHere_ = true;
            addFoldersAbove(file.relative, fates_.heldBack);
            return;
        }
        const HANDLE folder = file.folder.handle.get();
        FileDeletionResult result = FileDeletionResult::Kept;
        if (file.isLink())
            result = removeLink(folder, file.entry.name, fullPath, file.entry.identity.id, tally_)
                         ? FileDeletionResult::Deleted
                         : FileDeletionResult::Kept;
        else
            result = deleteFileWithResult(
                FileTarget(folder, file.entry.name, fullPath, file.entry.identity.id, file.folder.pinned), tally_);
        if (result == FileDeletionResult::ScheduledForRestart)
            addFoldersAbove(file.relative, fates_.goingAtRestart);
        else if (result == FileDeletionResult::Kept)
            addFoldersAbove(file.relative, fates_.staying);
        else if (!file.isLink())
            tally_.addRemovedFile(file.entry.size, content);
    }

    TreeWalk& walk_;
    const KeepRules keep_;
    FolderFates fates_;
    RemovalRun& tally_;
    LauncherImage* passOver_;
    const KeptFiles keptFiles_;
    bool heldBackHere_ = false;  // this tree met the launcher's executable and held it back
};

}  // namespace

bool listTree(const std::wstring& folder, const std::wstring& relativePrefix, std::vector<std::wstring>& folders,
              std::vector<std::wstring>& files)
{
    TreeWalk walk(folder);
    switch (walk.openRoot()) {
    case TreeWalk::Root::Missing:
        return false;
    case TreeWalk::Root::Folder:
        break;
    default:
        return true;
    }
    walk.walk([&](const WalkEntry& entry) {
        (entry.isFolder() ? folders : files).push_back(relativePrefix + entry.relative);
        return true;
    });
    return true;
}

bool deleteTree(const TreeRoot& root, std::vector<std::wstring> keepSuffixes, std::vector<std::wstring> keepFolders,
                RemovalRun& tally, LauncherImage* passOver, KeptFiles keptFiles)
{
    if (root.path().empty())
        return false;
    TreeWalk walk(root);
    switch (walk.openRoot()) {
    case TreeWalk::Root::Folder:
        TreeRemoval(walk, std::move(keepSuffixes), keepFolders, tally, passOver, keptFiles).run();
        return true;
    case TreeWalk::Root::Link: {
        const std::wstring self = withoutTrailingSeparators(walk.root());
        const FolderEntry& link = walk.folders().front().entry;
        // Content moved elsewhere through a link (downloaded games on another drive) keeps its link,
        // unless the content is to go: then the link goes, and what it leads to stays, as any link's
        // target does.
        if (keptFiles == KeptFiles::Spared && (!keepSuffixes.empty() || !keepFolders.empty())) {
            leaveInPlace("deleteTree", L"a link to content that is kept", self, tally);
        } else {
            removeLink(walk.rootParent(), link.name, self, link.identity.id, tally);
        }
        return true;
    }
    case TreeWalk::Root::Refused:
        leaveInPlace("deleteTree", L"not safe to remove", root.path(), tally);
        return true;
    case TreeWalk::Root::Changed:
        leaveInPlace("deleteTree", L"changed while being removed", root.path(), tally);
        return true;
    case TreeWalk::Root::LinkOnTheWay:
        leaveInPlace("deleteTree", L"a link on the way", root.path(), tally);
        return true;
    case TreeWalk::Root::Unopened:
        leaveInPlace("deleteTree", L"could not be opened", root.path(), tally);
        return true;
    case TreeWalk::Root::NotFolder:
        leaveInPlace("deleteTree", L"not a folder", root.path(), tally);
        return true;
    case TreeWalk::Root::Missing:
        return true;
    }
    return true;
}

unsigned long long measureKeptFiles(const TreeRoot& root, const std::vector<std::wstring>& keepSuffixes,
                                    const std::vector<std::wstring>& keepFolders,
                                    const std::function<bool()>& abandoned, bool& complete)
{
    complete = true;
    const KeepRules keep(keepSuffixes, keepFolders);
    if (keep.keepsNothing() || root.path().empty())
        return 0;
    TreeWalk walk(root, false);
    if (walk.openRoot() != TreeWalk::Root::Folder)
        return 0;
    unsigned long long bytes = 0;
    walk.walk([&](const WalkEntry& entry) {
        if (!complete || abandoned()) {
            complete = false;
            return false;
        }
        const std::wstring fullPath = walk.fullPath(entry.relative);
        if (entry.isFolder())
            return !keep.isInKeptFolder(fullPath);
        if (!entry.isLink() && keep.keepsFile(fullPath))
            bytes += entry.entry.size;
        return true;
    });
    return bytes;
}

bool removeDirectory(const TreeRoot& root, RemovalRun& tally)
{
    TreeWalk walk(root);
    switch (walk.openRoot()) {
    case TreeWalk::Root::Missing:
        return true;
    case TreeWalk::Root::Link: {
        const FolderEntry& link = walk.folders().front().entry;
        return removeLink(walk.rootParent(), link.name, withoutTrailingSeparators(walk.root()), link.identity.id,
                          tally);
    }
    case TreeWalk::Root::Folder:
        return removeWalkedRoot(walk, tally);
    case TreeWalk::Root::Changed:
        leaveInPlace("removeDirectory", L"changed while being removed", root.path(), tally);
        return false;
    case TreeWalk::Root::LinkOnTheWay:
        leaveInPlace("removeDirectory", L"a link on the way", root.path(), tally);
        return false;
    case TreeWalk::Root::Refused:
        leaveInPlace("removeDirectory", L"not safe to remove", root.path(), tally);
        return false;
    case TreeWalk::Root::Unopened:
        leaveInPlace("removeDirectory", L"could not be opened", root.path(), tally);
        return false;
    default:
        return false;
    }
}

bool removeWalkedRoot(TreeWalk& walk, RemovalRun& tally)
{
    if (walk.folders().empty() || !walk.rootParent())
        return false;
    WalkedFolder& folder = walk.folders().front();
    // Every handle of the walk shares no deletion: they go before the root is opened for removal.
    walk.folders().erase(walk.folders().begin() + 1, walk.folders().end());
    folder.handle.reset();
    const std::wstring path = withoutTrailingSeparators(walk.root());
    // A folder with something in it stays silently: it is removed only when it is empty.
    switch (removeFolder(walk.rootParent(), folder.entry, path)) {
    case FolderRemoval::Removed:
        return true;
    case FolderRemoval::Changed:
        leaveInPlace("removeDirectory", L"changed while being removed", path, tally);
        return false;
    case FolderRemoval::Failed:
        leaveInPlace("removeDirectory", L"could not be removed", path, tally);
        return false;
    case FolderRemoval::NotEmpty:
        return false;
    }
    return false;
}

bool removeWayFolder(TreeWalk& walk, std::size_t index)
{
    std::vector<WayFolder>& way = walk.way();
    if (index == 0 || index >= way.size() || !way[index - 1].handle)
        return false;
    // A folder whose removal is set stays while any handle is open on it, shared ones included.
    for (std::size_t i = index; i < way.size(); ++i)
        way[i].handle.reset();
    return removeFolder(way[index - 1].handle.get(), way[index].entry, walk.wayPath(index)) == FolderRemoval::Removed;
}

void removeEmptiedFolders(std::vector<WalkedFolder>& folders, HANDLE rootParent, const std::wstring& root,
                          FolderFates& fates, RemovalRun& tally)
{
    if (folders.empty())
        return;
    for (std::size_t i = folders.size(); i-- > 1;)
        removeSubFolder(folders, i, root, fates, tally);
    WalkedFolder& top = folders.front();
    top.handle.reset();
    noteFolderThatStays(top, removeFolder(rootParent, top.entry, root), withoutTrailingSeparators(root), fates, tally);
    scheduleFoldersAtRestart(folders, root, fates, tally);
}

bool pathHasFolder(const std::wstring& path, const std::wstring& folderName)
{
    return foldedPathText(path).find(L"\\" + foldedPathText(folderName) + L"\\") != std::wstring::npos;
}

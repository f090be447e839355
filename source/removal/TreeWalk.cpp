#include "removal/TreeWalk.h"

#include "logger/LogService_win.h"
#include "removal/ProtectedFolders.h"
#include "utilities/PathUtils.h"

#include <utility>

namespace {

// A folder is held without delete sharing so that no one can rename it while the walk works below
// it; where another process already holds it with delete access that open is refused, and the walk
// goes on with a handle that shares everything: opens relative to it still stay inside the folder,
// but its name may change meanwhile (pinned says which it is).
bool openFolderEntry(HANDLE parent, const std::wstring& name, UniqueKernelHandle& folder, bool& pinned)
{
    pinned = openEntry(parent, name, EntryKind::Folder, OpenPurpose::List, folder);
    return pinned || (::GetLastError() == ERROR_SHARING_VIOLATION &&
                      openEntry(parent, name, EntryKind::Folder, OpenPurpose::Browse, folder));
}

// Whether the open handle is still the folder the listing named: a folder, no link, the same id.
bool isListedFolder(HANDLE folder, const FileIdentity& listed)
{
    FileIdentity opened;
    return queryIdentity(folder, true, opened) && isStillListedFolder(listed, opened);
}

}  // namespace

TreeRoot::TreeRoot(const std::wstring& path)
{
    const std::wstring whole = withoutTrailingSeparators(path);
    base = parentPath(whole);
    below = leafName(whole);
    // A name that is not one folder of a fully qualified path keeps the whole text, which opening
    // then refuses.
    if (!namesOneFolder(whole) || base == whole) {
        base = path;
        below.clear();
    }
}

TreeRoot::TreeRoot(std::wstring base, std::wstring below) : base(std::move(base)), below(std::move(below)) {}

std::wstring TreeRoot::path() const
{
    if (below.empty())
        return base;
    return withoutTrailingSeparators(base) + L'\\' + below;
}

TreeWalk::TreeWalk(const TreeRoot& root, bool logChanges)
    : place_(root), logChanges_(logChanges), root_(withoutTrailingSeparators(root.path()) + L'\\')
{
}

// Opens the folder that holds the root: the base by its path, then each name on the way relative to
// the folder before it, checked like any walked folder. The root's own name is left in name.
TreeWalk::Root TreeWalk::openRootParent(std::wstring& name)
{
    std::wstring base = place_.base;
    std::wstring below = place_.below;
    // A plain path's base is the folder above its last name, so that name is checked like the rest.
    if (!namesOneFolder(withoutTrailingSeparators(root_)) || below.empty() || below.front() == L'\\' ||
        below.back() == L'\\')
        return Root::Refused;
    const std::size_t last = below.rfind(L'\\');
    name = last == std::wstring::npos ? below : below.substr(last + 1);
    std::wstring path = withoutTrailingSeparators(base);
    if (!path.empty() && path.back() == L':')
        path += L'\\';
    UniqueKernelHandle baseFolder;
    if (!openFolderByPath(path, OpenPurpose::Browse, baseFolder))
        return isGoneError(::GetLastError()) ? Root::Missing : Root::Unopened;
    if (!isWithinConfinement(baseFolder.get())) {
        if (logChanges_)
            LOG_WARNING("TreeWalk::openRootParent")
                << L"Left alone, a link on the way: " << withoutTrailingSeparators(root_);
        return Root::LinkOnTheWay;
    }
    way_.push_back({FolderEntry(), std::move(baseFolder)});
    if (last == std::wstring::npos)
        return Root::Folder;
    for (std::size_t start = 0; start <= last;) {
        const std::size_t end = below.find(L'\\', start);
        const std::wstring step = below.substr(start, end - start);
        path = withoutTrailingSeparators(path) + L'\\' + step;
        start = end + 1;
        FolderEntry listed;
        if (!findFolderEntry(rootParent(), step, listed))
            return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Root::Missing : Root::Unopened;
        if (isLinkReparsePoint(listed.identity.attributes, listed.identity.reparseTag)) {
            if (logChanges_)
                LOG_WARNING("TreeWalk::openRootParent") << L"Left alone, a link on the way: " << path;
            return Root::LinkOnTheWay;
        }
        if (!(listed.identity.attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Root::Missing;
        UniqueKernelHandle next;
        if (!openEntry(rootParent(), step, EntryKind::Folder, OpenPurpose::Browse, next))
            return isGoneError(::GetLastError()) ? Root::Missing : Root::Unopened;
        if (!isListedFolder(next.get(), listed.identity)) {
            if (logChanges_)
                LOG_WARNING("TreeWalk::openRootParent") << L"Left alone, changed while being removed: " << path;
            return Root::Changed;
        }
        // The listing keeps the name as given, as for the root.
        listed.name = step;
        way_.push_back({std::move(listed), std::move(next)});
    }
    return Root::Folder;
}

TreeWalk::Root TreeWalk::openRoot()
{
    folders_.clear();
    way_.clear();
    std::wstring name;
    const Root parent = openRootParent(name);
    if (parent != Root::Folder)
        return parent;
    WalkedFolder root{std::wstring(), WalkedFolder::kNoParent, {}, WalkedFolder::State::Entered, {}, false};
    if (!findFolderEntry(rootParent(), name, root.entry))
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Root::Missing : Root::Unopened;
    // The listing keeps the name as given: the root is named as the caller named it.
    root.entry.name = name;
    const FileIdentity& listed = root.entry.identity;
    const bool isLink = isLinkReparsePoint(listed.attributes, listed.reparseTag);
    root.state = isLink ? WalkedFolder::State::Link : WalkedFolder::State::Entered;
    folders_.push_back(std::move(root));
    if (isLink)
        return Root::Link;
    if (!(listed.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Root::NotFolder;
    if (!enter(folders_.front(), rootParent())) {
        switch (folders_.front().state) {
        case WalkedFolder::State::Gone:
            return Root::Missing;
        case WalkedFolder::State::Changed:
            return Root::Changed;
        default:
            return Root::Unopened;
        }
    }
    if (!isExpectedRoot()) {
        folders_.front().handle.reset();
        folders_.front().state = WalkedFolder::State::Changed;
        if (logChanges_)
            LOG_WARNING("TreeWalk::openRoot")
                << L"Left alone, changed while being removed: " << withoutTrailingSeparators(root_);
        return Root::Changed;
    }
    return Root::Folder;
}

bool TreeWalk::isExpectedRoot() const
{
    if (!place_.expected)
        return true;
    PlaceIdentity place;
    return queryPlace(folders_.front().handle.get(), place) && samePlace(place, *place_.expected);
}

// A base that a user's own programs can point anywhere is used only where it really is inside the
// folder it is confined to.
bool TreeWalk::isWithinConfinement(HANDLE base) const
{
    if (!place_.confinedTo)
        return true;
    const std::wstring where = finalPathOf(base);
    return !where.empty() && !place_.confinedTo->empty() && isAtOrBelowFolder(where, *place_.confinedTo);
}

std::wstring TreeWalk::wayPath(std::size_t index) const
{
    std::wstring path = withoutTrailingSeparators(place_.base);
    for (std::size_t i = 1; i <= index && i < way_.size(); ++i)
        path += (path.back() == L'\\' ? L"" : L"\\") + way_[i].entry.name;
    return path;
}

std::wstring TreeWalk::rootFinalPath() const
{
    if (folders_.empty() || !folders_.front().handle)
        return std::wstring();
    return finalPathOf(folders_.front().handle.get());
}

bool TreeWalk::enter(WalkedFolder& folder, HANDLE parent)
{
    bool pinned = false;
    if (!openFolderEntry(parent, folder.entry.name, folder.handle, pinned)) {
        if (isGoneError(::GetLastError())) {
            folder.state = WalkedFolder::State::Gone;
            return false;
        }
        // Entered but not listable (no access, say): nothing below it is touched, and removing it
        // later succeeds only if it is empty.
        folder.state = WalkedFolder::State::Entered;
        return false;
    }
    if (!isListedFolder(folder.handle.get(), folder.entry.identity)) {
        folder.handle.reset();
        folder.state = WalkedFolder::State::Changed;
        if (logChanges_)
            LOG_WARNING("TreeWalk::enter") << L"Left alone, changed while being removed: " << fullPath(folder.relative);
        return false;
    }
    folder.state = WalkedFolder::State::Entered;
    folder.pinned = pinned && (folder.parent == WalkedFolder::kNoParent || folders_[folder.parent].pinned);
    return true;
}

void TreeWalk::walk(const std::function<bool(const WalkEntry&)>& onEntry)
{
    if (folders_.empty() || !folders_.front().handle)
        return;
    folders_.erase(folders_.begin() + 1, folders_.end());
    // Depth first with a stack of its own, so that no nesting depth can exhaust the thread's stack. A
    // folder's listing is read whole before going down.
    struct Level {
        std::size_t folder;
        std::vector<FolderEntry> entries;
        std::size_t next;
    };
    std::vector<Level> stack;
    stack.push_back({0, {}, 0});
    folders_.front().listed = readFolderEntries(folders_.front().handle.get(), stack.back().entries);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t folderIndex = level.folder;
        FolderEntry& entry = level.entries[level.next++];
        const bool isFolder = (entry.identity.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const WalkEntry met{folders_[folderIndex], entry,
                            folders_[folderIndex].relative + entry.name + (isFolder ? L"\\" : L"")};
        const bool wanted = onEntry(met);
        if (!isFolder)
            continue;
        WalkedFolder folder{met.relative, folderIndex, std::move(entry), WalkedFolder::State::Passed, {}, false};
        if (isLinkReparsePoint(folder.entry.identity.attributes, folder.entry.identity.reparseTag))
            folder.state = WalkedFolder::State::Link;
        else if (wanted)
            enter(folder, folders_[folderIndex].handle.get());
        const bool listable = folder.state == WalkedFolder::State::Entered && folder.handle;
        folders_.push_back(std::move(folder));  // `level`, `entry` and `met` are stale from here
        if (listable) {
            std::vector<FolderEntry> entries;
            folders_.back().listed = readFolderEntries(folders_.back().handle.get(), entries);
            stack.push_back({folders_.size() - 1, std::move(entries), 0});
        }
    }
}

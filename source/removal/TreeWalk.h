// A walk over a folder tree that an unprivileged program may be changing while the walk runs, made
// so that nothing outside the tree can be reached through it.
//
// The threat: the tree lies in a folder the user can write, and a sub-folder that was listed can be
// swapped for a link (a junction to C:\Windows, say) before the walk gets to it; every later call by
// path would then land at the link's target. The defence: the root is looked up in its parent's
// listing and opened relative to the parent; every sub-folder is opened relative to its folder's
// handle, never through a link at its name, and checked through the new handle (a folder, no link,
// the file id the listing gave) before anything below it is listed. Entries are listed from the
// folder's handle, so each comes with its id and reparse tag for the same check when it is acted on.
// A folder that changed is left alone with a Warning, and nothing below it is touched.
//
// Why holding is enough on Windows: a handle stays on the folder it was opened on, so opens relative
// to it stay inside that folder whatever is renamed around it. The walk holds every folder it entered
// until it ends, without delete sharing where others allow that: a folder opened so cannot be renamed
// or removed meanwhile, so the paths through it, which the calls that only take a path use (the
// Restart Manager's query, deletion at restart), keep naming the verified objects too; those calls are
// still preceded by a check of the path. Links above the root are followed, as any path follows them.
#pragma once

#include "base/UniqueHandle.h"
#include "removal/FolderHandles.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A folder of the walk: the root (always first) and then every sub-folder met, in pre-order (each
// before everything below it).
struct WalkedFolder {
    enum class State {
        Entered,    // opened, checked and listed (its handle may be empty if it could not be listed)
        Link,       // a link: never entered
        Passed,     // the caller chose not to enter it
        Changed,    // not the listed folder any more when it was opened: left alone
        Gone,       // gone before it was opened
    };

    std::wstring relative;  // below the root, ending with a backslash; empty for the root
    std::size_t parent;     // index of the folder it is in; the root's is kNoParent
    FolderEntry entry;      // its name and identity as its folder listed it
    State state;
    UniqueKernelHandle handle;  // while entered: open for listing and for opening entries relative to it
    // Held without delete sharing, as is every folder above it up to the root: no folder on the path
    // from the root down to it can be renamed while the walk holds them.
    bool pinned = false;
    // Its listing was read whole: only then does the walk know everything in it.
    bool listed = false;

    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
};

// One entry met by the walk, with the folder it is in (open while the callback runs).
struct WalkEntry {
    const WalkedFolder& folder;
    const FolderEntry& entry;
    std::wstring relative;  // below the root; a folder's ends with a backslash

    bool isFolder() const { return (entry.identity.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool isLink() const { return isLinkReparsePoint(entry.identity.attributes, entry.identity.reparseTag); }
};

// Where a tree's root is: a base folder opened by its path, following links as any path does (a known
// folder from the shell, or the folder above one a setting or the registry names), and one or more
// names below it, each opened relative to the one before and never through a link. A plain path is its
// own parent folder and last name. With expected set, the root is walked only when it is still that
// folder (the same final path, volume and file id), whatever was re-pointed above it meanwhile. With
// confinedTo set, the base is used only where it really is at or below that folder (a final path, as
// finalPathOf gives it): a known folder of the user's, which the user's own programs can point
// anywhere, is otherwise left alone as a link on the way; an empty folder confines to nothing.
struct TreeRoot {
    TreeRoot(const std::wstring& path);  // NOLINT: a path is the usual root
    TreeRoot(const wchar_t* path) : TreeRoot(std::wstring(path)) {}  // NOLINT
    TreeRoot(std::wstring base, std::wstring below);

    // The full path, without a trailing backslash: what the log and the progress name.
    std::wstring path() const;

    std::wstring base;
    std::wstring below;  // names separated by backslashes, no leading or trailing one
    std::optional<PlaceIdentity> expected;
    std::optional<std::wstring> confinedTo;
};

// A folder on the way from a tree's base down to the folder that holds its root: the base (opened by its
// path, with no entry) and each name below it, opened relative to the one before, never through a link,
// with its entry as that folder listed it.
struct WayFolder {
    FolderEntry entry;
    UniqueKernelHandle handle;  // open for listing and for opening entries relative to it, sharing all
};

class TreeWalk {
public:
    enum class Root {
        Folder,    // opened and checked: ready to walk
        Missing,   // nothing at the path
        NotFolder, // a file
        Link,      // a link: not entered; rootParent() and rootEntry() name it
        Changed,   // swapped between the lookup and the open: left alone with a Warning
        Unopened,  // there, but it or its folder could not be opened or read (no access, say)
        Refused,   // not a fully qualified path below a drive's root: it would name some other place
        LinkOnTheWay,  // a folder between the base and the root is a link: left alone with a Warning
    };

    // logChanges: whether a link on the way and a folder changed under the walk are logged as Warnings
    // (a pass that only counts what it would remove says nothing).
    explicit TreeWalk(const TreeRoot& root, bool logChanges = true);
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    Root openRoot();

    // Walks the tree depth first, in the order the file system lists each folder, calling onEntry for
    // every entry: a file as it is met, a folder before anything below it. For a folder, onEntry's
    // answer says whether to enter it; a link is never entered, whatever the answer. Only after
    // openRoot gave Folder. A second walk starts afresh from the root's handle.
    void walk(const std::function<bool(const WalkEntry&)>& onEntry);

    // Where the opened root really is, as the system names the folder behind its handle, in the long
    // form ("\\?\C:\..."); empty when the system cannot say. Only after openRoot gave Folder.
    std::wstring rootFinalPath() const;

    // The root's path, ending with a backslash.
    const std::wstring& root() const { return root_; }
    // The full path of a folder or an entry below the root.
    std::wstring fullPath(const std::wstring& relative) const { return root_ + relative; }

    HANDLE rootParent() const { return way_.empty() ? nullptr : way_.back().handle.get(); }
    // The base, then every folder down to the root's parent, open until the walk ends or the caller
    // closes them; the folders above a removed root are removed through them.
    std::vector<WayFolder>& way() { return way_; }
    // The full path of a folder on the way, without a trailing backslash.
    std::wstring wayPath(std::size_t index) const;
    // The root and the sub-folders met, in pre-order; the handles stay open until the walk ends or the
    // caller closes them.
    std::vector<WalkedFolder>& folders() { return folders_; }

private:
    bool enter(WalkedFolder& folder, HANDLE parent);
    Root openRootParent(std::wstring& name);
    bool isExpectedRoot() const;
    bool isWithinConfinement(HANDLE base) const;

    TreeRoot place_;
    bool logChanges_;
    std::wstring root_;
    std::vector<WayFolder> way_;
    std::vector<WalkedFolder> folders_;
};

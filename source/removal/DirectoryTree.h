// Listing and removing folder trees: the client's install, data and cache folders, sparing chosen
// files and sub-folders.
//
// The threat: the trees lie in folders an unelevated user can write. A folder or file swapped for a
// link while the removal runs would carry the elevated deletion elsewhere (a junction to C:\Windows);
// a link left inside a tree beforehand would do the same if it were entered or deleted through.
// The defence: everything is reached through the handles of a TreeWalk (TreeWalk.h), so what was
// swapped is found and left alone with a Warning, and nothing below it is touched. Links inside a tree
// (junctions, symbolic links, mount points) are never entered and never deleted through: the link
// itself is removed and its target left alone, the root included, unless the root is a link and
// something in the tree is to be kept. Folders are removed only when empty, through their parent's
// checked handle, and left to the restart only above a file left to it, never while they keep an item
// that stays for good.
// The limits: links above a tree's root are followed, as any path follows them. Paths too long for the
// plain API are used in their extended-length form.
#pragma once

#include "removal/FolderHandles.h"
#include "removal/RemovalRun.h"
#include "removal/TreeWalk.h"

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

class LauncherImage;

// Lists the tree below folder (ending with a backslash) in pre-order: each sub-folder's relative path
// (ending with a backslash) before everything below it, each file's relative path without one, both
// prefixed by relativePrefix and appended to the lists. A link is listed but not entered. False if
// the folder does not exist. Only the tests use it, to see what a removal left; the removal itself walks
// through handles (TreeWalk.h).
bool listTree(const std::wstring& folder, const std::wstring& relativePrefix, std::vector<std::wstring>& folders,
              std::vector<std::wstring>& files);

// Deletes every file of the tree that is not spared, then removes the emptied folders bottom-up and
// the root. A file is spared when its full path ends with an entry of keepSuffixes (case-sensitive);
// a file or folder when its path has an entry of keepFolders as a whole component (any case). Files
// still held are scheduled for deletion at restart, and after them the folders above them that stay;
// what is left for the restart or in place is added to the tally, each item that stays once, named
// where it is left (a folder that stays only for what stays below it is no item of its own; a root
// that is refused, changed, behind a link on the way or not openable is one). The sizes of the spared
// files, which are met on the way, are added to the tally's kept content. A root that is not a fully qualified
// path below a drive's root is refused with a Warning, and so is one with a link between its base and
// itself. passOver, when given, is the launcher's executable: passed over, with the folders above it,
// until it is removed (LauncherImage.h). False only for an empty root; failures inside are logged
// where they happen.
// keptFiles Removed: what the keep lists name is downloaded game content the user chose to remove: it
// goes the way every other file goes (a kept folder is entered, a root that is a link is removed
// itself), and the sizes of the files of it that went are added to the tally's removed content.
enum class KeptFiles { Spared, Removed };
bool deleteTree(const TreeRoot& root, std::vector<std::wstring> keepSuffixes, std::vector<std::wstring> keepFolders,
                RemovalRun& tally, LauncherImage* passOver, KeptFiles keptFiles = KeptFiles::Spared);

// Removes a folder only when it is empty; silent (false) when it is not. True when it is gone. A link
// is removed itself, whatever its target holds; a link between the base and the folder leaves it. An
// empty folder or a link that stays, a folder changed or behind a link on the way is counted as left.
bool removeDirectory(const TreeRoot& root, RemovalRun& tally);

// Removes the walked root when it is empty, through the handles the walk holds: the folder a sweep
// emptied, removed without being looked up by its path again. Counts it as removeDirectory does.
bool removeWalkedRoot(TreeWalk& walk, RemovalRun& tally);

// Removes a folder on the way to a removed walked root (index 1 or more of walk.way()) when it is empty,
// through the handle of the folder above it: the folders between a base and an emptied root, removed
// upwards, never looked up by their paths again. The handles of that folder and of every folder below
// it on the way are closed first. True when it is gone.
bool removeWayFolder(TreeWalk& walk, std::size_t index);

// What became of the items below each folder of a removed tree, by the folder's path below the root
// (ending with a backslash; "" for the root): a folder is in a set when an item anywhere below it is.
struct FolderFates {
    std::set<std::wstring> goingAtRestart;  // scheduled for deletion at restart
    std::set<std::wstring> staying;         // staying for good
    std::set<std::wstring> heldBack;        // passed over for now, removed later with the folders above it
    // Already left to the restart by an earlier removal of the same tree: they stay until then, and are
    // not asked for again.
    std::set<std::wstring> leftToRestart;
};

// The folders of a removed tree, after its files: each emptied one is removed, deepest first, through
// its parent's checked handle (the root's through rootParent), its own handle closed first; one that
// stays without anything below it going at restart or held back adds to fates.staying, and is counted
// as left (named unless a Warning named it) when nothing below it stays either. Then the
// folders above an item going at restart that keep nothing for good are left to the restart, deepest
// first. folders: the walk's list or a part of it, root first, each after its parent; root: the root's
// path, ending with a backslash. Used by the tree removal and for the folders above a file it held back.
void removeEmptiedFolders(std::vector<WalkedFolder>& folders, HANDLE rootParent, const std::wstring& root,
                          FolderFates& fates, RemovalRun& tally);

// Whether the path contains "\<folderName>\", compared without regard to case. Only the tests use it.
bool pathHasFolder(const std::wstring& path, const std::wstring& folderName);

// Listing and removing folder trees: the client's install, data and cache folders, sparing chosen
// files and sub-folders. Everything is reached through the handles of a TreeWalk, so a folder or file
// swapped for a link while the removal runs is found and left alone. Links inside a tree (junctions,
// symbolic links, mount points) are never entered and never deleted through: the link itself is
// removed and its target left alone, the root included, unless the root is a link and something in
// the tree is to be kept. Paths too long for the plain API are used in their extended-length form.
#pragma once

#include "removal/FolderHandles.h"
#include "removal/TreeWalk.h"

#include <windows.h>

#include <string>
#include <vector>

// Lists the tree below folder (ending with a backslash) in pre-order: each sub-folder's relative path
// (ending with a backslash) before everything below it, each file's relative path without one, both
// prefixed by relativePrefix and appended to the lists. A link is listed but not entered. False if
// the folder does not exist.
bool listTree(const std::wstring& folder, const std::wstring& relativePrefix, std::vector<std::wstring>& folders,
              std::vector<std::wstring>& files);

// Deletes every file of the tree that is not spared, then removes the emptied folders bottom-up and
// the root. A file is spared when its full path ends with an entry of keepSuffixes (case-sensitive);
// a file or folder when its path has an entry of keepFolders as a whole component (any case). Files
// still held are scheduled for deletion at restart, and after them the folders above them that stay.
// A root that is not a fully qualified path below a drive's root is refused with a Warning, and so is
// one with a link between its base and itself. The executable of a launcher waiting for this run is
// passed over, with the folders above it, until removeLauncherImage (LauncherImage.h). False only for an
// empty root; failures inside are logged where they happen.
bool deleteTree(const TreeRoot& root, std::vector<std::wstring> keepSuffixes, std::vector<std::wstring> keepFolders);

// Removes a folder only when it is empty; silent (false) when it is not. True when it is gone. A link
// is removed itself, whatever its target holds; a link between the base and the folder leaves it.
bool removeDirectory(const TreeRoot& root);

// Removes the walked root when it is empty, through the handles the walk holds: the folder a sweep
// emptied, removed without being looked up by its path again.
bool removeWalkedRoot(TreeWalk& walk);

// Removes an empty folder that an open, checked folder lists as `listed`, as the tree removal removes
// its folders: opened relative to the parent, checked to be the listed folder, logged under path. Silent
// (false) when the folder is not empty; true when it is gone.
bool removeListedFolder(HANDLE parent, const FolderEntry& listed, const std::wstring& path);

// Removes an empty folder that an open, checked folder lists as `listed`, as the tree removal removes
// its folders: opened relative to the parent, checked to be the listed folder, logged under path. Silent
// (false) when the folder is not empty; true when it is gone.
bool removeListedFolder(HANDLE parent, const FolderEntry& listed, const std::wstring& path);

// Whether the path contains "\<folderName>\", compared without regard to case.
bool pathHasFolder(const std::wstring& path, const std::wstring& folderName);

// One file to delete, reached through its folder's handle and checked each time it is opened for more
// than its plain delete.
//
// The threat: a user who can write the file's folder swaps the listed file, between two steps of its
// deletion, for a link or for another file (one of the system's, say, which the elevated program could
// delete), or swaps the folder itself for a link; a deletion by path would then act on what the swap
// put there. The defence: the file is opened by its exact name relative to its folder's handle, never
// through a link at that name, and every open that acts on the file is checked against the file id the
// folder's listing gave (for a file named by its path: the id found at the first open). The plain
// delete acts on the name only, and so is not checked: what a swap put there loses only that name. A
// file named by its path has its folder opened like a tree's root (TreeWalk.h), looked up in the
// folder above it and never through a link at its own name. Whatever fails the check is left alone
// with one Warning.
// The limits: links above the folder of a file named by its path are followed, as any path follows
// them. A call that takes the path (the Restart Manager's query) is safe only while every folder on the
// path is held without delete sharing and every name on it is read as listed (pathHeld), and is still
// preceded by pathStillNamesIt.
#pragma once

#include "base/UniqueHandle.h"
#include "removal/FolderHandles.h"
#include "removal/TreeWalk.h"

#include <windows.h>

#include <memory>
#include <string>

// A file to delete: a name in a folder the caller opened and verified, with the id the folder's
// listing gave it; or a file named by its full path, whose folder is then opened like a tree's root:
// looked up in the folder above it and opened relative to that, never through a link at the folder's
// own name (links further up are followed, as any path follows them). A folder that is a link leaves
// the file alone with a Warning. The folder handle must stay open for as long as the target is used.
// pathHeld: the caller holds every folder from where its removal began down to the file's folder
// without delete sharing (for a file named by its path: its folder, when the open could pin it). A path
// with a name that ends in a dot or a space never counts as held: calls that take the path read such a
// name without its end, so the path may lead to another file than the one held.
class FileTarget {
public:
    FileTarget(HANDLE folder, std::wstring name, std::wstring path, LONGLONG listedId, bool pathHeld);
    explicit FileTarget(std::wstring path);
    // A file in a folder given as a tree's root: below a known folder, every folder on the way is opened
    // without following a link.
    FileTarget(const TreeRoot& folder, std::wstring name);
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    const std::wstring& path() const { return path_; }
    // Whether no folder on the path can be renamed while the target is used: only then does the path
    // keep naming the checked file between a check and a call that takes the path.
    bool pathHeld() const { return pathHeld_; }
    // Whether no name on the path ends with a dot or a space (a path with one is never held).
    bool hasPlainNames() const { return plainNames_; }
    // Whether the file's folder was left alone (a link, or changed, as its Warning said).
    bool folderLeftAlone() const { return folderLeftAlone_; }

    enum class Opened { Yes, Gone, Changed, Failed };
    // Opens the file itself for the purpose and checks it is the listed file (for a file named by path:
    // the one first opened). Changed is logged here, once, as a Warning; Failed leaves the cause in the
    // thread's last error (ERROR_PATH_NOT_FOUND when the folder is missing).
    Opened open(OpenPurpose purpose, EntryKind kind, UniqueKernelHandle& file) const;

    // Opens the entry at the name for its plain delete (a non-folder, never through a link at the name,
    // with delete access) without asking which file it is: the disposition set through this handle
    // takes away only that name, whatever a user put there, so the common file costs no identity query.
    // A file named by its path, whose id no listing gave, has it read here: the first open decides
    // which file the later steps must find. Anything done beyond the disposition first asks confirm.
    Opened openForPlainDelete(UniqueKernelHandle& file) const;

    // Whether a file opened unchecked is the listed one; Changed closes it and is logged as open logs
    // it, Failed leaves the cause in the thread's last error.
    Opened confirm(UniqueKernelHandle& file) const;

    // Whether the file's path still names the checked file, asked right before a call that takes the
    // path. A change is logged as open logs it.
    bool pathStillNamesIt() const;

    // The checked file's final path, read from a handle opened on it (so a link above the folder the
    // removal began from, re-pointed since, changes nothing), in the plain form while it fits MAX_PATH,
    // else the extended-length one. Empty when the file cannot be opened or its path cannot be read.
    std::wstring heldFinalPath() const;

private:
    void openFolder(const TreeRoot& folder);
    Opened openUnchecked(OpenPurpose purpose, EntryKind kind, UniqueKernelHandle& file) const;
    void reportChanged() const;

    std::unique_ptr<TreeWalk> ownFolder_;  // for a file named by its path: the walk holding its folder
    HANDLE folder_ = nullptr;
    bool folderLeftAlone_ = false;  // its folder is a link or changed: the file is left, said once
    DWORD folderError_ = ERROR_SUCCESS;
    std::wstring name_;
    std::wstring path_;
    mutable bool idKnown_ = false;
    mutable LONGLONG id_ = 0;
    mutable bool changeReported_ = false;
    bool plainNames_ = true;  // declared before pathHeld_, which the constructors derive from it
    bool pathHeld_ = false;
};

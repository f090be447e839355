// Deleting one file that fights back: read-only, hidden and system files, files that other processes
// hold open, and links. Escalates step by step only when the plain delete fails, so a plain file costs
// one open and one disposition: clear the attributes, take an exclusive handle with up to 20 attempts
// 250 ms apart, and end the processes the Restart Manager names as holders (never the program itself,
// a critical process or a service process). A file still held after that stays; it is scheduled for
// deletion at the next restart only where no unelevated user can change its path until then
// (AdminOnlyPath.h), and otherwise left in place with a Warning and counted (RestartItems.h). Every step
// logs itself; callers go on whatever the result.
//
// Every step acts on the file through a handle opened relative to its folder's handle, never through
// a link at the file's name, and checked to be the file the folder listed: a file swapped for a link
// or another file meanwhile is left alone with a Warning. A file with more than one name (a hard link
// a user may have made to a file of theirs or of the system's) only loses the listed name: its
// attributes, its holders and the restart are never touched for it. The Restart Manager's query takes
// a path, so it is asked only when every folder from where the removal began down to the file is held
// without delete sharing (no name on the path can change meanwhile), and only for a sharing violation.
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
// without delete sharing (for a file named by its path: its folder, when the open could pin it).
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

    enum class Opened { Yes, Gone, Changed, Failed };
    // Opens the file itself for the purpose and checks it is the listed file (for a file named by path:
    // the one first opened). Changed is logged here, once, as a Warning; Failed leaves the cause in the
    // thread's last error (ERROR_PATH_NOT_FOUND when the folder is missing).
    Opened open(OpenPurpose purpose, EntryKind kind, UniqueKernelHandle& file) const;

    // Whether the file's path still names the checked file, asked right before a call that takes the
    // path. A change is logged as open logs it.
    bool pathStillNamesIt() const;

private:
    void openFolder(const TreeRoot& folder);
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
    bool pathHeld_ = false;
};

// True if the file is gone afterwards (or was not there); false for an empty path and for a file that
// could not be deleted. A link is removed itself; its target is never touched.
bool deleteFileRobust(const std::wstring& path);

// What the deletion did, for callers that must tell a file left in place (Kept) from one that will go
// at the next restart.
enum class FileDeletionResult { Deleted, Kept, ScheduledForRestart };
FileDeletionResult deleteFileWithResult(const FileTarget& target);

// Opens the file for deletion: read and write access, sharing only for deletion, retried up to 20
// times and ending the file's holders once. On true the handle is open, or empty when the file does
// not exist; on false it is empty.
bool getFileDeleteHandle(const std::wstring& path, UniqueKernelHandle& handle);

// Removes a link (a symbolic link, junction or mount point, to a file or a folder) that an open folder
// lists under the name, never what it points to; listedId is the id the listing gave it. True when it
// is gone; logs what was done.
bool removeLink(HANDLE folder, const std::wstring& name, const std::wstring& path, LONGLONG listedId);

// Asks Windows to delete a file or an empty folder at the next restart (the program runs elevated, as
// that needs), only when the path is admin-only from a Program Files folder down (AdminOnlyPath.h) and
// still names the object with this id; logs it at Warning and counts it. Otherwise, or when the request
// fails, the object is left in place: the Warning "Left in place, still in use: " (and an Error for a
// failed request), counted as left in place.
bool scheduleDeletionAtRestart(const std::wstring& path, LONGLONG id, bool isFolder);

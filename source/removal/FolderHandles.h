// Files and folders reached through handles instead of paths, for removals that an unprivileged
// program may try to redirect.
//
// The threat: a path is looked up anew by every call, so a folder that was checked can be swapped for
// a link before the next call, and every later call by path lands at the link's target.
// The defence: a handle stays on the object it was opened on, wherever that object is moved. So a tree
// is removed by opening each entry relative to the already verified handle of its folder, never through
// a link at the entry's own name, and by checking through the new handle that it is still the object
// the folder's listing named (same file id, same kind) before acting on it. Names are used exactly as
// listed, and a name that would open anything but the entry (a separator, "." or "..") is refused.
// The limits: where a platform cannot open a link itself (it follows it even when told not to), only
// the id check tells the link from the listed object; links further up than the folder a walk starts
// from are followed as any path follows them.
//
// The system calls that open relative to a folder and list a folder with file ids come from ntdll,
// which every process has loaded; they are bound at run time, so the program imports nothing new.
#pragma once

#include "base/HandleFacts.h"
#include "base/UniqueHandle.h"

#include <windows.h>

#include <string>
#include <vector>

// What a folder's listing, or a handle, says of one file-system object.
struct FileIdentity {
    LONGLONG id = 0;           // the file id (index number), unique on its volume
    DWORD attributes = 0;
    DWORD reparseTag = 0;      // meaningful only with FILE_ATTRIBUTE_REPARSE_POINT
};

// Where a folder is, for telling later whether a path still leads to the very same folder: the final
// path the system gives for its handle (long form), its volume's serial number and its file id.
struct PlaceIdentity {
    std::wstring finalPath;
    DWORD volumeSerial = 0;
    ULONGLONG fileId = 0;
};

// Whether an error says the object, or a folder on its path, is not there.
inline bool isGoneError(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether an object is a link, to be removed itself and never entered or deleted through: a reparse
// point whose tag is a name surrogate (symbolic links, junctions, mount points and the like), or whose
// tag is unknown. Other reparse points (cloud placeholders, deduplicated files) are ordinary files and
// folders.
bool isLinkReparsePoint(DWORD attributes, DWORD reparseTag);

// Whether an object opened at a name its folder listed as a folder is still that folder: a folder, no
// link, the listed file id. A folder swapped for another object brings that object's id; a folder
// turned into a junction in place keeps its id and shows only as a link; a cloud placeholder is no link.
bool isStillListedFolder(const FileIdentity& listed, const FileIdentity& opened);

// One entry of a folder, with its name exactly as the file system gave it (never normalised:
// "world.dat." is not "world.dat").
struct FolderEntry {
    std::wstring name;
    FileIdentity identity;
    ULONGLONG size = 0;  // a file's length in bytes, as the listing gave it
};

// Access and sharing for the opens below.
enum class OpenPurpose {
    List,      // a folder to list and to open entries relative to; renames of it are refused meanwhile
    Browse,    // the same, sharing everything, where others already hold the folder with delete access
    Inspect,   // attributes only: read and written, never blocked by other processes' sharing
    Delete,    // delete access, sharing everything
    Lock,      // read, write and delete access, sharing only deletion: no one else may use the file
    Guard,     // a folder whose access list and listing are read, and which no one may rename meanwhile
    Examine,   // a file whose access list is read, never blocked by other processes' sharing
    Pin,       // a file whose access list is read, which no one may write, rename or delete meanwhile,
               // while the loader may still read and run it
};

// Opens a folder by its full path, following links in the path as any path would, its own name
// included: it is the folder above what is to be removed (a games folder moved to another drive through
// a junction stays usable), and what lies below it is checked entry by entry. Folders only. On failure
// the handle is empty and the thread's last error says why.
bool openFolderByPath(const std::wstring& path, OpenPurpose purpose, UniqueKernelHandle& folder);

// Opens an entry of an open folder by its exact name, without following a link at that name. kind
// chooses what the entry must be: a folder, a file (not a folder), or either. On failure the handle
// is empty and the thread's last error says why (ERROR_FILE_NOT_FOUND when the entry is gone).
enum class EntryKind { Folder, File, Any };
bool openEntry(HANDLE folder, const std::wstring& name, EntryKind kind, OpenPurpose purpose,
               UniqueKernelHandle& entry);

// The file id of an open object (read by readFileFacts): all a file's check needs, since a link or
// another file put in its place is another object with an id of its own.
bool queryFileId(HANDLE object, LONGLONG& id);

// The identity of an open object: its file id and attributes, and the reparse tag when asked for.
bool queryIdentity(HANDLE object, bool withReparseTag, FileIdentity& identity);

// The place of an open folder; false when any part of it cannot be had.
bool queryPlace(HANDLE object, PlaceIdentity& place);

// Whether two places are the same folder: same volume, same id and the same final path (any case).
bool samePlace(const PlaceIdentity& a, const PlaceIdentity& b);

// Every entry of an open folder but "." and "..", in the order the file system gives them, from the
// start of the folder. False when the folder could not be read; what was read before stays listed.
bool readFolderEntries(HANDLE folder, std::vector<FolderEntry>& entries);

// One entry of an open folder by its exact name, as the folder's listing shows it. False when there
// is no such entry (ERROR_FILE_NOT_FOUND) or the folder could not be read.
bool findFolderEntry(HANDLE folder, const std::wstring& name, FolderEntry& entry);

// Marks an object opened for deletion to be deleted: at once from the folder where the system can
// (POSIX semantics, read-only ignored), else when the last handle on it closes. A folder must be empty.
bool setDeleteDisposition(HANDLE object);

// Sets an object's attributes through a handle with attribute access; times stay as they are.
bool setAttributes(HANDLE object, DWORD attributes);

// Whether the file id of the object at a full path is still the given one; follows nothing at the
// path's own name. Used right before the Restart Manager's query, which takes a path, so that it asks
// about the object verified through its handle (deletion at restart checks more: AdminOnlyPath.h).
bool pathNamesObject(const std::wstring& path, LONGLONG id);

// The full path split into its folder and its last name; false for a drive or share root and for a
// path that is not fully qualified, since such a path has no folder of its own to open.
bool splitFolderAndName(const std::wstring& path, std::wstring& folder, std::wstring& name);

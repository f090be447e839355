// Whether only administrators can change what a path leads to, judged through handles that stay held
// while the answer is used.
//
// The threat: the elevated run hands paths to things that act on them later, or with its full rights.
// A deletion at restart stores the path's text, which the system follows at boot as SYSTEM; a companion
// program started by path runs as administrator (or as SYSTEM under a deployment tool), and so does any
// library the loader takes from beside it; the hand-off's copy is written, started and left for the
// restart in a folder by path. A user who can change any name on such a path (rename or replace a folder
// on it, swap the file, plant a library beside a program, or take a folder over through its owner or
// its access list) decides what is deleted or run. Checking the text proves nothing, and a list of
// broad groups to refuse misses the owner, a named user granted Modify, Domain Users and the like.
//
// The defence, an allow-list: trusted are SYSTEM, Administrators, TrustedInstaller and the account this
// run runs as; every other SID is untrusted. Every folder from the volume's root down to the object, and
// the object, is opened relative to the one above it without following a link (and must be listed by
// that folder as no link, with the same file id), and judged through its handle:
// - each is owned by a trusted SID;
// - each folder on the way grants no untrusted SID a right that deletes or takes over what is in it
//   (FILE_DELETE_CHILD, WRITE_DAC, WRITE_OWNER); adding entries changes no name on the way, so the
//   root of a volume, where Authenticated Users may create folders, passes;
// - each name below the root grants none a right that renames or takes over the object itself
//   (DELETE, WRITE_DAC, WRITE_OWNER);
// - a program's own folder grants none the right to add a file or a folder (a library planted beside
//   it, or a redirection folder named after it), and its file none the right to write it.
// Only entries that apply to the object count: inherit-only ones and CREATOR OWNER's grant nothing on
// it, an OWNER RIGHTS entry speaks for the (trusted) owner, generic rights are mapped as for files, and
// denials are not weighed. No access list, a descriptor that cannot be read, or a file system that keeps
// no access lists fails. The handles stay held until the object is destroyed or holds again: no folder
// on the way can be renamed meanwhile, and a program's file can be neither written nor deleted.
//
// The run's own account is trusted because an elevated administrator's files are owned by
// Administrators on Windows, while Wine reports every file as owned by its prefix's user; the residual
// case is that account's own unelevated programs, which could change what its elevated run trusts.
// Under Wine every descriptor is made from the Unix mode, so there a folder opened to others (o+w) is
// what fails.
#pragma once

#include "base/UniqueHandle.h"

#include <windows.h>

#include <string>
#include <vector>

// The rights no untrusted SID may hold, by what an object is on the path.
constexpr ACCESS_MASK kFolderOnTheWayRights = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;
constexpr ACCESS_MASK kNameRights = DELETE | WRITE_DAC | WRITE_OWNER;
constexpr ACCESS_MASK kProgramFolderRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
constexpr ACCESS_MASK kProgramFileRights = FILE_WRITE_DATA | FILE_APPEND_DATA;

// Whether a descriptor lets only trusted SIDs hold any of the rights: its owner trusted, an access list
// present, and no entry that applies to the object granting one of them to an untrusted SID. The
// descriptor must carry its owner and its access list.
bool descriptorLetsOnlyTrustedHold(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights);

// The same for an open object, its descriptor read through the handle (which needs READ_CONTROL);
// false when it cannot be read.
bool onlyTrustedMayHold(HANDLE object, ACCESS_MASK rights);

// What the object at the end of a path is, which decides the rights judged.
enum class AdminOnlyObject { Folder, File, Program };

// The rights no untrusted SID may hold on the object at one level of a path: level 0 is the volume's
// root, level `count` (the number of names below the root) the object itself.
ACCESS_MASK rightsJudgedAt(std::size_t level, std::size_t count, AdminOnlyObject kind);

// The folders from a volume's root down to an object, and the object, held while a call by path is made.
class AdminOnlyPath {
public:
    AdminOnlyPath() = default;
    AdminOnlyPath(const AdminOnlyPath&) = delete;
    AdminOnlyPath& operator=(const AdminOnlyPath&) = delete;

    // Opens and judges every folder from the root of the path's volume down to the object, and the
    // object. True when only administrators can change any of them. What was opened stays held (a
    // program's file without write or delete sharing) until the next hold or the end of this object.
    // Only a fully qualified path on a drive letter ("C:\..." or "\\?\C:\...") of a local fixed disk can
    // pass: a share or a removable disk fails whatever its descriptors say.
    bool holdAdminOnly(const std::wstring& path, AdminOnlyObject kind);

    // For a deletion at restart: the same, for an object below one of the Program Files folders, which
    // must also be the object with this file id and no link. isFolder: the object is a folder.
    bool hold(const std::wstring& path, LONGLONG id, bool isFolder);

    // The object's handle after a successful hold (READ_CONTROL and attributes only); null otherwise.
    HANDLE object() const;

    // Lets go of everything held.
    void release()
    {
        held_.clear();
        complete_ = false;
    }

private:
    std::vector<UniqueKernelHandle> held_;
    bool complete_ = false;
};

// The machine's Program Files folders, without trailing separators, as the registry names them.
const std::vector<std::wstring>& programFilesFolders();

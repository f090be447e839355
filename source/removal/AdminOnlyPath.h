// Whether a path may be handed to Windows for deletion at the next restart.
//
// The threat: a deletion at restart stores the path's text, and at boot the system opens that text as
// SYSTEM, following every link on it. A user who can write any folder on the path can, after the run,
// replace that folder with a link to somewhere else holding a file of the same name, and the restart
// deletes that file instead: any file on the volume, including files only SYSTEM may delete. Checking
// the path now proves nothing about the boot.
//
// The defence: only a path that no unelevated user can change until the boot is handed over. It must
// lie below one of the Program Files folders (both views; their names come from the machine's part of
// the registry, which only administrators write), and every folder from that Program Files folder down
// to the object must grant none of the rights that change what a name in it points to (adding files or
// folders, deleting children, deleting, changing the access list or the owner) to the broad groups
// (Everyone, Authenticated Users, Users, INTERACTIVE, Guests, Anonymous). Each folder is opened relative
// to the one above it, never through a link, and its access list is read through that handle, which is
// held while the deletion is asked for. What cannot be read counts as writable: no access list, a file
// system that keeps none (FAT, exFAT), or a descriptor that could not be read.
//
// Under Wine every descriptor is made from the Unix mode, so the place is what tells a games folder
// from Program Files there; the descriptor catches an installer that opened a folder to everyone.
#pragma once

#include "base/UniqueHandle.h"

#include <windows.h>

#include <string>
#include <vector>

// The folders from a Program Files folder down to an object, held while a call by path is made.
class AdminOnlyPath {
public:
    AdminOnlyPath() = default;
    AdminOnlyPath(const AdminOnlyPath&) = delete;
    AdminOnlyPath& operator=(const AdminOnlyPath&) = delete;

    // Opens and checks every folder from the Program Files folder that holds the path down to the
    // object, and checks that the object reached so is the one with this file id and no link. True
    // when all of it holds; the folders stay held until the object ends. isFolder: the object is a
    // folder, whose own access list then counts too.
    bool hold(const std::wstring& path, LONGLONG id, bool isFolder);

private:
    std::vector<UniqueKernelHandle> folders_;
};

// Whether the open object's access list grants any right that changes its names to a broad group, or
// cannot be read (no list at all counts as granting everything). The handle needs READ_CONTROL.
bool grantsBroadGroupsChange(HANDLE object);

// The machine's Program Files folders, without trailing separators, as the registry names them.
const std::vector<std::wstring>& programFilesFolders();

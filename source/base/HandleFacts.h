// What an open file or folder is, read through its handle rather than by the name it was opened by. A
// name can be re-pointed by a link or a rename at any moment; what a handle reads stays the object it
// opened. Every check that what the program opened is what it meant reads these facts here.
#pragma once

#include <windows.h>

#include <string>

// The object's final path as the system resolves it, links on the way included, in the "\\?\C:\..."
// form; empty when it cannot be had.
std::wstring finalPathOf(HANDLE object);

// The full Win32 path of the executable a process runs, however long (a program started from a path
// past MAX_PATH reports it whole); empty when the process cannot tell, the last error says why. The
// handle needs PROCESS_QUERY_LIMITED_INFORMATION.
std::wstring processImagePath(HANDLE process);

// Which file an open handle is: its volume and file id (together unique while it exists), the number
// of names it has, and its attributes.
struct FileFacts {
    DWORD volume = 0;
    LONGLONG id = 0;
    DWORD links = 0;
    DWORD attributes = 0;
};

// False when the system cannot tell; the last error says why.
bool readFileFacts(HANDLE object, FileFacts& facts);

// Whether two facts name the same file: the same volume and file id.
bool isSameFile(const FileFacts& a, const FileFacts& b);

// Whether the open file is the entry of that name in the open folder: the file's final path is the
// folder's final path followed by the name. Both are resolved by the system the same way, so short
// names and substituted drives compare equal, while a link leading anywhere else does not.
bool isEntryOfFolder(HANDLE file, HANDLE folder, const std::wstring& name);

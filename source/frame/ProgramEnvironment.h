// What the program entry sets up for the whole process: the single-instance guard's name, the
// program's temporary folder, the log in it, and where libraries are loaded from.
#pragma once

#include <string>

// The single-instance guard's name (SingleInstance.h says where the mutex of that name lives).
constexpr const wchar_t* kSingleInstanceMutexName = L"Tavrel::UninstallSingleton";

// The program's temporary folder: the user's temporary path followed by "Tavrel\", created if missing
// with an access list of its own that lets only SYSTEM and Administrators in. An existing folder is
// taken as it is. On failure the path is empty.
bool getProgramTempFolder(std::wstring& path);

// Makes the system folder this process's working folder. A working folder is held open without delete
// sharing: inherited from whoever started the program (Explorer, a deployment script started in the
// install folder), it would keep that folder from being removed.
void useSystemFolderAsWorkingFolder();

// Libraries loaded by name come from the system folder only, never from the program's own folder,
// which for the temporary copy is a folder the user can write.
void restrictLibrarySearchToSystemFolder();

// Opens the log in the program's temporary folder; without that folder the run logs nothing.
void setUpLog();

// Forces the log to the disk and closes it; the last thing the entry does before it lets the mutex go.
void closeLog();

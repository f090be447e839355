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

// Whether this process runs as LocalSystem, whose temporary path any user may create folders in.
bool runsAsLocalSystem();

// The folder the run's own temporary folders are made in, with its trailing separator: under
// LocalSystem the system's own temporary folder (GetTempPath2W's, where Windows has it, else the
// Windows folder's Temp), never a path the environment names; otherwise the user's temporary path.
// Empty when the system cannot say.
std::wstring temporaryRoot();

// A new folder below root (with its trailing separator) with a random name ("Tavrel-" and 16
// hexadecimal digits), made with an access list of SYSTEM and Administrators only, nothing inherited,
// in the one call that makes it: a folder anyone made first under that name is never used (another
// name is tried), so nothing another user prepared (a folder of theirs, a link) can hold what the run
// puts there. Its path without a trailing separator; empty when none could be made. named, when given,
// is called with each name before it is tried.
std::wstring makeFreshFolder(const std::wstring& root, void (*named)(const std::wstring& folder) = nullptr);

// The log's folder below root (with its trailing separator) where other users may create folders (the
// system's temporary folder, for LocalSystem): root's "Tavrel\" when this call makes it, or when it
// exists and only administrators can change it and every folder above it (AdminOnlyPath.h); otherwise,
// a folder another user made or a link among them, a fresh folder (makeFreshFolder), and fresh is set.
// The path with its trailing separator; empty when no folder could be had.
std::wstring logFolderBelow(const std::wstring& root, bool& fresh);

// Makes the system folder this process's working folder. A working folder is held open without delete
// sharing: inherited from whoever started the program (Explorer, a deployment script started in the
// install folder), it would keep that folder from being removed.
void useSystemFolderAsWorkingFolder();

// Libraries loaded by name come from the system folder only, never from the program's own folder,
// which for the temporary copy is a folder the user can write.
void restrictLibrarySearchToSystemFolder();

// Opens the log in the program's temporary folder, or under LocalSystem in logFolderBelow's folder of
// the system's temporary folder (an Event line names a fresh one); without a folder the run logs nothing.
void setUpLog();

// Forces the log to the disk and closes it; the last thing the entry does before it lets the mutex go.
void closeLog();

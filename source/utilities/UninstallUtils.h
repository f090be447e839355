// Small stateless operations through which the program reaches the process loader and the shell:
// starting a program from an argument list, copying one file, resolving well-known folders by their
// CSIDL numbers, and making a unique temporary file. They may be called from any thread.
#pragma once

#include "base/UniqueHandle.h"

#include <string>
#include <vector>

// Element 0 is the program to start; it is also the first word of its command line.
using ArgumentList = std::vector<std::wstring>;

// The working folder of every program the run starts, and of the run itself: the system folder. A
// process's working folder is held open without delete sharing, so one inside a folder the removal
// deletes (the install folder) would keep that folder. Empty when the system cannot say.
std::wstring startingFolder();

// A library of the system, loaded by its full path in the system folder: by bare name the loader looks
// in the program's own folder first wherever the search cannot be restricted (Windows 7 without its
// loader update), and the program may run from a folder others can write (the install folder, when
// it runs in place). The library's own imports come from the system folder too: only from there where
// the loader knows the search flags, else from the library's folder first. Libraries that are not on
// Windows' known-libraries list are bound this way rather than imported. Null when it cannot be loaded.
HMODULE loadSystemLibrary(const wchar_t* name);

// Joins the arguments into one command line that the standard Windows splitting
// (CommandLineToArgvW, the C runtime) turns back into exactly these arguments. Arguments holding a
// blank, a backslash or a double quote, and empty arguments, are written in double quotes.
std::wstring buildCommandLine(const ArgumentList& arguments);

// The items in order with the separator between them; for display only, nothing is quoted.
std::wstring joinWithSeparator(const std::vector<std::wstring>& items, wchar_t separator);

// The environment a started program gets: this run's own, or one made for the user it runs as
// (CreateEnvironmentBlock from that user's profile and the system's settings alone, nothing inherited),
// which is what a program started with a token always gets.
enum class StartEnvironment { Inherited, MadeForUser };

// Starts arguments[0] with the command line built from the list, inheriting no handles, in the
// caller's environment (or the one given), with the system folder as its working folder (never the caller's, which could
// be a folder the removal deletes), and does not wait for it. Logs "Launching " with the command line
// before the attempt; a failure adds no line of its own. With a process slot, the caller gets the new
// process's handle; otherwise it is closed here. With a token (StandardUserToken.h), the program runs
// with that token's rights instead of this process's (CreateProcessAsUserW).
bool launch(const ArgumentList& arguments, UniqueKernelHandle* process = nullptr, HANDLE token = nullptr,
            StartEnvironment environment = StartEnvironment::Inherited);

// What launch does, for callers that need more of the start: the same "Launching " line, then
// CreateProcessW (or, with a token, CreateProcessAsUserW) with the given creation flags
// (CREATE_SUSPENDED, for one). On success the caller owns the process and its main thread.
bool createProcess(const ArgumentList& arguments, DWORD creationFlags, UniqueKernelHandle& process,
                   UniqueKernelHandle& thread, HANDLE token = nullptr,
                   StartEnvironment environment = StartEnvironment::Inherited);

// What launch does, handing the new process exactly the given handles (each must be inheritable) and no
// other; the caller gets the process. The handles keep their values in the new process.
bool launchInheriting(const ArgumentList& arguments, const std::vector<HANDLE>& inherited,
                      UniqueKernelHandle& process);

// Copies one file with the shell, silently: an existing target is replaced and missing target folders
// are made without asking. Paths of 261 characters or more are refused with "Path too long". Only the
// tests use it; the hand-off makes its copy through handles of its own.
bool copyItem(const std::wstring& source, const std::wstring& target);

// The current path of a well-known folder (a CSIDL number), without a trailing backslash. The folder
// is not created. On failure the path is left unchanged.
bool getShellFolderPath(int csidl, std::wstring& path);

// Makes a new empty file with a unique name "<prefix><hex>.tmp" in the folder and gives its path.
bool makeTempFileName(const std::wstring& folder, const std::wstring& prefix, std::wstring& path);

// The user's default locale as the language tables name theirs, two-letter language and two-letter
// country joined by an underscore ("de_AT"). A locale whose language or country has no two-letter code
// gives "en_US", and the failure is logged.
std::wstring getSystemLocale();

#include "frame/ProgramEnvironment.h"

#include "logger/LogService_win.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

bool getProgramTempFolder(std::wstring& path)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length >= MAX_PATH + 1) {
        path.clear();
        return false;
    }
    path = std::wstring(buffer, length) + L"Tavrel\\";
    // "Already exists" is also the answer when a file has the folder's name: only a folder will do.
    const int result = ::SHCreateDirectory(nullptr, path.c_str());
    const bool made = result == ERROR_SUCCESS ||
                      ((result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS) && ::PathIsDirectoryW(path.c_str()));
    if (!made) {
        path.clear();
        return false;
    }
    return true;
}

void restrictLibrarySearchToSystemFolder()
{
    // Looked up at run time: Windows 7 has the call only with its loader update installed.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (!setDefaultDllDirectories || !setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        ::SetDllDirectoryW(L"");  // at least take the current folder out of the search
}

void setUpLog()
{
    initializeLogLock();
    std::wstring folder;
    if (getProgramTempFolder(folder))
        Logger::instance().Init(folder + kLogFileName, false);
}

void closeLog()
{
    if (Logger::exists())
        Logger::instance().close();
}

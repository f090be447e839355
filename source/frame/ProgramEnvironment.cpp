#include "frame/ProgramEnvironment.h"

#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"
#include "utilities/UninstallUtils.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

// The folder as this run makes it: SYSTEM and Administrators only, nothing inherited from the temporary
// path, which for LocalSystem is C:\Windows\Temp, where every user may create folders.
constexpr const wchar_t* kProgramTempFolderAccess = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace

bool getProgramTempFolder(std::wstring& path)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length >= MAX_PATH + 1) {
        path.clear();
        return false;
    }
    path = std::wstring(buffer, length) + L"Tavrel\\";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kProgramTempFolderAccess, SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        path.clear();
        return false;
    }
    const UniqueLocalMemory ownedDescriptor(descriptor);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    // "Already exists" is also the answer when a file has the folder's name: only a folder will do. A
    // folder made earlier, by this program or by anyone else, is judged where it is used (Handoff.h).
    const int result = ::SHCreateDirectoryExW(nullptr, path.c_str(), &attributes);
    const bool made = result == ERROR_SUCCESS ||
                      ((result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS) && ::PathIsDirectoryW(path.c_str()));
    if (!made) {
        path.clear();
        return false;
    }
    return true;
}

void useSystemFolderAsWorkingFolder()
{
    const std::wstring folder = startingFolder();
    if (!folder.empty())
        ::SetCurrentDirectoryW(folder.c_str());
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

// rand_s, the system's random numbers through the C runtime.
#define _CRT_RAND_S
#include <stdlib.h>

#include "frame/ProgramEnvironment.h"

#include "base/HandleFacts.h"
#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"
#include "removal/AdminOnlyPath.h"
#include "utilities/UninstallUtils.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

// A folder as this run makes it: SYSTEM and Administrators only, nothing inherited from the temporary
// path, which for LocalSystem is C:\Windows\Temp, where every user may create folders.
constexpr const wchar_t* kProgramTempFolderAccess = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

constexpr int kFolderNameAttempts = 16;

// Makes the folder with that access list in the one call that makes it; false, with the system's error
// (ERROR_ALREADY_EXISTS for any entry of that name), otherwise.
bool makeProtectedFolder(const std::wstring& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kProgramTempFolderAccess, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const bool made = ::CreateDirectoryW(path.c_str(), &attributes) != FALSE;
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    ::SetLastError(error);
    return made;
}

}  // namespace

bool runsAsLocalSystem()
{
    UniqueKernelHandle token;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    return ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()) &&
           ::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size) &&
           ::IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid);
}

std::wstring temporaryRoot()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD length = 0;
    if (runsAsLocalSystem()) {
        using GetTempPath2Call = DWORD(WINAPI*)(DWORD, LPWSTR);
        const auto getTempPath2 = reinterpret_cast<GetTempPath2Call>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
        if (getTempPath2) {
            length = getTempPath2(MAX_PATH + 1, buffer);
        } else {
            const UINT windows = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
            if (windows == 0 || windows + 6 > MAX_PATH)
                return std::wstring();
            return std::wstring(buffer, windows) + (buffer[windows - 1] == L'\\' ? L"Temp\\" : L"\\Temp\\");
        }
    } else {
        length = ::GetTempPathW(MAX_PATH + 1, buffer);
    }
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

std::wstring makeFreshFolder(const std::wstring& root, void (*named)(const std::wstring& folder))
{
    if (root.empty())
        return std::wstring();
    for (int attempt = 0; attempt < kFolderNameAttempts; ++attempt) {
        unsigned int high = 0;
        unsigned int low = 0;
        if (rand_s(&high) != 0 || rand_s(&low) != 0)
            return std::wstring();
        wchar_t name[32] = {};
        ::swprintf(name, 32, L"Tavrel-%08X%08X", high, low);
        const std::wstring folder = root + name;
        if (named)
            named(folder);
        if (makeProtectedFolder(folder))
            return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return std::wstring();
    }
    return std::wstring();
}

std::wstring logFolderBelow(const std::wstring& root, bool& fresh)
{
    fresh = false;
    if (root.empty())
        return std::wstring();
    // Made here, it has this run's access list; found, it may be another user's, or a link to one.
    const std::wstring named = root + L"Tavrel";
    if (makeProtectedFolder(named))
        return named + L"\\";
    const bool exists = ::GetLastError() == ERROR_ALREADY_EXISTS;
    AdminOnlyPath judged;
    FileFacts facts;
    if (exists && judged.holdAdminOnly(named, AdminOnlyObject::Folder) && readFileFacts(judged.object(), facts) &&
        (facts.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return named + L"\\";
    const std::wstring made = makeFreshFolder(root);
    if (made.empty())
        return std::wstring();
    fresh = true;
    return made + L"\\";
}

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
    if (!runsAsLocalSystem()) {
        if (getProgramTempFolder(folder))
            Logger::instance().Init(folder + kLogFileName, false);
        return;
    }
    // Any user may create folders in the system's temporary folder: one of theirs, or a link they put
    // there, must not receive what this run writes with SYSTEM's rights.
    const std::wstring root = temporaryRoot();
    bool fresh = false;
    folder = logFolderBelow(root, fresh);
    if (folder.empty())
        return;
    Logger::instance().Init(folder + kLogFileName, false);
    if (fresh)
        LOG_EVENT("setUpLog") << L"The log is written in a new folder, " << root << L"Tavrel can be changed by other "
                              << L"users: " << folder;
}

void closeLog()
{
    if (Logger::exists())
        Logger::instance().close();
}

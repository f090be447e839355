/*
 * Reads the client's executable path from the registry at construction and keeps its folder, or an
 * empty string when the value is missing or names no existing file.
 */
#include "ClientInstallInfo.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

// The folder of the executable named by "ClientPath" under HKLM\Software\Tavrel, if it exists.
std::wstring readInstallFolder()
{
    wchar_t path[1024] = {};
    DWORD size = sizeof path - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Tavrel", L"ClientPath", RRF_RT_REG_SZ, nullptr, path,
                       &size) != ERROR_SUCCESS ||
        !::PathFileExistsW(path))
        return std::wstring();
    std::wstring text(path);
    // Example: "C:\Games\Tavrel\Tavrel.exe" gives "C:\Games\Tavrel"; a path with no separator
    // gives ".".
    const std::wstring::size_type slash = text.find_last_of(L"\\/", text.size() > 1 ? text.size() - 2 : 0);
    return slash == std::wstring::npos ? std::wstring(L".") : text.substr(0, slash);
}

}  // namespace

ClientInstallInfo::ClientInstallInfo() : installFolder(readInstallFolder())
{
}

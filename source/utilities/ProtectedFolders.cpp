#include "utilities/ProtectedFolders.h"

#include "base/UniqueHandle.h"
#include "utilities/PathUtils.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>

#include <vector>

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Only "X:\..." and "\\server\share..." name one folder whatever the current drive and folder are.
bool isAbsolute(const std::wstring& path)
{
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' && isSeparator(path[2]))
        return true;
    return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]);
}

// "\\?\C:\x" is "C:\x" and "\\?\UNC\server\share" is "\\server\share"; the prefix also switches off the
// normalisation of "." and "..", so it is taken off before anything else.
std::wstring withoutLongPathPrefix(std::wstring path)
{
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0)
        return path.substr(4);
    return path;
}

std::wstring fullPath(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed + 1, buffer.data(), nullptr);
    if (length == 0 || length > needed)
        return std::wstring();
    return std::wstring(buffer.data(), length);
}

std::wstring longName(const std::wstring& path)
{
    const DWORD needed = ::GetLongPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length = ::GetLongPathNameW(path.c_str(), buffer.data(), needed + 1);
    if (length == 0 || length > needed)
        return std::wstring();
    return std::wstring(buffer.data(), length);
}

// Short names can only be expanded where the path exists: the longest existing part is expanded and
// the rest kept as written.
std::wstring expandShortNames(const std::wstring& path)
{
    std::wstring head = path;
    std::wstring tail;
    while (!head.empty()) {
        const std::wstring expanded = longName(head);
        if (!expanded.empty())
            return expanded + tail;
        const std::size_t separator = head.find_last_of(L'\\');
        if (separator == std::wstring::npos || separator + 1 == head.size())
            break;
        tail = head.substr(separator) + tail;
        head.erase(separator);
        if (head.size() == 2 && head[1] == L':')
            head += L'\\';
    }
    return path;
}

// Where the folder really is when a link stands anywhere on its way; empty when it cannot be opened.
std::wstring finalPath(const std::wstring& path)
{
    UniqueKernelHandle folder(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder)
        return std::wstring();
    wchar_t buffer[MAX_PATH * 4] = {};
    const DWORD length = ::GetFinalPathNameByHandleW(folder.get(), buffer, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH * 4)
        return std::wstring();
    return withoutLongPathPrefix(std::wstring(buffer, length));
}

void dropTrailingSeparators(std::wstring& path)
{
    const std::size_t minimum = (path.size() >= 2 && path[1] == L':') ? 3 : 0;
    while (path.size() > minimum && path.back() == L'\\')
        path.pop_back();
}

bool sameText(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Whether the folder is the protected one or lies on its way down from the root.
bool isAtOrAbove(const std::wstring& folder, const std::wstring& protectedFolder)
{
    if (protectedFolder.size() < folder.size())
        return false;
    if (!sameText(folder, protectedFolder.substr(0, folder.size())))
        return false;
    return protectedFolder.size() == folder.size() || folder.back() == L'\\' || protectedFolder[folder.size()] == L'\\';
}

bool isRoot(const std::wstring& canonical)
{
    if (canonical.size() == 3 && canonical[1] == L':')
        return true;
    // "\\server\share" and nothing below it.
    if (canonical.compare(0, 2, L"\\\\") != 0)
        return false;
    const std::size_t server = canonical.find(L'\\', 2);
    return server == std::wstring::npos || canonical.find(L'\\', server + 1) == std::wstring::npos;
}

void addFolder(std::vector<std::wstring>& folders, const std::wstring& path)
{
    const std::wstring canonical = canonicalFolderPath(path);
    if (!canonical.empty())
        folders.push_back(canonical);
}

std::wstring environmentVariable(const wchar_t* name)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

// Every folder of the system and the user that a setting must never name: looked up afresh, since a
// test or a user may have moved shell folders meanwhile.
std::vector<std::wstring> protectedFolders()
{
    std::vector<std::wstring> folders;
    // The CSIDL numbers run below 0x40; numbers that name no folder simply fail.
    for (int csidl = 0; csidl < 0x40; ++csidl) {
        std::wstring path;
        if (getShellFolderPath(csidl, path))
            addFolder(folders, path);
    }
    wchar_t windows[MAX_PATH + 1] = {};
    if (::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1) > 0)
        addFolder(folders, windows);
    // A 32-bit program is shown the x86 Program Files; the native one has a variable of its own.
    addFolder(folders, environmentVariable(L"ProgramW6432"));
    addFolder(folders, environmentVariable(L"ProgramFiles"));
    addFolder(folders, environmentVariable(L"ProgramData"));
    addFolder(folders, environmentVariable(L"SystemRoot"));
    // The folder that holds every profile, and the profiles of this user and of all users.
    for (const int csidl : {CSIDL_PROFILE, CSIDL_COMMON_DOCUMENTS}) {
        std::wstring path;
        if (getShellFolderPath(csidl, path)) {
            addFolder(folders, path);
            addFolder(folders, parentPath(path));
        }
    }
    addFolder(folders, environmentVariable(L"PUBLIC"));
    addFolder(folders, environmentVariable(L"USERPROFILE"));
    return folders;
}

}  // namespace

std::wstring canonicalFolderPath(const std::wstring& path)
{
    const std::wstring plain = withoutLongPathPrefix(path);
    if (!isAbsolute(plain))
        return std::wstring();
    std::wstring canonical = fullPath(plain);
    if (canonical.empty())
        return std::wstring();
    canonical = expandShortNames(canonical);
    const std::wstring resolved = finalPath(canonical);
    if (!resolved.empty())
        canonical = resolved;
    dropTrailingSeparators(canonical);
    return canonical;
}

bool isProtectedFolder(const std::wstring& path)
{
    // Both spellings count: the one as written (once tidied) and the one links lead to.
    const std::wstring plain = withoutLongPathPrefix(path);
    if (!isAbsolute(plain))
        return true;
    std::wstring written = expandShortNames(fullPath(plain));
    dropTrailingSeparators(written);
    const std::wstring canonical = canonicalFolderPath(path);
    if (written.empty() || canonical.empty() || isRoot(written) || isRoot(canonical))
        return true;
    for (const std::wstring& protectedFolder : protectedFolders()) {
        if (isAtOrAbove(written, protectedFolder) || isAtOrAbove(canonical, protectedFolder))
            return true;
    }
    return false;
}

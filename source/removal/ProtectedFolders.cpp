#include "removal/ProtectedFolders.h"

#include "base/HandleFacts.h"
#include "base/PathText.h"
#include "base/UniqueHandle.h"
#include "utilities/PathUtils.h"
#include "utilities/UninstallUtils.h"

#include <sddl.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

namespace {

// The path as the checks below read it: separators all "\", the "\\?\" prefix taken off (it also
// switches off the normalisation of "." and ".."), and "\\.\", which names the same path through the
// device namespace, taken off too.
std::wstring tidied(std::wstring path)
{
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    if (path.compare(0, 4, L"\\\\.\\") == 0)
        return path.substr(4);
    return withoutLongPathPrefix(path);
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
    return folder ? tidied(finalPathOf(folder.get())) : std::wstring();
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

std::wstring systemWindowsFolder()
{
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(windows, length) : std::wstring();
}

// The Windows folder under each of its names; nothing in it or below it is ever a client's folder.
std::vector<std::wstring> windowsFolders()
{
    std::vector<std::wstring> folders;
    addFolder(folders, systemWindowsFolder());
    addFolder(folders, environmentVariable(L"SystemRoot"));
    std::wstring path;
    if (getShellFolderPath(CSIDL_WINDOWS, path))
        addFolder(folders, path);
    return folders;
}

// The folder that holds the accounts' profiles, as the system records it, and as the shell shows it.
std::vector<std::wstring> profilesFolders()
{
    std::vector<std::wstring> folders;
    // The profiles are listed in the native view, whichever view this program is shown by default.
    UniqueRegistryHandle list;
    wchar_t recorded[MAX_PATH + 1] = {};
    DWORD size = sizeof recorded - sizeof(wchar_t);
    // Expanded by the call: the value is written as "%SystemDrive%\Users".
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, list.put()) == ERROR_SUCCESS &&
        ::RegGetValueW(list.get(), nullptr, L"ProfilesDirectory", RRF_RT_REG_SZ, nullptr, recorded, &size) ==
            ERROR_SUCCESS)
        addFolder(folders, recorded);
    std::wstring profile;
    if (getShellFolderPath(CSIDL_PROFILE, profile))
        addFolder(folders, parentPath(profile));
    const std::wstring publicProfile = environmentVariable(L"PUBLIC");
    if (!publicProfile.empty())
        addFolder(folders, parentPath(publicProfile));
    return folders;
}

// The path as written, tidied: full, short names expanded, no trailing separator; links not resolved.
std::wstring writtenPath(const std::wstring& path)
{
    std::wstring written = expandShortNames(fullPathName(tidied(path)));
    written = withoutTrailingSeparators(written);
    return written;
}

// The string form of the token user's SID, by which the system files the account's profile.
std::wstring tokenUserSid()
{
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return std::wstring();
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
        return std::wstring();
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text))
        return std::wstring();
    const std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// The account's profile as the system records it, as written there. "%SystemDrive%" is the Windows
// folder's drive; any other variable would be taken from the environment, which the account's own
// programs write, and leaves the profile unknown.
std::wstring recordedAccountProfile()
{
    const std::wstring sid = tokenUserSid();
    UniqueRegistryHandle key;
    wchar_t value[MAX_PATH + 1] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (sid.empty() ||
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                        (L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid).c_str(), 0,
                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS ||
        ::RegGetValueW(key.get(), nullptr, L"ProfileImagePath", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, value, &size) != ERROR_SUCCESS)
        return std::wstring();
    std::wstring profile(value);
    const std::wstring systemDrive = L"%SystemDrive%";
    if (startsWithPathText(profile, systemDrive)) {
        const std::wstring windows = systemWindowsFolder();
        if (windows.size() < 2 || windows[1] != L':')
            return std::wstring();
        profile = windows.substr(0, 2) + profile.substr(systemDrive.size());
    }
    return profile.find(L'%') == std::wstring::npos ? profile : std::wstring();
}

// This account's own profile as the system records it, both as written and where links lead, so a
// profile reached through a junction is still the account's own.
std::vector<std::wstring> ownProfiles()
{
    std::vector<std::wstring> folders;
    const std::wstring recorded = recordedAccountProfile();
    if (!recorded.empty()) {
        addFolder(folders, recorded);
        folders.push_back(writtenPath(recorded));
    }
    return folders;
}

// Whether the folder is, or lies below, a folder directly inside the profiles folder that is not one
// of this user's own: another account's profile, the public one, or a folder made to look like one.
bool isInAnotherProfile(const std::wstring& folder, const std::vector<std::wstring>& profilesFolders,
                        const std::vector<std::wstring>& ownProfiles)
{
    for (const std::wstring& profiles : profilesFolders) {
        if (!isAtOrBelow(folder, profiles) || folder.size() <= profiles.size())
            continue;
        const std::size_t start = profiles.back() == L'\\' ? profiles.size() : profiles.size() + 1;
        const std::wstring profile = folder.substr(0, folder.find(L'\\', start));
        bool own = false;
        for (const std::wstring& candidate : ownProfiles)
            own = own || samePathText(profile, candidate);
        if (!own)
            return true;
    }
    return false;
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
    addFolder(folders, systemWindowsFolder());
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
    const std::wstring plain = tidied(path);
    if (!isAbsolutePath(plain))
        return std::wstring();
    std::wstring canonical = fullPathName(plain);
    if (canonical.empty())
        return std::wstring();
    canonical = expandShortNames(canonical);
    const std::wstring resolved = finalPath(canonical);
    if (!resolved.empty())
        canonical = resolved;
    canonical = withoutTrailingSeparators(canonical);
    return canonical;
}

std::wstring accountProfileFolder()
{
    const std::wstring recorded = recordedAccountProfile();
    return recorded.empty() ? std::wstring() : canonicalFolderPath(recorded);
}

bool isFullyQualifiedLocalPath(const std::wstring& path)
{
    const std::wstring plain = tidied(path);
    if (plain.size() < 3 || !isDriveLetter(plain[0]) || plain[1] != L':' || !isSeparator(plain[2]))
        return false;
    // A mapped network drive reaches another machine, or through its administrative shares this one.
    const wchar_t root[] = {plain[0], L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root) != DRIVE_REMOTE;
}

bool isProtectedFolder(const std::wstring& path)
{
    // Both spellings count: the one as written (once tidied) and the one links lead to. A network
    // path is refused whole: an administrative share (\\localhost\C$) leads back to this machine's own
    // disks.
    if (!isFullyQualifiedLocalPath(path))
        return true;
    const std::wstring written = writtenPath(path);
    const std::wstring canonical = canonicalFolderPath(path);
    if (written.empty() || canonical.empty() || isRoot(written) || isRoot(canonical) ||
        !isFullyQualifiedLocalPath(canonical))
        return true;
    for (const std::wstring& protectedFolder : protectedFolders()) {
        if (isAtOrBelow(protectedFolder, written) || isAtOrBelow(protectedFolder, canonical))
            return true;
    }
    for (const std::wstring& windows : windowsFolders()) {
        if (isAtOrBelow(written, windows) || isAtOrBelow(canonical, windows))
            return true;
    }
    const std::vector<std::wstring> profiles = profilesFolders();
    const std::vector<std::wstring> own = ownProfiles();
    return isInAnotherProfile(written, profiles, own) || isInAnotherProfile(canonical, profiles, own);
}

bool isAtOrBelowFolder(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring tidiedPath = tidied(path);
    const std::wstring tidiedFolder = tidied(folder);
    return !tidiedPath.empty() && !tidiedFolder.empty() && isAtOrBelow(tidiedPath, tidiedFolder);
}

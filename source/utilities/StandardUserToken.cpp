/*
 * Yields the current process's unelevated linked token, but only when this run's elevation came
 * from the consent of the user signed in to this session; otherwise it yields nothing.
 * makeStandardUserToken reads the process token's user and elevation type. It asks the terminal
 * services which account is signed in to this session and compares that account's SID with the
 * token's. Only then does it take the linked token and duplicate it as a primary token for
 * starting processes.
 */
#include "utilities/StandardUserToken.h"

#include "utilities/UninstallUtils.h"

#include <wtsapi32.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<BYTE> userOf(HANDLE token)
{
    // Room for the record and the largest SID it can point to, so one query suffices; any failure,
    // a buffer too small included, gives an empty vector.
    std::vector<BYTE> user(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size))
        return std::vector<BYTE>();
    return user;
}

// The SID pointer points into the vector's own bytes, so it is valid only while that vector lives
// unchanged.
PSID sidOf(std::vector<BYTE>& user)
{
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// One text the terminal services report for this session; empty when it cannot be had.
std::wstring sessionText(WTS_INFO_CLASS what)
{
    // Bound at run time: the library is not on Windows' known-libraries list (UninstallUtils.h).
    using QueryCall = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
    using FreeCall = void(WINAPI*)(PVOID);
    // Loaded once per process on the first call and kept; when loading fails it stays null and
    // every call returns empty.
    static const HMODULE wtsapi = loadSystemLibrary(L"wtsapi32.dll");
    const auto query = reinterpret_cast<QueryCall>(
        reinterpret_cast<void*>(wtsapi ? ::GetProcAddress(wtsapi, "WTSQuerySessionInformationW") : nullptr));
    const auto release =
        reinterpret_cast<FreeCall>(reinterpret_cast<void*>(wtsapi ? ::GetProcAddress(wtsapi, "WTSFreeMemory") : nullptr));
    LPWSTR text = nullptr;
    DWORD bytes = 0;
    if (!query || !release || !query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &text, &bytes) || !text)
        return std::wstring();
    // Copied out before the terminal services' buffer is freed.
    const std::wstring copy = text;
    release(text);
    return copy;
}

// Whether the user signed in to this session is the token's user: under another account's
// credentials the run's user is that other account.
bool isSessionsUser(std::vector<BYTE>& user)
{
    const std::wstring name = sessionText(WTSUserName);
    if (name.empty())
        return false;
    const std::wstring domain = sessionText(WTSDomainName);
    // "DOMAIN\name" when a domain is reported, else the bare name, as the lookup expects.
    const std::wstring account = domain.empty() ? name : domain + L"\\" + name;
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof sid;
    wchar_t referenced[256] = {};
    DWORD referencedSize = 256;
    SID_NAME_USE use = SidTypeUnknown;
    return ::LookupAccountNameW(nullptr, account.c_str(), sid, &sidSize, referenced, &referencedSize, &use) &&
           ::EqualSid(sid, sidOf(user));
}

}  // namespace

bool makeStandardUserToken(UniqueKernelHandle& token)
{
    // Emptied first so that every false return leaves the caller's handle empty.
    token.reset();
    UniqueKernelHandle own;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, own.put()))
        return false;
    std::vector<BYTE> user = userOf(own.get());
    TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
    DWORD size = 0;
    if (user.empty() || ::IsWellKnownSid(sidOf(user), WinLocalSystemSid) ||
        !::GetTokenInformation(own.get(), TokenElevationType, &elevation, sizeof elevation, &size) ||
        elevation != TokenElevationTypeFull || !isSessionsUser(user))
        return false;
    TOKEN_LINKED_TOKEN linked = {};
    if (!::GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size) || !linked.LinkedToken)
        return false;
    // Takes ownership of the linked token so it is closed on every return below.
    const UniqueKernelHandle twin(linked.LinkedToken);
    UniqueKernelHandle primary;
    // A primary token, the kind CreateProcessAsUserW takes, with the rights to assign it and
    // adjust its session and defaults.
    if (!::DuplicateTokenEx(twin.get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                            TOKEN_ADJUST_SESSIONID,
                            nullptr, SecurityImpersonation, TokenPrimary, primary.put()))
        return false;
    token = std::move(primary);
    return true;
}

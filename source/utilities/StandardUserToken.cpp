#include "utilities/StandardUserToken.h"

#include <sddl.h>

#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* kMediumIntegritySid = L"S-1-16-8192";

bool setMediumIntegrity(HANDLE token)
{
    PSID medium = nullptr;
    if (!::ConvertStringSidToSidW(kMediumIntegritySid, &medium))
        return false;
    const UniqueLocalMemory owned(medium);
    TOKEN_MANDATORY_LABEL label = {};
    label.Label.Sid = medium;
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    return ::SetTokenInformation(token, TokenIntegrityLevel, &label,
                                 static_cast<DWORD>(sizeof label + ::GetLengthSid(medium))) != FALSE;
}

}  // namespace

bool makeStandardUserToken(UniqueKernelHandle& token)
{
    token.reset();
    UniqueKernelHandle own;
    if (!::OpenProcessToken(::GetCurrentProcess(),
                            TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, own.put()))
        return false;
    std::vector<BYTE> user(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    DWORD size = 0;
    if (!::GetTokenInformation(own.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size))
        return false;
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD administratorsSize = sizeof administrators;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize))
        return false;

    SID_AND_ATTRIBUTES denyOnly[2] = {};
    denyOnly[0].Sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    denyOnly[1].Sid = administrators;
    UniqueKernelHandle restricted;
    if (!::CreateRestrictedToken(own.get(), DISABLE_MAX_PRIVILEGE, 2, denyOnly, 0, nullptr, 0, nullptr,
                                 restricted.put()) ||
        !setMediumIntegrity(restricted.get()))
        return false;
    token = std::move(restricted);
    return true;
}

#include "removal/SettingFolders.h"

#include "base/UniqueHandle.h"
#include "removal/ProtectedFolders.h"
#include "utilities/PathUtils.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>

namespace {

// The names the client gives its folders below the application-data folders.
constexpr const wchar_t* kClientFolderNames[] = {L"\\Tavrel", L"\\Brannoc Studios"};

// Where a known folder really is: opened by its path (links followed, as the shell's folders are) and
// named by its handle.
std::wstring knownFolderFinalPath(int csidl)
{
    std::wstring known;
    UniqueKernelHandle folder;
    if (!getShellFolderPath(csidl, known) || !openFolderByPath(known, OpenPurpose::Browse, folder))
        return std::wstring();
    return withoutTrailingSeparators(finalPathOf(folder.get()));
}

void addBelowKnownFolder(int csidl, const wchar_t* const* names, std::size_t count, const std::wstring* confinedTo,
                         std::vector<std::wstring>& folders)
{
    const std::wstring known = knownFolderFinalPath(csidl);
    if (known.empty() || (confinedTo && (confinedTo->empty() || !isAtOrBelowFolder(known, *confinedTo))))
        return;
    for (std::size_t i = 0; i < count; ++i)
        folders.push_back(known + names[i]);
}

bool sameFolder(const std::wstring& a, const std::wstring& b)
{
    return isAtOrBelowFolder(a, b) && isAtOrBelowFolder(b, a);
}

}  // namespace

std::vector<std::wstring> clientOwnFolders(const std::optional<PlaceIdentity>& installPlace,
                                           const std::wstring& accountProfile)
{
    std::vector<std::wstring> folders;
    if (installPlace && !installPlace->finalPath.empty())
        folders.push_back(withoutTrailingSeparators(installPlace->finalPath));
    addBelowKnownFolder(CSIDL_COMMON_APPDATA, kClientFolderNames, 2, nullptr, folders);
    addBelowKnownFolder(CSIDL_LOCAL_APPDATA, kClientFolderNames, 2, &accountProfile, folders);
    addBelowKnownFolder(CSIDL_APPDATA, kClientFolderNames, 1, &accountProfile, folders);
    return folders;
}

bool isClientSettingFolder(const std::wstring& finalPath, const std::vector<std::wstring>& clientFolders)
{
    if (finalPath.empty() || isProtectedFolder(finalPath))
        return false;
    for (const std::wstring& folder : clientFolders) {
        if (isAtOrBelowFolder(finalPath, folder))
            return true;
    }
    return false;
}

bool isClientBaseFolder(const std::wstring& finalPath, const std::optional<PlaceIdentity>& installPlace,
                        const std::vector<std::wstring>& clientFolders)
{
    if (isClientSettingFolder(finalPath, clientFolders))
        return true;
    if (finalPath.empty() || !installPlace || isProtectedFolder(finalPath))
        return false;
    const std::wstring install = withoutTrailingSeparators(installPlace->finalPath);
    return sameFolder(withoutTrailingSeparators(finalPath), parentPath(install));
}

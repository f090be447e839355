#include "removal/SettingFolders.h"

#include "removal/ProtectedFolders.h"
#include "utilities/PathUtils.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>

#include <cwchar>

namespace {

// The names the client gives its folders below the application-data folders.
constexpr const wchar_t* kClientFolderNames[] = {L"\\Tavrel", L"\\Brannoc Studios"};

// The client's checksum files, which the sweep spares; a cache folder elsewhere is the client's only
// when it holds one.
constexpr const wchar_t* kChecksumMark = L".file_crcs";

void addBelowKnownFolder(int csidl, std::vector<std::wstring>& folders)
{
    std::wstring known;
    if (!getShellFolderPath(csidl, known))
        return;
    const std::wstring resolved = canonicalFolderPath(known);
    if (resolved.empty())
        return;
    for (const wchar_t* name : kClientFolderNames)
        folders.push_back(resolved + name);
}

bool holdsChecksumFile(TreeWalk& walk)
{
    bool found = false;
    walk.walk([&found](const WalkEntry& entry) {
        if (!found && !entry.isFolder() && !entry.isLink() && entry.entry.name.find(kChecksumMark) != std::wstring::npos)
            found = true;
        // Once one is found nothing more is entered; links are never entered anyway.
        return !found;
    });
    return found;
}

}  // namespace

std::vector<std::wstring> clientOwnFolders(const std::wstring& installFolder)
{
    std::vector<std::wstring> folders;
    if (isFullyQualifiedLocalPath(installFolder) && namesOneFolder(withoutTrailingSeparators(installFolder))) {
        const std::wstring above = canonicalFolderPath(parentPath(withoutTrailingSeparators(installFolder)));
        if (!above.empty())
            folders.push_back(withoutTrailingSeparators(above) + L'\\' + leafName(installFolder));
    }
    addBelowKnownFolder(CSIDL_COMMON_APPDATA, folders);
    addBelowKnownFolder(CSIDL_LOCAL_APPDATA, folders);
    std::wstring roaming;
    if (getShellFolderPath(CSIDL_APPDATA, roaming)) {
        const std::wstring resolved = canonicalFolderPath(roaming);
        if (!resolved.empty())
            folders.push_back(resolved + L"\\Tavrel");
    }
    return folders;
}

bool isClientCacheFolder(TreeWalk& walk, const std::vector<std::wstring>& clientFolders)
{
    // Judged where the opened folder is, not where its name pointed when it was written.
    const std::wstring finalPath = walk.rootFinalPath();
    if (finalPath.empty() || isProtectedFolder(finalPath))
        return false;
    for (const std::wstring& folder : clientFolders) {
        if (isAtOrBelowFolder(finalPath, folder))
            return true;
    }
    return _wcsicmp(leafName(finalPath).c_str(), L"cache") == 0 && holdsChecksumFile(walk);
}

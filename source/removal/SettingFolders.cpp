#include "removal/SettingFolders.h"

#include "base/PathText.h"
#include "base/UniqueHandle.h"
#include "removal/ClientFolderTable.h"
#include "removal/ProtectedFolders.h"
#include "utilities/PathUtils.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>

#include <algorithm>
#include <map>

namespace {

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

bool isStrictlyBelow(const std::wstring& path, const std::wstring& folder)
{
    return isAtOrBelowFolder(path, folder) && !isAtOrBelowFolder(folder, path);
}

// Every folder a row of the table sweeps, where its known folder really is (the names below it as
// written, since a link there is someone else's doing), with the row it comes from. A user's known
// folder counts only where it really lies in accountProfile.
std::vector<ClientRowFolder> sweptRowFolders(const std::wstring& accountProfile)
{
    std::vector<ClientRowFolder> folders;
    std::map<int, std::wstring> known;
    for (const DataFolderRow& row : kDataFolders) {
        if (row.base == kBaseFromSetting || row.action != DataFolderAction::DeleteTree)
            continue;
        const auto found = known.find(row.base);
        const std::wstring base =
            found != known.end() ? found->second : (known[row.base] = knownFolderFinalPath(row.base));
        if (base.empty() ||
            (isPerUserBase(row.base) && (accountProfile.empty() || !isAtOrBelowFolder(base, accountProfile))))
            continue;
        folders.push_back({base + row.appended, &row});
    }
    return folders;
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
    // Only the outermost: a row's folder inside another row's (the user's "Tavrel\Cloud Saves" inside
    // "Tavrel") is the client's through that one.
    const std::vector<ClientRowFolder> swept = sweptRowFolders(accountProfile);
    for (const ClientRowFolder& folder : swept) {
        const bool inner = std::any_of(swept.begin(), swept.end(), [&folder](const ClientRowFolder& other) {
            return isStrictlyBelow(folder.path, other.path);
        });
        if (!inner)
            folders.push_back(folder.path);
    }
    return folders;
}

std::vector<ClientRowFolder> clientKeepingFolders(const std::wstring& accountProfile)
{
    std::vector<ClientRowFolder> keeping = sweptRowFolders(accountProfile);
    keeping.erase(std::remove_if(keeping.begin(), keeping.end(),
                                 [](const ClientRowFolder& folder) {
                                     return !folder.row->keepSuffixes[0] && !folder.row->keepFolders[0];
                                 }),
                  keeping.end());
    return keeping;
}

bool isKeptByClientRows(const std::wstring& finalPath, const std::vector<ClientRowFolder>& keeping)
{
    // The row whose folder holds the file most closely decides, as the rows' own sweeps do.
    const ClientRowFolder* holder = nullptr;
    for (const ClientRowFolder& folder : keeping) {
        if (isStrictlyBelow(finalPath, folder.path) &&
            (!holder || withoutLongPathPrefix(folder.path).size() > withoutLongPathPrefix(holder->path).size()))
            holder = &folder;
    }
    if (!holder)
        return false;
    for (const wchar_t* suffix : holder->row->keepSuffixes) {
        if (suffix && endsWith(finalPath, suffix))
            return true;
    }
    // A folder of a kept name anywhere below the row's folder keeps everything in it.
    const std::wstring below = withoutLongPathPrefix(finalPath).substr(withoutLongPathPrefix(holder->path).size());
    for (const wchar_t* name : holder->row->keepFolders) {
        if (!name)
            continue;
        for (std::size_t start = 0; start < below.size();) {
            std::size_t end = below.find(L'\\', start + 1);
            if (end == std::wstring::npos)
                break;  // the last name is the file's own
            if (samePathText(below.substr(start + 1, end - start - 1), name))
                return true;
            start = end;
        }
    }
    return false;
}

bool isClientCacheFolder(const std::wstring& finalPath, const std::vector<std::wstring>& clientFolders)
{
    if (finalPath.empty() || isProtectedFolder(finalPath))
        return false;
    for (const std::wstring& folder : clientFolders) {
        if (isStrictlyBelow(finalPath, folder))
            return true;
    }
    return false;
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

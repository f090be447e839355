// The steps that remove files, folders, shortcuts and the Start-menu pin. Every step runs twice: the
// counting pass only reads (looks up folders, reads settings, lists) and counts, the real pass acts
// and reports, each item through the counted progress below the steps.
#include "engine/UninstallController.h"

#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/DirectoryListing.h"
#include "removal/FileDeletion.h"
#include "removal/ProtectedFolders.h"
#include "removal/TreeWalk.h"
#include "utilities/PathUtils.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>

namespace {

constexpr DWORD kSimulatedUnpinMs = 1000;

using KeepList = std::vector<std::wstring>;

// The client's libraries in the install folder, removed one by one before the folder itself.
constexpr const wchar_t* kClientLibraries[] = {
    L"\\KVCore.dll", L"\\EngineCmdGateClient.dll", L"\\CmdGateClient.dll", L"\\QtCore4.dll", L"\\KVDM.exe",
};

// Folders that may be removed on the way up from a removed folder, as long as each is empty.
constexpr const wchar_t* kEmptyParentNames[] = {L"KVDM", L"KV Core", L"cache", L"Brannoc Studios", L"Tavrel"};

enum class DataFolderAction { RemoveIfEmpty, DeleteTree };

// A base of 0 stands for the client's own "base_install_dir" setting.
constexpr int kBaseFromSetting = 0;

struct DataFolderRow {
    int base;  // CSIDL number
    const wchar_t* appended;
    DataFolderAction action;
    const wchar_t* keepSuffixes[2];  // unused places stay null
    const wchar_t* keepFolders[2];
};

// In order. Rows 13 to 15 keep downloaded game content: the sweep of the common "Tavrel" folder spares
// what the two rows before it kept.
constexpr DataFolderRow kDataFolders[] = {
    {CSIDL_PROGRAM_FILES, L"\\Tavrel Games", DataFolderAction::RemoveIfEmpty, {}, {}},
    {kBaseFromSetting, L"", DataFolderAction::RemoveIfEmpty, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios\\KVDM", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios\\KV Core", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios\\Web Cache", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios\\KVDMUI", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios", DataFolderAction::RemoveIfEmpty, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Tavrel", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Brannoc Studios\\KV Core", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Brannoc Studios\\KVDM", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Brannoc Studios\\KVDMUI", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Brannoc Studios", DataFolderAction::RemoveIfEmpty, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Tavrel\\LocalContent", DataFolderAction::DeleteTree, {L"map.crc", L".dat"}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Tavrel\\DownloadCache", DataFolderAction::DeleteTree, {L".file_crcs"}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Tavrel", DataFolderAction::DeleteTree, {}, {L"LocalContent", L"DownloadCache"}},
    {CSIDL_COMMON_APPDATA, L"\\TavrelThinSetupInternal", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\TavrelWebHelperService", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\Conversation Logs", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\CatalogCache", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\Cloud Saves", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\CommonTitles", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\ConsolidatedCache", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\QuorraCache", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\Widget Updates", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel", DataFolderAction::DeleteTree, {}, {}},
};

// The two reader pages the client leaves in its logs folder; with nothing else there, the folder goes.
constexpr const wchar_t* kLogReaderFiles[] = {L"logReader.html", L"KVLogReader.html"};

// The Start-menu pin object; the SDK headers of some compilers lack its class id.
constexpr CLSID kStartMenuPinClass = {0xa2a9545d, 0xa0c2, 0x42b4, {0x97, 0x08, 0xa0, 0xb2, 0xba, 0xdd, 0x77, 0xc8}};

KeepList toKeepList(const wchar_t* const (&items)[2])
{
    KeepList list;
    for (const wchar_t* item : items) {
        if (item)
            list.emplace_back(item);
    }
    return list;
}

template <std::size_t N>
bool isOneOf(const std::wstring& name, const wchar_t* const (&names)[N])
{
    for (const wchar_t* candidate : names) {
        if (_wcsicmp(name.c_str(), candidate) == 0)
            return true;
    }
    return false;
}

// A folder named by a client setting is swept only when it is none of the system's own folders. The
// refusal is logged once, in the real pass.
bool isSafeSettingFolder(const char* function, const std::wstring& folder, bool countingPass)
{
    if (!isProtectedFolder(folder))
        return true;
    if (!countingPass)
        LOG_WARNING(function) << L"Refusing to remove protected folder named by a client setting: " << folder;
    return false;
}

}  // namespace

void UninstallController::unpinFromStartMenu()
{
    if (!installFolderIsUsable())
        return;
    const std::wstring path = install_.installFolder + L"\\Tavrel.exe";
    PIDLIST_ABSOLUTE itemList = nullptr;
    if (FAILED(::SHParseDisplayName(path.c_str(), nullptr, &itemList, SFGAO_FILESYSTEM, nullptr)))
        return;
    UniqueComPointer<IShellItem> item;
    const HRESULT made = ::SHCreateShellItem(nullptr, nullptr, itemList, item.put());
    ::ILFree(itemList);
    if (FAILED(made))
        return;
    UniqueComPointer<IStartMenuPinnedList> pins;
    if (FAILED(::CoCreateInstance(kStartMenuPinClass, nullptr, CLSCTX_ALL, IID_IStartMenuPinnedList,
                                  reinterpret_cast<void**>(pins.put()))))
        return;

    std::wstring name;
    PWSTR displayName = nullptr;
    if (SUCCEEDED(item.get()->GetDisplayName(SIGDN_NORMALDISPLAY, &displayName))) {
        name = displayName;
        ::CoTaskMemFree(displayName);
    }
    reportProgress(translate(L"Delete"), name);
    if (countingPass_)
        return;
    if (options_.simulate)
        ::Sleep(kSimulatedUnpinMs);
    else
        pins.get()->RemoveFromList(item.get());
}

void UninstallController::deleteClientLibraries()
{
    if (!installFolderIsUsable())
        return;
    for (const wchar_t* library : kClientLibraries)
        deleteFileProgress(install_.installFolder + library);
}

void UninstallController::removeCacheFolder()
{
    const std::wstring cache = install_.readClientSetting(L"KVCoreSession", L"full_base_cache_dir");
    if (cache.size() <= 3 || !::PathFileExistsW(cache.c_str()))
        return;
    if (!isSafeSettingFolder("UninstallController::removeCacheFolder", cache, countingPass_))
        return;
    clearCacheFiles(cache);
    removeFolderProgress(cache);
    removeEmptyParents(parentPath(cache));
}

// The cache is swept through the handles of a tree walk: a sub-folder or file swapped for a link while
// the sweep runs is left alone, and a link met in the cache is never followed.
void UninstallController::clearCacheFiles(const std::wstring& folder)
{
    TreeWalk walk(folder);
    const TreeWalk::Root root = walk.openRoot();
    if (root == TreeWalk::Root::Link && !countingPass_)
        LOG_WARNING("UninstallController::clearCacheFiles") << L"Not following link: " << folder;
    if (root != TreeWalk::Root::Folder)
        return;
    walk.walk([this, &walk](const WalkEntry& entry) {
        if (entry.isLink()) {
            // A link inside the cache leads out of it: what it points at is not the client's.
            if (!countingPass_) {
                const std::wstring path = walk.fullPath(entry.relative);
                LOG_WARNING("UninstallController::clearCacheFiles")
                    << L"Not following link: " << (entry.isFolder() ? path.substr(0, path.size() - 1) : path);
            }
            return false;
        }
        if (!entry.isFolder() && entry.entry.name.find(L".file_crcs") == std::wstring::npos)
            deleteFileProgress(FileTarget(entry.folder.handle.get(), entry.entry.name, walk.fullPath(entry.relative),
                                          entry.entry.identity.id, entry.folder.pinned));
        return true;
    });
}

void UninstallController::removeEmptyParents(std::wstring folder)
{
    while (!folder.empty() && folder != L".") {
        if (!isOneOf(leafName(folder), kEmptyParentNames))
            return;
        if (!removeFolderProgress(folder))
            return;
        folder = parentPath(folder);
    }
}

void UninstallController::removeDataFolders()
{
    for (const DataFolderRow& row : kDataFolders) {
        std::wstring path;
        if (row.base == kBaseFromSetting) {
            path = install_.readClientSetting(L"KVCore", L"base_install_dir");
            if (path.empty() || !isSafeSettingFolder("UninstallController::removeDataFolders", path, countingPass_))
                continue;
        } else if (!getShellFolderPath(row.base, path)) {
            continue;
        }
        path += row.appended;
        if (row.action == DataFolderAction::RemoveIfEmpty)
            removeFolderProgress(path);
        else
            deletePathProgress(path, toKeepList(row.keepSuffixes), toKeepList(row.keepFolders));
    }
}

void UninstallController::removeLogs()
{
    std::wstring commonData;
    if (!getShellFolderPath(CSIDL_COMMON_APPDATA, commonData))
        return;
    const std::wstring logs = commonData + L"\\Brannoc Studios\\KV Core\\logs";

    const std::wstring logId = install_.readClientSetting(L"KVCore", L"LogId");
    // The id becomes part of a search pattern: one with a path or a drive in it would reach elsewhere.
    if (logId.find_first_of(L"\\/:") != std::wstring::npos) {
        if (!countingPass_)
            LOG_WARNING("UninstallController::removeLogs") << L"Ignoring log id with a path in it: " << logId;
    } else if (!logId.empty()) {
        for (DirectoryListing listing(logs, logId + L"*.html"); listing.valid();) {
            listing.advance();
            if (!listing.currentIsFolder())
                deleteFileProgress(listing.currentPath());
        }
    }

    for (DirectoryListing listing(logs, L"*.*"); listing.valid();) {
        listing.advance();
        if (!isOneOf(listing.currentName(), kLogReaderFiles))
            return;
    }
    deletePathProgress(logs, {}, {});
    const std::wstring core = parentPath(logs);
    removeFolderProgress(core);
    removeFolderProgress(parentPath(core));
}

void UninstallController::removePreferencesFile()
{
    if (install_.preferencesFile.empty())
        return;
    deleteFileProgress(install_.preferencesFile);
    removeEmptyParents(parentPath(install_.preferencesFile));
}

void UninstallController::removeInstallFolder()
{
    if (!installFolderIsUsable())
        return;
    const std::wstring& folder = install_.installFolder;
    if (endsWith(folder, L"\\Tavrel")) {
        if (!countingPass_)
            LOG_EVENT("UninstallController::performUninstallSteps") << L"Remove Tavrel folder.";
        deletePathProgress(folder, {}, {});
    } else if (!countingPass_) {
        LOG_WARNING("UninstallController::performUninstallSteps") << L"Unsafe to remove folder: " << folder;
    }
}

void UninstallController::removeStartMenuFolder()
{
    std::wstring startMenu;
    if (getShellFolderPath(CSIDL_COMMON_STARTMENU, startMenu))
        deletePathProgress(startMenu + L"\\Programs\\Tavrel", {}, {});
}

void UninstallController::removeDesktopShortcut()
{
    std::wstring desktop;
    if (getShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY, desktop))
        deleteFileProgress(desktop + L"\\Tavrel.lnk");
}

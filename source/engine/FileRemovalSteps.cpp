// The steps that remove files, folders, shortcuts and the Start-menu pin. Every step runs twice: the
// counting pass only reads (looks up folders, reads settings, lists) and counts, the real pass acts
// and reports, each item through the counted progress below the steps.
#include "engine/UninstallController.h"

#include "base/PathText.h"
#include "base/ShownText.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/ClientFolderTable.h"
#include "removal/DirectoryTree.h"
#include "removal/FileDeletion.h"
#include "removal/ProtectedFolders.h"
#include "removal/SettingFolders.h"
#include "removal/TreeWalk.h"
#include "utilities/PathUtils.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>
#include <shlwapi.h>


namespace {

constexpr DWORD kSimulatedUnpinMs = 1000;

using KeepList = std::vector<std::wstring>;

// The client's libraries in the install folder, removed one by one before the folder itself.
constexpr const wchar_t* kClientLibraries[] = {
    L"\\KVCore.dll", L"\\EngineCmdGateClient.dll", L"\\CmdGateClient.dll", L"\\QtCore4.dll", L"\\KVDM.exe",
};

// Folders that may be removed on the way up from a removed folder, as long as each is empty.
constexpr const wchar_t* kEmptyParentNames[] = {L"KVDM", L"KV Core", L"cache", L"Brannoc Studios", L"Tavrel"};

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
        if (samePathText(name, candidate))
            return true;
    }
    return false;
}

// The cache as a tree's root whose base is the first folder above it that is not one of the names the
// empty folders above the cache may have: those folders are then opened from the base, never through a
// link, and removed through the same handles once the cache is gone.
TreeRoot cacheRoot(const std::wstring& cache)
{
    std::wstring base = parentPath(withoutTrailingSeparators(cache));
    while (namesOneFolder(base) && isOneOf(leafName(base), kEmptyParentNames))
        base = parentPath(base);
    const std::wstring whole = withoutTrailingSeparators(cache);
    if (!namesOneFolder(whole) || base.empty() || whole.size() <= base.size() + 1)
        return TreeRoot(cache);
    return TreeRoot(base, whole.substr(withoutTrailingSeparators(base).size() + 1));
}

}  // namespace

void UninstallController::unpinFromStartMenu()
{
    if (!installFolder_.mayUse(countingPass_))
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
    if (!installFolder_.mayUse(countingPass_))
        return;
    // Deleted in the folder whose removal began: a link above it re-pointed meanwhile leaves them.
    TreeRoot folder(install_.installFolder);
    folder.expected = installFolder_.place();
    // Through an install folder that is a link they stay with the rest of the client's files, which the
    // install folder's own step counts as one item.
    std::wstring target;
    const bool throughLink = !countingPass_ && !options_.simulate && installFolder_.isLink(target);
    for (const wchar_t* library : kClientLibraries) {
        // Passed over, a library is still an item of the progress, but no deletion is logged for it.
        if (throughLink)
            reportProgress(translate(L"Delete"), install_.installFolder + library);
        else if (fileItemToDelete(install_.installFolder + library))
            deleteNamedFile(FileTarget(folder, library + 1));
    }
}

void UninstallController::refuseSettingFolder(const char* function, const std::wstring& folder)
{
    if (countingPass_)
        return;
    LOG_WARNING(function) << L"Refusing to remove protected folder named by a client setting: " << shownText(folder);
    // Inside an install folder passed over, it stays with the client's files, counted once already.
    if (!tally_.clientFilesLeftIn.empty() && isAtOrBelow(folder, install_.installFolder))
        return;
    leaveItem(function, L"a folder a client setting names outside the client's folders", folder);
}

void UninstallController::leaveItem(const char* function, const wchar_t* reason, const std::wstring& path)
{
    if (countingPass_)
        return;
    // A simulated run names what would stay, and counts nothing.
    RemovalTally simulated;
    leaveInPlace(function, reason, path, options_.simulate ? simulated : tally_);
}

// The cache is swept, and removed with the empty folders above it, only where the folder opened lies
// below one of the client's own folders, and never of what their rows keep; its name or content proves
// nothing (SettingFolders.h). A cache that stays for any reason is named and counted.
// Everything is done through the walk's handles, so nothing is looked up by its path again.
void UninstallController::removeCacheFolder()
{
    const char* const function = "UninstallController::removeCacheFolder";
    const std::wstring cache = install_.readClientSetting(L"KVCoreSession", L"full_base_cache_dir");
    if (cache.size() <= 3)
        return;
    // A cache left where it is, refused, is named on the finished page when it is a path a person can
    // look up; other text is no place to send anyone.
    const auto refuse = [this, function, &cache] {
        refuseSettingFolder(function, cache);
        if (!countingPass_ && !options_.simulate && isFullyQualifiedLocalPath(cache))
            tally_.cacheLeftFolder = shownText(cache);
    };
    // A network path is refused before anything touches it: even asking whether it exists would make the
    // elevated program sign in to another host.
    if (!isFullyQualifiedLocalPath(cache))
        return refuse();
    TreeWalk walk(cacheRoot(cache), !countingPass_);
    switch (walk.openRoot()) {
    case TreeWalk::Root::Folder:
        break;
    case TreeWalk::Root::Link:
        return leaveItem(function, L"a cache that is a link", cache);
    case TreeWalk::Root::LinkOnTheWay:
        return leaveItem(function, L"a cache behind a link", cache);  // after the walk's Warning
    case TreeWalk::Root::Changed:
        return leaveItem(function, L"a cache changed while being opened", cache);
    case TreeWalk::Root::Unopened:
        return leaveItem(function, L"a cache that could not be opened", cache);
    case TreeWalk::Root::Refused:   // not one folder ("." or ".." in it, a drive's root)
    case TreeWalk::Root::NotFolder:
        return refuse();
    case TreeWalk::Root::Missing:
        return;
    }
    if (!isClientCacheFolder(walk.rootFinalPath(), installFolder_.clientFolders())) {
        // One of the client's own folders itself is its row's to remove, with what that row keeps.
        if (isClientSettingFolder(walk.rootFinalPath(), installFolder_.clientFolders())) {
            if (!countingPass_)
                LOG_EVENT(function) << L"Leaving the cache a client setting names to its own folder's step: "
                                    << shownText(cache);
            return;
        }
        return refuse();
    }
    clearCacheFiles(walk);
    if (removeFolderProgress(walk))
        removeEmptyParents(walk);
}

// The cache is swept through the handles of a tree walk: a sub-folder or file swapped for a link while
// the sweep runs is left alone, and a link met in the cache is never followed.
void UninstallController::clearCacheFiles(TreeWalk& walk)
{
    // A cache inside the client's folders spares what their rows keep (the downloaded game content),
    // judged where each file really is.
    const std::vector<ClientRowFolder> keeping = clientKeepingFolders(installFolder_.accountProfile());
    const std::wstring finalRoot = withoutTrailingSeparators(walk.rootFinalPath()) + L'\\';
    walk.walk([this, &walk, &keeping, &finalRoot](const WalkEntry& entry) {
        if (entry.isLink()) {
            // A link inside the cache leads out of it: what it points at is not the client's. The link
            // stays, and the cache with it.
            const std::wstring path = walk.fullPath(entry.relative);
            leaveItem("UninstallController::clearCacheFiles", L"a link in the cache that is not followed",
                      entry.isFolder() ? path.substr(0, path.size() - 1) : path);
            return false;
        }
        if (entry.isFolder())
            return true;
        // The checksums, and what the client's rows keep, stay for a later installation, unless the user
        // chose to remove the content.
        const bool checksums = entry.entry.name.find(L".file_crcs") != std::wstring::npos;
        const bool content = checksums || isKeptByClientRows(finalRoot + entry.relative, keeping);
        if (content && !removeGameContent_)
            return true;
        if (deleteFileProgress(FileTarget(entry.folder.handle.get(), entry.entry.name, walk.fullPath(entry.relative),
                                          entry.entry.identity.id, entry.folder.pinned)) &&
            !countingPass_ && !options_.simulate) {
            tally_.removedBytes += entry.entry.size;
            if (content)
                tally_.removedContentBytes += entry.entry.size;
        }
        return true;
    });
}

// The folders above the removed cache on the way from the walk's base, each removed through the handle
// of the one above it while it is empty; the first that stays ends the walk up.
void UninstallController::removeEmptyParents(TreeWalk& walk)
{
    for (std::size_t index = walk.way().size(); index-- > 1;) {
        if (folderItemToRemove(walk.wayPath(index)) && !removeWayFolder(walk, index))
            return;
    }
}

void UninstallController::removeDataFolders()
{
    const unsigned long long keptBefore = tally_.keptContentBytes;
    for (const DataFolderRow& row : kDataFolders) {
        std::wstring path;
        if (row.base == kBaseFromSetting) {
            path = install_.readClientSetting(L"KVCore", L"base_install_dir");
            if (!path.empty())
                removeBaseInstallFolder(path);
            continue;
        }
        if (!getShellFolderPath(row.base, path))
            continue;
        // Below a known folder every name is opened relative to the one before, never through a link:
        // a link on the way (ProgramData's "Brannoc Studios" made a junction to another account's
        // folder, say) leaves the row alone. The user's own known folders, which the user's programs
        // can point anywhere, are used only where they really lie in the account's own profile.
        TreeRoot root(path, row.appended + 1);
        if (isPerUserBase(row.base))
            root.confinedTo = installFolder_.accountProfile();
        if (row.action == DataFolderAction::RemoveIfEmpty)
            removeFolderProgress(root);
        else
            deletePathProgress(root, toKeepList(row.keepSuffixes), toKeepList(row.keepFolders));
    }
    reportGameContent(keptBefore);
}

// The rows that keep downloaded game content, walked only reading, as their removal would walk them.
unsigned long long UninstallController::measureKeptRows(bool& complete)
{
    complete = true;
    unsigned long long bytes = 0;
    for (const DataFolderRow& row : kDataFolders) {
        const KeepList suffixes = toKeepList(row.keepSuffixes);
        const KeepList folders = toKeepList(row.keepFolders);
        std::wstring path;
        if ((suffixes.empty() && folders.empty()) || !getShellFolderPath(row.base, path))
            continue;
        bool rowComplete = true;
        bytes += measureKeptFiles(TreeRoot(path, row.appended + 1), suffixes, folders, measuringGivesWay(), rowComplete);
        if (!rowComplete) {
            complete = false;
            break;
        }
    }
    return bytes;
}

// The base folder the client installs into is removed only when it is empty, opened from the folder
// above it and never through a link at its name, and only where that opened folder is the pinned
// install folder's parent or lies at or below one of the client's own folders.
void UninstallController::removeBaseInstallFolder(const std::wstring& folder)
{
    const char* const function = "UninstallController::removeBaseInstallFolder";
    if (!isFullyQualifiedLocalPath(folder))
        return refuseSettingFolder(function, folder);
    TreeWalk walk(folder, !countingPass_);
    switch (walk.openRoot()) {
    case TreeWalk::Root::Folder:
        break;
    case TreeWalk::Root::Link:
    case TreeWalk::Root::NotFolder:
    case TreeWalk::Root::Refused:
        return refuseSettingFolder(function, folder);
    default:
        return;  // missing, or left alone with the walk's Warning
    }
    if (!isClientBaseFolder(walk.rootFinalPath(), installFolder_.place(), installFolder_.clientFolders()))
        return refuseSettingFolder(function, folder);
    removeFolderProgress(walk);
}

void UninstallController::removeLogs()
{
    std::wstring commonData;
    if (!getShellFolderPath(CSIDL_COMMON_APPDATA, commonData))
        return;
    const TreeRoot logs(commonData, L"Brannoc Studios\\KV Core\\logs");

    const std::wstring logId = install_.readClientSetting(L"KVCore", L"LogId");
    const bool usableLogId = !logId.empty() && isPlainNamePart(logId);
    if (!logId.empty() && !usableLogId && !countingPass_)
        LOG_WARNING("UninstallController::removeLogs") << L"Ignoring log id with a path or a wildcard in it: " << logId;

    if (!deleteLogPages(logs, usableLogId ? logId : std::wstring()))
        return;
    deletePathProgress(logs, {}, {});
    removeFolderProgress(TreeRoot(commonData, L"Brannoc Studios\\KV Core"));
    removeFolderProgress(TreeRoot(commonData, L"Brannoc Studios"));
}

// Deletes the pages whose names begin with the log id and end in ".html" (none for an empty id), then
// tells whether the folder holds nothing but the reader pages, so that it may go. The folder is opened
// like the rows' folders and listed through its handle: a link there, or on the way to it, is never
// listed; a missing folder holds nothing.
bool UninstallController::deleteLogPages(const TreeRoot& logs, const std::wstring& logId)
{
    TreeWalk walk(logs, !countingPass_);
    if (walk.openRoot() != TreeWalk::Root::Folder)
        return true;
    const WalkedFolder& logsFolder = walk.folders().front();
    const HANDLE folder = logsFolder.handle.get();
    const std::wstring logsPath = logs.path();
    std::vector<FolderEntry> entries;
    if (!logId.empty() && readFolderEntries(folder, entries)) {
        for (const FolderEntry& entry : entries) {
            if (!(entry.identity.attributes & FILE_ATTRIBUTE_DIRECTORY) && startsWithPathText(entry.name, logId) &&
                endsWithPathText(entry.name, L".html"))
                deleteFileProgress(FileTarget(folder, entry.name, logsPath + L'\\' + entry.name, entry.identity.id,
                                              logsFolder.pinned));
        }
    }
    entries.clear();
    readFolderEntries(folder, entries);
    for (const FolderEntry& entry : entries) {
        if (!isOneOf(entry.name, kLogReaderFiles))
            return false;
    }
    return true;
}

void UninstallController::removePreferencesFile()
{
    if (!install_.refusedServerId.empty() && !countingPass_)
        LOG_WARNING("UninstallController::removePreferencesFile")
            << L"Ignoring shared server id with a path or a wildcard in it: " << install_.refusedServerId;
    const std::wstring& file = install_.preferencesFile;
    if (file.empty())
        return;
    // The file lies in the maker's folder below the common application data, the only place the lookup
    // names it: every folder on the way is opened without following a link, as the rows there are.
    const wchar_t* const prefsBelow = L"Brannoc Studios\\KV Core\\prefs";
    std::wstring commonData;
    if (getShellFolderPath(CSIDL_COMMON_APPDATA, commonData) &&
        samePathText(TreeRoot(commonData, prefsBelow).path(), parentPath(file))) {
        // Reported first: the folder is opened only in the real pass, which alone may say what it met.
        if (fileItemToDelete(file))
            deleteNamedFile(FileTarget(TreeRoot(commonData, prefsBelow), leafName(file)));
    }
}

void UninstallController::removeInstallFolder()
{
    if (!installFolder_.mayUse(countingPass_))
        return;
    const std::wstring& folder = install_.installFolder;
    if (endsWith(folder, L"\\Tavrel")) {
        if (!countingPass_)
            LOG_EVENT("UninstallController::removeInstallFolder") << L"Remove Tavrel folder.";
        // Only the folder whose removal began goes: a link above it re-pointed meanwhile leaves it.
        TreeRoot root(folder);
        root.expected = installFolder_.place();
        // A link is removed itself: the client's files stay where it leads, which is read before it goes.
        std::wstring target;
        const bool link = !countingPass_ && !options_.simulate && installFolder_.isLink(target);
        deletePathProgress(root, {}, {});
        if (link && !target.empty())
            installFolder_.leaveClientFiles(countingPass_, L"the client's files where the install folder's link leads",
                                            target);
        else if (link)
            installFolder_.leaveClientFiles(countingPass_, L"the client's files behind the install folder's link",
                                            folder);
    } else if (!countingPass_) {
        LOG_WARNING("UninstallController::removeInstallFolder") << L"Unsafe to remove folder: " << folder;
        installFolder_.leaveClientFiles(countingPass_, L"the client's files in an install folder passed over", folder);
    }
}

void UninstallController::removeStartMenuFolder()
{
    std::wstring startMenu;
    if (getShellFolderPath(CSIDL_COMMON_STARTMENU, startMenu))
        deletePathProgress(TreeRoot(startMenu, L"Programs\\Tavrel"), {}, {});
}

void UninstallController::removeDesktopShortcut()
{
    std::wstring desktop;
    if (getShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY, desktop))
        deleteFileProgress(desktop + L"\\Tavrel.lnk");
}

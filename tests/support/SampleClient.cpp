/*
 * Builds a sample installation of a client across the sandbox root, the machine's shell folders
 * and the registry, removes it again, and lists what is there so a test can compare the state
 * before and after a removal. The constructor and destructor clear every trace when the lifetime
 * is CleanUp. install writes the client's files and values and records in kept_ the paths that are
 * expected to survive removal. addNeighbours writes another product into the same parent folders
 * and shared keys. inventory turns everything into comparable lines, afterRemoval builds the
 * expected set from a before-set, and inventoryDifference reports how two sets differ.
 */
#include "SampleClient.h"

#include "TestSupport.h"

#include <shlobj.h>

#include <cwchar>

namespace testing_support {

namespace {

// Each value's name here is a full executable path with empty data; it is always written, read and
// deleted in the 64-bit registry view.
constexpr const wchar_t* kExemptionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Parental Controls\\HTTPExemptions";
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Both product keys are deleted by removeEverything and appear in the inventory under the
// installer's Products key.
constexpr const wchar_t* kOtherProductKey = L"Software\\Classes\\Installer\\Products\\0A1B2C3D4E5F60718293A4B5C6D7E8F9";
constexpr const wchar_t* kProductKey = L"Software\\Classes\\Installer\\Products\\4F2A7C91B06D3E58A1C4F7093B6E2D85";

// One registry subtree to list: rootName starts every line for it, and view is OR'ed into the
// access mask, so only the HKLM64 entry reads the 64-bit view while the others use the default
// one.
struct KeyPlace {
    HKEY root;
    const wchar_t* rootName;
    const wchar_t* path;
    REGSAM view;
};

// The keys the client writes to, and those its neighbours share; each listed with all below it.
const KeyPlace kInventoryKeys[] = {
    {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Brannoc Studios", 0},
    {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Tavrel", 0},
    {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0},
    {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Classes\\Installer\\Products", 0},
    {HKEY_LOCAL_MACHINE, L"HKLM64", kExemptionsKey, KEY_WOW64_64KEY},
    {HKEY_CURRENT_USER, L"HKCU", L"Software\\Tavrel", 0},
    {HKEY_CURRENT_USER, L"HKCU", kRunKey, 0},
    {HKEY_CLASSES_ROOT, L"HKCR", L"Applications", 0},
    {HKEY_CLASSES_ROOT, L"HKCR", L"velmo", 0},
    {HKEY_CLASSES_ROOT, L"HKCR", L"kvdm", 0},
    {HKEY_CLASSES_ROOT, L"HKCR", L"kvlink", 0},
    {HKEY_CLASSES_ROOT, L"HKCR", L"tavrel", 0},
    {HKEY_CLASSES_ROOT, L"HKCR", L"tavrel2", 0},
    {HKEY_CLASSES_ROOT, L"HKCR", L"othergame", 0},
};

// The client's folders in the shell folders; each is listed whole. The temporary folder below local
// application data belongs to every test running meanwhile and is left out.
const int kInventoryShellFolders[] = {CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_APPDATA, CSIDL_PROGRAM_FILES,
                                      CSIDL_COMMON_STARTMENU, CSIDL_COMMON_DESKTOPDIRECTORY};

// Creates the key along with any missing parents and writes a REG_SZ value; an empty name writes
// the key's default value. The size counts the terminating null, so "1" is stored as 4 bytes. If
// the key cannot be created, nothing is written and nothing is reported.
void setValue(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& data, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    ::RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

// Creates every missing level of the path; the result is ignored, so a folder that already exists
// is not treated as an error.
void makeFolders(const std::wstring& path)
{
    ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
}

// Adds one line per entry, with the real prefix replaced by shown and a trailing backslash on
// folders. For example, C:\X holding sub\a.txt, shown as "<sandbox>", gives "<sandbox>\sub\" and
// "<sandbox>\sub\a.txt". skip is a full path compared without regard to case, and both it and
// everything below it are left out.
void listFolder(const std::wstring& folder, const std::wstring& shown, std::set<std::wstring>& lines,
                const std::wstring& skip)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    // A missing or unreadable folder adds no lines.
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        if (!skip.empty() && _wcsicmp(path.c_str(), skip.c_str()) == 0)
            continue;
        const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        lines.insert(shown + L"\\" + name + (isFolder ? L"\\" : L""));
        // A reparse point is listed as a folder but not entered, so the contents of a link's
        // target are never listed under it.
        if (isFolder && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            listFolder(path, shown + L"\\" + name, lines, skip);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
}

// Adds a line "shown\" for the key itself and "shown [name] = text" for each value; REG_SZ data is
// shown as text and any other type as its number in parentheses. A key that cannot be opened adds
// nothing, not even its own line.
void listKey(HKEY root, const std::wstring& path, const std::wstring& shown, REGSAM view, std::set<std::wstring>& lines)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return;
    lines.insert(shown + L"\\");
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLength = 512;
        // The buffer is zeroed and the size passed is two bytes short, so a string that fills the
        // reported space still ends in a null wide character for the cast below.
        BYTE data[2048] = {};
        DWORD dataSize = sizeof data - 2;
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // A value whose name or data does not fit is skipped, while the index still advances to
        // the next value.
        if (result != ERROR_SUCCESS)
            continue;
        std::wstring text = type == REG_SZ ? reinterpret_cast<const wchar_t*>(data) : L"(" + std::to_wstring(type) + L")";
        lines.insert(shown + L" [" + name + L"] = " + text);
    }
    // Any error, including running out of subkeys, ends the loop. Each subkey is opened again from
    // the root with its full path and the same view.
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLength = 512;
        const LONG result = ::RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS)
            break;
        listKey(root, path + L"\\" + name, shown + L"\\" + name, view, lines);
    }
    ::RegCloseKey(key);
}

}  // namespace

SampleClient::SampleClient(const std::wstring& root, Lifetime lifetime) : root_(root), lifetime_(lifetime)
{
    // Unique per fixture: the preferences file of one test is never another's.
    serverId_ = L"sample-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount());
    // Clearing leftovers from an earlier run here keeps them out of the test's first inventory.
    if (lifetime_ == CleanUp)
        removeEverything();
}

SampleClient::~SampleClient()
{
    if (lifetime_ == CleanUp)
        removeEverything();
}

// Returns an empty string on failure, so callers would then build their paths on an empty base.
std::wstring SampleClient::shellFolder(int csidl)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return std::wstring();
    return buffer;
}

// Creates the parent folders first; the path must contain a backslash to name a parent.
void SampleClient::writeClientFile(const std::wstring& path, const std::string& bytes)
{
    const std::size_t separator = path.find_last_of(L'\\');
    makeFolders(path.substr(0, separator));
    writeFileBytes(path, bytes);
}

// Places another product's files and values beside the client's, in the same shell folders, the
// sandbox's Games folder, the Run key, a protocol key and the exemptions, so a removal test can
// see that only the client's own entries go.
void SampleClient::addNeighbours()
{
    const std::wstring local = shellFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring common = shellFolder(CSIDL_COMMON_APPDATA);
    writeClientFile(local + L"\\Brannoc Studios\\Other Game\\save.dat", "other product");
    writeClientFile(common + L"\\Brannoc Studios\\Other Game\\settings.ini", "other product");
    writeClientFile(shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Other Game.lnk", "other shortcut");
    writeClientFile(shellFolder(CSIDL_COMMON_STARTMENU) + L"\\Programs\\Other Game\\Other Game.lnk", "other");
    writeClientFile(root_ + L"\\Games\\Other Game\\game.exe", "MZ other");
    setValue(HKEY_LOCAL_MACHINE, L"Software\\Brannoc Studios\\Other Game", L"InstallDir", root_ + L"\\Games\\Other Game");
    setValue(HKEY_CURRENT_USER, kRunKey, L"OtherGame", root_ + L"\\Games\\Other Game\\game.exe");
    setValue(HKEY_CLASSES_ROOT, L"othergame\\shell\\open\\command", L"", L"game.exe \"%1\"");
    setValue(HKEY_LOCAL_MACHINE, kExemptionsKey, root_ + L"\\Games\\Other Game\\game.exe", L"", KEY_WOW64_64KEY);
    // Every machine has other products registered with the installer service beside the client's.
    setValue(HKEY_LOCAL_MACHINE, kOtherProductKey, L"ProductName", L"Other Game");
}

void SampleClient::install()
{
    const std::wstring folder = installFolder();
    for (const wchar_t* name : {L"Tavrel.exe", L"KVCore.dll", L"EngineCmdGateClient.dll", L"CmdGateClient.dll",
                                L"QtCore4.dll", L"KVDM.exe", L"data\\world.pak", L"data\\maps\\north.map",
                                L"LegacyKit\\KVCoreServer.exe"})
        writeClientFile(folder + L"\\" + name, "client file");
    makeFolders(baseInstallFolder());
    // The cache entry in the file is cacheSetting_ when one is set and cacheFolder() otherwise;
    // cache files are written below only in the second case.
    writeClientFile(applicationFile(),
                    "[KVCore]\r\nSharedServerId=" + narrow(serverId_) + "\r\nLogId=sample\r\nbase_install_dir=" +
                        narrow(baseInstallFolder()) + "\r\n[KVCoreSession]\r\nfull_base_cache_dir=" +
                        narrow(cacheSetting_.empty() ? cacheFolder() : cacheSetting_) + "\r\n");

    if (cacheSetting_.empty()) {
        const std::wstring cache = cacheFolder();
        writeClientFile(cache + L"\\b.bin", "cached");
        writeClientFile(cache + L"\\sub\\c.bin", "cached");
        writeClientFile(cache + L"\\a.file_crcs", "checksums");
        // The checksums stay, and the cache with them; its emptied folders go with its row.
        kept_.insert(cache + L"\\a.file_crcs");
    }

    // Client data goes into the local, common and roaming application data folders, under both the
    // studio folder and the client's own folder.
    const std::wstring local = shellFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring common = shellFolder(CSIDL_COMMON_APPDATA);
    const std::wstring roaming = shellFolder(CSIDL_APPDATA);
    for (const wchar_t* name : {L"\\Brannoc Studios\\KVDM\\state.db", L"\\Brannoc Studios\\KV Core\\core.db",
                                L"\\Brannoc Studios\\Web Cache\\index.dat", L"\\Brannoc Studios\\KVDMUI\\ui.json",
                                L"\\Tavrel\\settings.json"})
        writeClientFile(local + name, "client data");
    for (const wchar_t* name : {L"\\Brannoc Studios\\KV Core\\core.db", L"\\Brannoc Studios\\KVDM\\dm.db",
                                L"\\Brannoc Studios\\KVDMUI\\ui.db", L"\\Tavrel\\LocalContent\\old.tmp",
                                L"\\Tavrel\\DownloadCache\\part.bin", L"\\Tavrel\\machine.id",
                                L"\\TavrelThinSetupInternal\\setup.log", L"\\TavrelWebHelperService\\helper.log",
                                L"\\Brannoc Studios\\KV Core\\logs\\sample-1.html",
                                L"\\Brannoc Studios\\KV Core\\logs\\logReader.html"})
        writeClientFile(common + name, "client data");
    // Downloaded game content stays for a later installation.
    for (const wchar_t* name : {L"\\Tavrel\\LocalContent\\world.dat", L"\\Tavrel\\LocalContent\\north.map.crc",
                                L"\\Tavrel\\DownloadCache\\pack.file_crcs"}) {
        writeClientFile(common + name, "game content");
        // kept_ holds full paths; keptLines turns them into inventory lines, along with their
        // parent folders.
        kept_.insert(common + name);
    }
    for (const wchar_t* name : {L"\\Tavrel\\Conversation Logs\\chat.txt", L"\\Tavrel\\CatalogCache\\c.bin",
                                L"\\Tavrel\\Cloud Saves\\save1.sav", L"\\Tavrel\\CommonTitles\\t.xml",
                                L"\\Tavrel\\ConsolidatedCache\\x.bin", L"\\Tavrel\\QuorraCache\\q.bin",
                                L"\\Tavrel\\Widget Updates\\w.bin", L"\\Tavrel\\user.cfg"})
        writeClientFile(roaming + name, "client data");
    makeFolders(shellFolder(CSIDL_PROGRAM_FILES) + L"\\Tavrel Games");
    writeClientFile(common + L"\\Brannoc Studios\\KV Core\\prefs\\" + serverId_ + L".ini", "[KVCore]\r\n");
    writeClientFile(shellFolder(CSIDL_COMMON_STARTMENU) + L"\\Programs\\Tavrel\\Tavrel.lnk", "shortcut");
    writeClientFile(shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Tavrel.lnk", "shortcut");

    const std::wstring exe = folder + L"\\Tavrel.exe";
    setValue(HKEY_CLASSES_ROOT, L"Applications\\Tavrel.exe", L"FriendlyAppName", L"Tavrel");
    setValue(HKEY_LOCAL_MACHINE, kProductKey, L"ProductName", L"Tavrel");
    setValue(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel", L"DisplayName",
             L"Tavrel");
    // These values hold the placeholder "1"; in the client's own key, ClientPath alone is set to
    // the executable's path below.
    for (const wchar_t* name : {L"ClientVersion", L"ClientPath", L"ClientAccessDLLPath", L"KVDM6Version", L"KVDM6InstallDir"})
        setValue(HKEY_LOCAL_MACHINE, L"Software\\Brannoc Studios\\KV Core", name, L"1");
    for (const wchar_t* name : {L"ClientVersion", L"ClientPath", L"Launch"})
        setValue(HKEY_LOCAL_MACHINE, L"Software\\Brannoc Studios\\KVDM", name, L"1");
    for (const wchar_t* name : {L"ClientVersion", L"Launch", L"InstallSuccesfull", L"IsBeta", L"AutopatchGlobal",
                                L"Autoupdate", L"TelemOO"})
        setValue(HKEY_LOCAL_MACHINE, L"Software\\Tavrel", name, L"1");
    setValue(HKEY_LOCAL_MACHINE, L"Software\\Tavrel", L"ClientPath", exe);
    for (const wchar_t* name : {L"Launch", L"InstallSuccesfull"})
        setValue(HKEY_CURRENT_USER, L"Software\\Tavrel", name, L"1");
    setValue(HKEY_LOCAL_MACHINE, kExemptionsKey, exe, L"", KEY_WOW64_64KEY);
    // Each protocol's open command runs the executable with its argument quoted.
    for (const wchar_t* protocol : {L"velmo", L"kvdm", L"kvlink", L"tavrel", L"tavrel2"})
        setValue(HKEY_CLASSES_ROOT, std::wstring(protocol) + L"\\shell\\open\\command", L"", exe + L" \"%1\"");
    setValue(HKEY_CURRENT_USER, kRunKey, L"KVDM", exe);
    setValue(HKEY_CURRENT_USER, kRunKey, L"Tavrel", exe);
}

std::wstring SampleClient::cacheFolder() const
{
    return shellFolder(CSIDL_COMMON_APPDATA) + L"\\Tavrel\\DownloadCache";
}

// For example, folder "x" with count 2 writes cache\x\f0.bin and cache\x\f1.bin and returns them
// in that order; with a count of zero or less, only the folder is created.
std::vector<std::wstring> SampleClient::addCacheFiles(const std::wstring& folder, int count)
{
    const std::wstring path = cacheFolder() + L"\\" + folder;
    makeFolders(path);
    std::vector<std::wstring> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(path + L"\\f" + std::to_wstring(i) + L".bin");
        writeFileBytes(files.back(), "cached");
    }
    return files;
}

// Real prefixes become "<sandbox>" or "<csidl N>", so lines stay the same between runs. The shared
// Temp folder is skipped only in the shell folders; the sandbox is listed with no skip.
std::set<std::wstring> SampleClient::inventory() const
{
    std::set<std::wstring> lines;
    listFolder(root_, L"<sandbox>", lines, std::wstring());
    const std::wstring temp = shellFolder(CSIDL_LOCAL_APPDATA) + L"\\Temp";
    for (const int csidl : kInventoryShellFolders)
        listFolder(shellFolder(csidl), L"<csidl " + std::to_wstring(csidl) + L">", lines, temp);
    for (const KeyPlace& place : kInventoryKeys)
        listKey(place.root, place.path, std::wstring(place.rootName) + L"\\" + place.path, place.view, lines);
    return lines;
}

// The expected state is before together with the kept lines and the extra ones. The kept paths
// were written by install, so they and their parent folders are added here.
std::set<std::wstring> SampleClient::afterRemoval(const std::set<std::wstring>& before,
                                                  const std::set<std::wstring>& extra) const
{
    std::set<std::wstring> expected = before;
    const std::set<std::wstring> kept = keptLines();
    expected.insert(kept.begin(), kept.end());
    expected.insert(extra.begin(), extra.end());
    return expected;
}

std::set<std::wstring> SampleClient::keptLines() const
{
    return linesOf(kept_);
}

// For example, with base C:\PD shown as "<csidl N>", C:\PD\T\D\a.bin gives "<csidl N>\T\D\a.bin",
// "<csidl N>\T\" and "<csidl N>\T\D\". The backslash check means a base only holds whole path
// components, so C:\Foo does not hold C:\Foobar\x.
std::set<std::wstring> SampleClient::linesOf(const std::set<std::wstring>& paths) const
{
    // Each kept path is shown below the longest of the inventory's bases that holds it.
    std::vector<std::pair<std::wstring, std::wstring>> bases = {{root_, L"<sandbox>"}};
    for (const int csidl : kInventoryShellFolders)
        bases.emplace_back(shellFolder(csidl), L"<csidl " + std::to_wstring(csidl) + L">");
    std::set<std::wstring> lines;
    for (const std::wstring& path : paths) {
        const std::pair<std::wstring, std::wstring>* best = nullptr;
        for (const auto& base : bases) {
            const bool holds = path.size() > base.first.size() && path[base.first.size()] == L'\\' &&
                               _wcsnicmp(path.c_str(), base.first.c_str(), base.first.size()) == 0;
            if (holds && (!best || base.first.size() > best->first.size()))
                best = &base;
        }
        // A path that lies under none of the bases produces no line.
        if (!best)
            continue;
        const std::wstring rest = path.substr(best->first.size());  // "\a\b\file"
        lines.insert(best->second + rest);
        // The search starts at 1 to pass over the leading backslash, and each further separator
        // adds the line of one parent folder, with its trailing backslash.
        for (std::size_t separator = rest.find(L'\\', 1); separator != std::wstring::npos;
             separator = rest.find(L'\\', separator + 1))
            lines.insert(best->second + rest.substr(0, separator) + L"\\");
    }
    return lines;
}

// Removes the folders, shortcuts, keys and values of both the client and its neighbour. All
// results are ignored, so missing items are no error and the call can be repeated.
void SampleClient::removeEverything()
{
    const std::wstring local = shellFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring common = shellFolder(CSIDL_COMMON_APPDATA);
    const std::wstring roaming = shellFolder(CSIDL_APPDATA);
    for (const std::wstring& folder :
         {local + L"\\Brannoc Studios", local + L"\\Tavrel", common + L"\\Brannoc Studios", common + L"\\Tavrel",
          common + L"\\TavrelThinSetupInternal", common + L"\\TavrelWebHelperService", roaming + L"\\Tavrel",
          shellFolder(CSIDL_PROGRAM_FILES) + L"\\Tavrel Games",
          shellFolder(CSIDL_COMMON_STARTMENU) + L"\\Programs\\Tavrel",
          shellFolder(CSIDL_COMMON_STARTMENU) + L"\\Programs\\Other Game", root_ + L"\\Games"})
        removeTree(folder);
    for (const wchar_t* name : {L"\\Tavrel.lnk", L"\\Other Game.lnk"})
        ::DeleteFileW((shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + name).c_str());
    // Whole keys are deleted only where the client or neighbour owns them; from the shared Run and
    // exemptions keys, only the named values are deleted.
    for (const wchar_t* path : {L"Software\\Brannoc Studios", L"Software\\Tavrel",
                                L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel", kProductKey, kOtherProductKey})
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tavrel");
    for (const wchar_t* path : {L"Applications\\Tavrel.exe", L"velmo", L"kvdm", L"kvlink", L"tavrel", L"tavrel2",
                                L"othergame"})
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, path);
    for (const wchar_t* name : {L"KVDM", L"Tavrel", L"OtherGame"})
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name);
    // The value names must match the paths written by install and addNeighbours, so
    // installFolder() and root_ must give the same paths they gave then.
    HKEY exemptions = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kExemptionsKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &exemptions) ==
        ERROR_SUCCESS) {
        ::RegDeleteValueW(exemptions, (installFolder() + L"\\Tavrel.exe").c_str());
        ::RegDeleteValueW(exemptions, (root_ + L"\\Games\\Other Game\\game.exe").c_str());
        ::RegCloseKey(exemptions);
    }
}

// Lists the missing lines first, then the extra ones, each in its set's order and padded so the
// paths line up. An empty result means the two sets are equal.
std::wstring inventoryDifference(const std::set<std::wstring>& expected, const std::set<std::wstring>& actual)
{
    std::wstring text;
    for (const std::wstring& line : expected) {
        if (!actual.count(line))
            text += L"  missing: " + line + L"\n";
    }
    for (const std::wstring& line : actual) {
        if (!expected.count(line))
            text += L"  extra:   " + line + L"\n";
    }
    return text;
}

}  // namespace testing_support

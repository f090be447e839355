// The removal steps run by the real program on a complete client installation that each test makes in
// its own sandbox: what goes, what stays, and what the log says, in order.
#include "SampleClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>

using namespace testing_support;

namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The lines that name a removed item, as "Level\ttext", in the order written.
std::vector<std::string> itemLines(const std::string& log)
{
    std::vector<std::string> lines;
    for (const LogLine& line : logLinesOfLastRun(log)) {
        if (startsWith(line.text, "Delete file: ") || startsWith(line.text, "Delete path: ") ||
            startsWith(line.text, "Deleting registry ") || line.text == "Remove Tavrel folder.")
            lines.push_back(line.level + "\t" + line.text);
    }
    return lines;
}

std::vector<std::string> registryLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> registry;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(registry),
                 [](const std::string& line) { return line.find("\tDeleting registry ") != std::string::npos; });
    return registry;
}

// Whether every expected line stands in the lines, in the expected order (others may stand between).
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected, std::string& missing)
{
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            missing = line;
            return false;
        }
        ++at;
    }
    return true;
}

std::string shell(int csidl)
{
    return narrow(SampleClient::shellFolder(csidl));
}

class RemovalSteps : public ::testing::Test {
protected:
    RemovalSteps() : client_(sandbox_.path()) {}

    RunResult run(std::vector<std::wstring> arguments)
    {
        // Started as the hand-off's copy would be: the run stays in this process.
        arguments.push_back(L"/Silent");
        arguments.push_back(L"/Handoff");
        return program_.run(arguments, 120000);
    }

    // The file-system lines whose order the steps fix (the order inside one folder listing is the file
    // system's own and is left out).
    std::vector<std::string> expectedFileLines() const
    {
        const std::string install = narrow(client_.installFolder());
        const std::string local = shell(CSIDL_LOCAL_APPDATA);
        const std::string common = shell(CSIDL_COMMON_APPDATA);
        const std::string roaming = shell(CSIDL_APPDATA);
        std::vector<std::string> lines;
        for (const char* library : {"KVCore.dll", "EngineCmdGateClient.dll", "CmdGateClient.dll", "QtCore4.dll", "KVDM.exe"})
            lines.push_back("Event\tDelete file: " + install + "\\" + library);
        lines.push_back("Event\tDelete file: " + narrow(client_.cacheFolder()) + "\\b.bin");
        for (const char* row : {"\\Brannoc Studios\\KVDM", "\\Brannoc Studios\\KV Core", "\\Brannoc Studios\\Web Cache",
                                "\\Brannoc Studios\\KVDMUI", "\\Tavrel"})
            lines.push_back("Event\tDelete path: " + local + row);
        for (const char* row : {"\\Brannoc Studios\\KV Core", "\\Brannoc Studios\\KVDM", "\\Brannoc Studios\\KVDMUI",
                                "\\Tavrel\\LocalContent", "\\Tavrel\\DownloadCache", "\\Tavrel",
                                "\\TavrelThinSetupInternal", "\\TavrelWebHelperService"})
            lines.push_back("Event\tDelete path: " + common + row);
        for (const char* row : {"\\Tavrel\\Conversation Logs", "\\Tavrel\\CatalogCache", "\\Tavrel\\Cloud Saves",
                                "\\Tavrel\\CommonTitles", "\\Tavrel\\ConsolidatedCache", "\\Tavrel\\QuorraCache",
                                "\\Tavrel\\Widget Updates", "\\Tavrel"})
            lines.push_back("Event\tDelete path: " + roaming + row);
        lines.push_back("Event\tDelete path: " + common + "\\Brannoc Studios\\KV Core\\logs");
        lines.push_back("Event\tRemove Tavrel folder.");
        lines.push_back("Event\tDelete path: " + install);
        lines.push_back("Event\tDelete path: " + shell(CSIDL_COMMON_STARTMENU) + "\\Programs\\Tavrel");
        lines.push_back("Event\tDelete file: " + shell(CSIDL_COMMON_DESKTOPDIRECTORY) + "\\Tavrel.lnk");
        return lines;
    }

    // Every registry line of a real run on the sample client, in order: its keys of values become
    // empty and go, except the maker's key, which another product still uses.
    std::vector<std::string> expectedRegistryLines() const
    {
        const std::string key = "Event\tDeleting registry key: ";
        const std::string tree = "Event\tDeleting registry key (recursive): HKEY_CLASSES_ROOT\\";
        const std::string value = "Event\tDeleting registry value from key: ";
        const std::string core = value + "HKEY_LOCAL_MACHINE\\Software\\Brannoc Studios\\KV Core name: ";
        const std::string manager = value + "HKEY_LOCAL_MACHINE\\Software\\Brannoc Studios\\KVDM name: ";
        const std::string client = value + "HKEY_LOCAL_MACHINE\\Software\\Tavrel name: ";
        const std::string user = value + "HKEY_CURRENT_USER\\Software\\Tavrel name: ";
        const std::string run = value + "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run name: ";
        return {
            key + "HKEY_CLASSES_ROOT\\Applications\\Tavrel.exe",
            key + "HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Products\\4F2A7C91B06D3E58A1C4F7093B6E2D85",
            key + "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel",
            core + "ClientVersion", core + "ClientPath", core + "ClientAccessDLLPath", core + "KVDM6Version",
            core + "KVDM6InstallDir", key + "HKEY_LOCAL_MACHINE\\Software\\Brannoc Studios\\KV Core",
            manager + "ClientVersion", manager + "ClientPath", manager + "Launch",
            key + "HKEY_LOCAL_MACHINE\\Software\\Brannoc Studios\\KVDM",
            client + "ClientVersion", client + "Launch", client + "InstallSuccesfull",
            client + "IsBeta", client + "AutopatchGlobal", client + "Autoupdate", client + "TelemOO",
            user + "Launch", user + "InstallSuccesfull",
            key + "HKEY_CURRENT_USER\\Software\\Tavrel",
            value + "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Parental "
                    "Controls\\HTTPExemptions name: " + narrow(client_.installFolder()) + "\\Tavrel.exe",
            tree + "velmo", tree + "kvdm", tree + "kvlink", tree + "tavrel", tree + "tavrel2",
            run + "KVDM", run + "Tavrel",
            // What a later run finds the client by goes last of the client's entries; the client's key
            // holds the record of the removal under way until the very end.
            client + "ClientPath",
            key + "HKEY_LOCAL_MACHINE\\Software\\Tavrel",
        };
    }

    ScratchFolder sandbox_;
    ScratchFolder temp_;
    ProgramRun program_{temp_.path()};
    SampleClient client_;
};

TEST_F(RemovalSteps, RealRunRemovesEverythingOfTheClientAndNothingElse)
{
    client_.addNeighbours();
    const std::set<std::wstring> before = client_.inventory();
    client_.install();
    ASSERT_NE(before, client_.inventory());

    const RunResult result = run({});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);

    std::set<std::wstring> expected = before;
    const std::set<std::wstring> kept = client_.keptLines();
    expected.insert(kept.begin(), kept.end());
    const std::set<std::wstring> after = client_.inventory();
    EXPECT_TRUE(after == expected) << narrow(inventoryDifference(expected, after));

    const std::string log = program_.log();
    EXPECT_TRUE(logErrorLines(log).empty()) << log;
    const std::vector<std::string> lines = itemLines(log);
    std::string missing;
    EXPECT_TRUE(inOrder(lines, expectedFileLines(), missing)) << "missing or out of order: " << missing << "\n" << log;
    EXPECT_EQ(expectedRegistryLines(), registryLines(lines));
}

TEST_F(RemovalSteps, SimulateChangesNothingAndLogsTheItemsOfARealRun)
{
    client_.addNeighbours();
    client_.install();
    const std::set<std::wstring> installed = client_.inventory();

    ASSERT_TRUE(run({L"/Simulate"}).finished);
    const std::set<std::wstring> afterSimulate = client_.inventory();
    EXPECT_TRUE(afterSimulate == installed) << narrow(inventoryDifference(installed, afterSimulate));
    const std::string simulateLog = program_.log();
    EXPECT_TRUE(logErrorLines(simulateLog).empty()) << simulateLog;
    const std::vector<std::string> simulated = itemLines(simulateLog);

    ASSERT_TRUE(run({}).finished);
    const std::vector<std::string> real = itemLines(program_.log());

    // The same items, but for those that depend on what the run before them really removed: the real
    // run's sweep of the maker's common "KV Core" folder has taken the logs with it, so the logs
    // folder is then empty and goes whole, and the keys it emptied of values go too. Simulated, the
    // log files are still there, each reported, and they keep the logs folder.
    const auto missingFrom = [](const std::vector<std::string>& lines, const std::vector<std::string>& other) {
        std::vector<std::string> missing;
        for (const std::string& line : lines) {
            if (std::find(other.begin(), other.end(), line) == other.end())
                missing.push_back(line);
        }
        return missing;
    };
    const std::string common = shell(CSIDL_COMMON_APPDATA);
    const std::string key = "Event\tDeleting registry key: ";
    EXPECT_EQ((std::vector<std::string>{"Event\tDelete path: " + common + "\\Brannoc Studios\\KV Core\\logs",
                                        key + "HKEY_LOCAL_MACHINE\\Software\\Brannoc Studios\\KV Core",
                                        key + "HKEY_LOCAL_MACHINE\\Software\\Brannoc Studios\\KVDM",
                                        key + "HKEY_CURRENT_USER\\Software\\Tavrel",
                                        key + "HKEY_LOCAL_MACHINE\\Software\\Tavrel"}),
              missingFrom(real, simulated));
    EXPECT_EQ((std::vector<std::string>{"Event\tDelete file: " + common + "\\Brannoc Studios\\KV Core\\logs\\sample-1.html"}),
              missingFrom(simulated, real));
}

TEST_F(RemovalSteps, InstallFolderNotNamedTavrelStaysWithAWarning)
{
    // The lookup gives the folder that holds the registered executable, as written.
    for (const wchar_t* name : {L"TavrelClient", L"tavrel"}) {
        const std::wstring folder = sandbox_ / (std::wstring(L"Other\\") + name);
        ASSERT_TRUE(::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr) == ERROR_SUCCESS);
        ASSERT_TRUE(writeFileBytes(folder + L"\\Tavrel.exe", "MZ"));
        ASSERT_TRUE(writeFileBytes(folder + L"\\game.pak", "data"));
        ClientRegistration registration(folder + L"\\Tavrel.exe");

        ASSERT_TRUE(run({}).finished);
        EXPECT_TRUE(fileExists(folder + L"\\game.pak")) << narrow(name);
        EXPECT_NE(std::string::npos, program_.log().find("Warning\tUnsafe to remove folder: " + narrow(folder) + "\r\n"));
        // The client's files stay there: one item, counted.
        EXPECT_NE(std::string::npos,
                  program_.log().find("Warning\tLeft in place, the client's files in an install folder passed over: " +
                                      narrow(folder) + "\r\n"))
            << program_.log();
        EXPECT_NE(std::string::npos, program_.log().find("Event\tItems left in place: 1\r\n")) << program_.log();
    }
}

// Writes a string value, making the key (and the keys above it) as needed.
bool writeValue(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool written = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return written;
}

std::wstring readValue(HKEY root, const std::wstring& path, const wchar_t* name)
{
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    return ::RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) == ERROR_SUCCESS
               ? std::wstring(buffer)
               : std::wstring();
}

struct RegistryCase {
    HKEY root;  // as written by the test (the classes root is written through HKLM here, see PLATFORM)
    const wchar_t* path;
    const char* displayName;
};

// Client keys that another product still uses stay with what is not the client's: a key removed only
// when empty keeps someone else's value, and a key removed without its sub-keys keeps one that has a
// sub-key, with its Error line.
TEST_F(RemovalSteps, ClientKeysThatStillHoldOthersEntriesStayWithThem)
{
    const RegistryCase keptIfNotEmpty[] = {
        {HKEY_LOCAL_MACHINE, L"Software\\Tavrel", "HKEY_LOCAL_MACHINE\\Software\\Tavrel"},
        {HKEY_CURRENT_USER, L"Software\\Tavrel", "HKEY_CURRENT_USER\\Software\\Tavrel"},
        {HKEY_LOCAL_MACHINE, L"Software\\Brannoc Studios\\KVDM", "HKEY_LOCAL_MACHINE\\Software\\Brannoc Studios\\KVDM"},
    };
    const RegistryCase keptWithSubKey[] = {
        {HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications\\Tavrel.exe", "HKEY_CLASSES_ROOT\\Applications\\Tavrel.exe"},
        {HKEY_LOCAL_MACHINE, L"Software\\Classes\\Installer\\Products\\4F2A7C91B06D3E58A1C4F7093B6E2D85",
         "HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Products\\4F2A7C91B06D3E58A1C4F7093B6E2D85"},
        {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel",
         "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel"},
    };
    client_.addNeighbours();
    client_.install();
    for (const RegistryCase& c : keptIfNotEmpty)
        ASSERT_TRUE(writeValue(c.root, c.path, L"OtherProduct", L"theirs")) << c.displayName;
    for (const RegistryCase& c : keptWithSubKey)
        ASSERT_TRUE(writeValue(c.root, std::wstring(c.path) + L"\\Other", L"Owner", L"theirs")) << c.displayName;

    ASSERT_TRUE(run({}).finished);
    const std::string log = program_.log();
    std::vector<std::string> expectedErrors;
    for (const RegistryCase& c : keptIfNotEmpty) {
        EXPECT_EQ(L"theirs", readValue(c.root, c.path, L"OtherProduct")) << c.displayName;
        EXPECT_EQ(L"", readValue(c.root, c.path, L"ClientVersion")) << c.displayName << ": the client's values go";
        EXPECT_EQ(std::string::npos, log.find("Deleting registry key: " + std::string(c.displayName) + "\r\n")) << log;
    }
    for (const RegistryCase& c : keptWithSubKey) {
        EXPECT_EQ(L"theirs", readValue(c.root, std::wstring(c.path) + L"\\Other", L"Owner")) << c.displayName;
        expectedErrors.push_back("Unable to delete key: " + std::string(c.displayName) + " LastError: 5");
    }
    EXPECT_EQ(expectedErrors, logErrorLines(log)) << log;
}

struct EmptyParentsCase {
    const char* what;
    const wchar_t* neighbour;          // another product's file below the base, or none
    std::vector<const wchar_t*> gone;  // folders below the base that go
    const wchar_t* firstStaying;       // the first folder on the way up that stays
};

// From an emptied cache the walk removes every empty parent of the client's names, through the handles
// it opened them by, and stops at the first that is not empty, or at the first of another name. A cache
// is swept only below one of the client's own folders: the base is a folder of the test's own in the
// machine's downloaded game content, which the content row later keeps with its ".dat" files (one in
// the base, the other product's save); what the cache step removed it removed before that row.
TEST_F(RemovalSteps, EmptyParentsOfTheCacheGoUpToTheFirstThatIsNotEmpty)
{
    const EmptyParentsCase cases[] = {
        {"all empty", nullptr, {L"\\Brannoc Studios\\KV Core\\cache", L"\\Brannoc Studios\\KV Core", L"\\Brannoc Studios"}, L""},
        {"the maker's folder is shared", L"\\Brannoc Studios\\Other Game\\save.dat",
         {L"\\Brannoc Studios\\KV Core\\cache", L"\\Brannoc Studios\\KV Core"}, L"\\Brannoc Studios"},
    };
    const std::wstring content = SampleClient::shellFolder(CSIDL_COMMON_APPDATA) + L"\\Tavrel\\LocalContent";
    const std::wstring base = content + L"\\CacheBase";
    const std::wstring cache = base + L"\\Brannoc Studios\\KV Core\\cache";
    struct RemovedAtEnd {
        std::wstring path;
        ~RemovedAtEnd()
        {
            removeTree(path);
            ::RemoveDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str());  // only if then empty
        }
    } cleanUp{base};
    for (const EmptyParentsCase& c : cases) {
        SCOPED_TRACE(c.what);
        ::SHCreateDirectoryExW(nullptr, cache.c_str(), nullptr);
        ASSERT_TRUE(writeFileBytes(cache + L"\\b.bin", "cached"));
        ASSERT_TRUE(writeFileBytes(base + L"\\keep.dat", "game content"));
        if (c.neighbour) {
            const std::wstring neighbour = base + c.neighbour;
            ::SHCreateDirectoryExW(nullptr, neighbour.substr(0, neighbour.find_last_of(L'\\')).c_str(), nullptr);
            ASSERT_TRUE(writeFileBytes(neighbour, "other product"));
        }
        client_.setCacheSetting(cache);
        client_.install();

        ASSERT_TRUE(run({}).finished);
        const std::string log = program_.log();
        const std::size_t contentRow = log.find("Event\tDelete path: " + narrow(content) + "\r\n");
        ASSERT_NE(std::string::npos, contentRow) << log;
        for (const wchar_t* folder : c.gone) {
            EXPECT_FALSE(fileExists(base + folder)) << narrow(base + folder);
            EXPECT_LT(log.find("Event\tRemoving directory " + narrow(base + folder) + "\r\n"), contentRow) << log;
        }
        EXPECT_TRUE(fileExists(base + c.firstStaying)) << narrow(base + c.firstStaying);
        if (c.neighbour) {
            EXPECT_EQ("other product", readFileBytes(base + c.neighbour));
        }
    }
}

// A client path that is not fully qualified gives an install folder relative to the program's working
// folder, which the program makes the system folder whatever it was started in: the steps that build
// paths from it start nothing and delete nothing there, and say so once. Both paths lead from the system
// folder's drive into the sandbox: one relative to the system folder, one to the drive's root.
TEST_F(RemovalSteps, AnInstallFolderThatIsNotFullyQualifiedIsPassedOverWithOneWarning)
{
    wchar_t system[MAX_PATH + 1] = {};
    ASSERT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH + 1));
    const std::wstring systemFolder = system;
    const std::wstring install = sandbox_ / L"Tavrel";
    if (::_wcsnicmp(systemFolder.c_str(), install.c_str(), 3) != 0)
        GTEST_SKIP() << "the sandbox is not on the system folder's drive";
    std::wstring up;
    for (std::size_t at = systemFolder.find(L'\\', 3); at != std::wstring::npos; at = systemFolder.find(L'\\', at + 1))
        up += L"..\\";
    up += L"..\\";
    const std::wstring belowRoot = install.substr(3);
    const std::wstring clientPaths[] = {up + belowRoot + L"\\Tavrel.exe", L"\\" + belowRoot + L"\\Tavrel.exe"};
    const std::wstring programs[] = {install + L"\\Tavrel.exe", install + L"\\RUDO6DudEvevadavuvOvozovaze.exe"};
    const std::wstring files[] = {install + L"\\KVCore.dll", install + L"\\KVDM.exe", install + L"\\data\\world.pak"};
    for (const std::wstring& clientPath : clientPaths) {
        SCOPED_TRACE(narrow(clientPath));
        ASSERT_EQ(ERROR_SUCCESS, ::SHCreateDirectoryExW(nullptr, (install + L"\\data").c_str(), nullptr) & ~ERROR_ALREADY_EXISTS);
        for (const std::wstring& program : programs) {
            // Stand-ins that leave a record when they are started.
            ASSERT_TRUE(::CopyFileW((binFolder() + L"\\ArgumentRecorder.exe").c_str(), program.c_str(), FALSE));
            ASSERT_TRUE(writeFileBytes(program + L".standin", "record"));
        }
        for (const std::wstring& file : files)
            ASSERT_TRUE(writeFileBytes(file, "client file"));
        ClientRegistration registration(clientPath);

        ASSERT_TRUE(run({}).finished);
        for (const std::wstring& program : programs)
            EXPECT_FALSE(fileExists(program + L".record")) << narrow(program) << " was started";
        for (const std::wstring& file : files)
            EXPECT_EQ("client file", readFileBytes(file));
        const std::string log = program_.log();
        const std::string warning = "Passing over an install folder that is not a fully qualified local path: " +
                                    narrow(clientPath.substr(0, clientPath.rfind(L'\\')));
        std::size_t warnings = 0;
        for (const LogLine& line : logLinesOfLastRun(log)) {
            warnings += line.level == "Warning" && line.text == warning;
            EXPECT_EQ(std::string::npos, line.text.find("Unsafe to remove folder")) << log;
        }
        EXPECT_EQ(1u, warnings) << log;
    }
}

TEST_F(RemovalSteps, CacheSettingNamingAShellFolderOrAboveSweepsNothing)
{
    // The user's documents folder moved into the sandbox: if the guard failed, only the sandbox would
    // suffer.
    const std::wstring documents = sandbox_ / L"Documents";
    ASSERT_TRUE(::SHCreateDirectoryExW(nullptr, (documents + L"\\Letters").c_str(), nullptr) == ERROR_SUCCESS);
    ShellFolderRedirect redirect(L"Personal", documents);
    ASSERT_EQ(narrow(documents), shell(CSIDL_PERSONAL));

    std::wstring forward = documents;
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    const std::wstring settings[] = {documents, documents + L"\\", forward + L"/", documents + L"\\Letters\\..",
                                     documents + L"\\.", sandbox_.path()};
    for (const std::wstring& setting : settings) {
        ASSERT_TRUE(writeFileBytes(documents + L"\\letter.txt", "mine"));
        ASSERT_TRUE(writeFileBytes(documents + L"\\Letters\\old.txt", "mine"));
        const std::wstring install = sandbox_ / L"Games\\Tavrel";
        ::SHCreateDirectoryExW(nullptr, install.c_str(), nullptr);
        ASSERT_TRUE(writeFileBytes(install + L"\\Tavrel.exe", "MZ"));
        ASSERT_TRUE(writeFileBytes(install + L"\\KVCore_App.ini",
                                   "[KVCore]\r\nbase_install_dir=" + narrow(setting) +
                                       "\r\n[KVCoreSession]\r\nfull_base_cache_dir=" + narrow(setting) + "\r\n"));
        ClientRegistration registration(install + L"\\Tavrel.exe");

        ASSERT_TRUE(run({}).finished);
        EXPECT_TRUE(fileExists(documents + L"\\letter.txt")) << narrow(setting);
        EXPECT_TRUE(fileExists(documents + L"\\Letters\\old.txt")) << narrow(setting);
        const std::string log = program_.log();
        EXPECT_NE(std::string::npos,
                  log.find("Warning\tRefusing to remove protected folder named by a client setting: " + narrow(setting)))
            << log;
        EXPECT_EQ(std::string::npos, log.find("Delete file: " + narrow(documents))) << log;
    }
}

}  // namespace

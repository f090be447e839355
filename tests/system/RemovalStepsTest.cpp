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
            client + "ClientVersion", client + "ClientPath", client + "Launch", client + "InstallSuccesfull",
            client + "IsBeta", client + "AutopatchGlobal", client + "Autoupdate", client + "TelemOO",
            user + "Launch", user + "InstallSuccesfull",
            key + "HKEY_CURRENT_USER\\Software\\Tavrel",
            value + "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Parental "
                    "Controls\\HTTPExemptions name: " + narrow(client_.installFolder()) + "\\Tavrel.exe",
            tree + "velmo", tree + "kvdm", tree + "kvlink", tree + "tavrel", tree + "tavrel2",
            run + "KVDM", run + "Tavrel",
            // The client's key holds the record of the removal under way until the very end.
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
    }
}

// Points one of the user's shell folders somewhere else for as long as it lives.
class ShellFolderRedirect {
public:
    ShellFolderRedirect(const wchar_t* name, const std::wstring& path) : name_(name)
    {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &key_, nullptr);
        DWORD size = sizeof old_;
        hadOld_ = ::RegQueryValueExW(key_, name, nullptr, &oldType_, reinterpret_cast<BYTE*>(old_), &size) ==
                  ERROR_SUCCESS;
        ::RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }
    ~ShellFolderRedirect()
    {
        if (hadOld_)
            ::RegSetValueExW(key_, name_, 0, oldType_, reinterpret_cast<const BYTE*>(old_),
                             static_cast<DWORD>((wcslen(old_) + 1) * sizeof(wchar_t)));
        else
            ::RegDeleteValueW(key_, name_);
        ::RegCloseKey(key_);
    }

private:
    static constexpr const wchar_t* kUserShellFolders =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const wchar_t* name_;
    HKEY key_ = nullptr;
    wchar_t old_[MAX_PATH * 2] = {};
    DWORD oldType_ = REG_EXPAND_SZ;
    bool hadOld_ = false;
};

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

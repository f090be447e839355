// The real program with real running programs and services of ours: which running programs count as
// copies of the client, which are ended, and how the client's services are stopped and deleted. Each
// test registers a client installation in its own scratch folder; the runs that remove do so there.
#include "DialogExpectations.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <memory>

using namespace testing_support;

namespace {

const std::wstring kClientService = L"Tavrel Client Service";
const std::wstring kWebHelperService = L"Tavrel Web Helper Service";

std::wstring upperCase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    return text;
}

// The older client generation's installation, recorded as its installer does; removed when the
// object ends.
class LegacyRegistration {
public:
    explicit LegacyRegistration(const std::wstring& clientPath)
    {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            ::RegSetValueExW(key, L"ClientPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(clientPath.c_str()),
                             static_cast<DWORD>((clientPath.size() + 1) * sizeof(wchar_t)));
            ::RegCloseKey(key);
        }
    }
    ~LegacyRegistration()
    {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Brannoc Studios");  // only when nothing else is in it
    }
    LegacyRegistration(const LegacyRegistration&) = delete;
    LegacyRegistration& operator=(const LegacyRegistration&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Software\\Brannoc Studios\\KV Core";
};

class RunningCopies : public ::testing::Test {
protected:
    RunningCopies()
    {
        removeTestService(kClientService);
        removeTestService(kWebHelperService);
    }

    // A copy of the stand-in program running at the path.
    RunningCopy& runCopy(const std::wstring& path, const std::vector<std::wstring>& arguments = {})
    {
        copies_.push_back(std::make_unique<RunningCopy>(path, arguments));
        EXPECT_TRUE(copies_.back()->started()) << narrow(path);
        return *copies_.back();
    }

    void registerClient(const std::wstring& clientPath)
    {
        registration_ = std::make_unique<ClientRegistration>(clientPath);
    }

    RunResult runProgram(std::vector<std::wstring> extra, const std::wstring& program = programPath())
    {
        std::vector<std::wstring> arguments = {L"/Handoff", L"/Silent", L"/Locale:en_US"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult result = ProgramRun(temp_.path(), program).run(arguments, 120000);
        readLog();
        return result;
    }

    void readLog()
    {
        lines_.clear();
        for (const LogLine& line : logLinesOfLastRun(ProgramRun(temp_.path()).log()))
            lines_.push_back(line.level + " " + line.text);
    }
    std::size_t count(const std::string& line) const { return std::count(lines_.begin(), lines_.end(), line); }
    std::size_t countStarting(const std::string& prefix) const
    {
        return std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    std::size_t first(const std::string& prefix) const
    {
        return std::find_if(lines_.begin(), lines_.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }) -
               lines_.begin();
    }
    std::size_t last(const std::string& prefix) const
    {
        const auto found = std::find_if(lines_.rbegin(), lines_.rend(),
                                        [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        return found == lines_.rend() ? lines_.size() : lines_.rend() - found - 1;
    }
    std::string logText() const
    {
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        return text;
    }

    // Folders first: the programs running from them end before the folders are removed.
    ScratchFolder temp_;
    ScratchFolder client_;
    ScratchFolder legacy_;
    ScratchFolder elsewhere_;
    ScratchFolder other_;
    std::unique_ptr<ClientRegistration> registration_;
    std::unique_ptr<LegacyRegistration> legacyRegistration_;
    std::vector<std::unique_ptr<TestService>> services_;
    std::vector<std::unique_ptr<RunningCopy>> copies_;
    std::vector<std::string> lines_;
};

// Only the client's own programs, by full path under the install or legacy folder, count as running
// copies; the installer's letter case does not matter, and a client name elsewhere does not count.
TEST_F(RunningCopies, DetectionFindsTheClientsProgramsByFullPathInAnyLetterCase)
{
    runCopy(client_ / L"Tavrel.exe");
    runCopy(client_ / L"Tavrel.exe");  // two processes of one program: two lines
    runCopy(client_ / L"LegacyKit\\KVProxyInstaller.exe");
    runCopy(legacy_ / L"Engine.exe");
    const RunningCopy& elsewhereClient = runCopy(elsewhere_ / L"Tavrel.exe");
    const RunningCopy& elsewhereServer = runCopy(elsewhere_ / L"KVCoreServer.exe");
    const RunningCopy& launcher = runCopy(other_ / L"Launcher.exe");
    registerClient(upperCase(client_ / L"Tavrel.exe"));
    legacyRegistration_ = std::make_unique<LegacyRegistration>(upperCase(legacy_ / L"Engine.exe"));

    const RunResult result = runProgram({L"/Simulate"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_EQ(2u, count("Event Found running copy of Tavrel.exe")) << "the copy elsewhere is not found:\n" << logText();
    EXPECT_EQ(1u, count("Event Found running copy of KVProxyInstaller.exe")) << logText();
    EXPECT_EQ(1u, count("Event Found running copy of Engine.exe")) << logText();
    EXPECT_EQ(4u, countStarting("Event Found running copy of ")) << logText();
    EXPECT_EQ(0u, countStarting("Event Killing running copy of ")) << "simulating stops nothing";
    for (const auto& copy : copies_)
        EXPECT_TRUE(copy->running()) << narrow(copy->path());
    EXPECT_TRUE(elsewhereClient.running() && elsewhereServer.running() && launcher.running());
}

// The client's programs are ended by full path and by name wherever they run, its running service is
// stopped and deleted, and the missing one only logged; programs of others stay.
TEST_F(RunningCopies, StoppingEndsTheClientsProgramsAndServicesAndLeavesOthersRunning)
{
    const RunningCopy* ended[] = {
        &runCopy(client_ / L"Tavrel.exe"),                       // path and name
        &runCopy(client_ / L"LegacyKit\\TavrelUninstall.exe"),   // path only
        &runCopy(legacy_ / L"Engine.exe"),                       // path under the legacy folder
        &runCopy(elsewhere_ / L"Tavrel.exe"),                    // name only
        &runCopy(elsewhere_ / L"TavrelThinSetupInternal.exe"),   // name only
    };
    const RunningCopy* left[] = {
        &runCopy(elsewhere_ / L"Engine.exe"),  // a client path's name, but not a client name
        &runCopy(other_ / L"Launcher.exe"),
    };
    registerClient(client_ / L"Tavrel.exe");
    legacyRegistration_ = std::make_unique<LegacyRegistration>(legacy_ / L"Engine.exe");
    services_.push_back(std::make_unique<TestService>(kClientService, temp_ / L"service.txt", L"stop-with-hint"));
    ASSERT_TRUE(services_.back()->created());
    ASSERT_TRUE(services_.back()->start());

    const RunResult result = runProgram({});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    for (const RunningCopy* copy : ended)
        EXPECT_TRUE(copy->ended()) << narrow(copy->path());
    for (const RunningCopy* copy : left)
        EXPECT_TRUE(copy->running()) << narrow(copy->path());

    EXPECT_EQ(2u, count("Event Killing running copy of Tavrel.exe")) << logText();
    EXPECT_EQ(1u, count("Event Killing running copy of TavrelUninstall.exe")) << logText();
    EXPECT_EQ(1u, count("Event Killing running copy of Engine.exe")) << logText();
    EXPECT_EQ(1u, count("Event Killing running copy of TavrelThinSetupInternal.exe")) << logText();
    EXPECT_EQ(5u, countStarting("Event Killing running copy of ")) << logText();

    EXPECT_EQ(1u, count("Event Service uninstalled: Tavrel Client Service")) << logText();
    EXPECT_EQ(1u, count("Event Tavrel Web Helper Service not registered in SCM database."))
        << "one round was enough:\n" << logText();
    EXPECT_FALSE(testServiceExists(kClientService));
    // One round: found, ended, then the services.
    EXPECT_LT(last("Event Found running copy of "), first("Event Killing running copy of ")) << logText();
    EXPECT_LT(last("Event Killing running copy of "), first("Event Service sent stop command.")) << logText();
}

// A client program run from a path longer than MAX_PATH is read whole, found by its path under the
// install folder and ended; a program of others at such a length keeps running. Wine starts no program
// from a path of 260 characters or more (CreateProcessW gives ERROR_FILE_NOT_FOUND, with or without the
// prefix), so there the test is skipped; Windows starts one by its prefixed path.
TEST_F(RunningCopies, AProgramRunFromAPathPastMaxPathIsFoundAndEnded)
{
    const auto deepPath = [](const std::wstring& folder) {
        std::wstring deep = L"\\\\?\\" + folder;
        while (deep.size() < MAX_PATH + 20)
            deep += L"\\Deep Folder Level";
        return deep + L"\\SignOn.exe";  // a name that counts only by its path
    };
    copies_.push_back(std::make_unique<RunningCopy>(deepPath(client_ / L"Content")));
    const RunningCopy& client = *copies_.back();
    if (!client.started())
        GTEST_SKIP() << "this platform starts no program from a path past MAX_PATH";
    const RunningCopy& others = runCopy(deepPath(other_ / L"Content"));
    writeFileBytes(client_ / L"Tavrel.exe", "MZ");
    registerClient(client_ / L"Tavrel.exe");

    const RunResult result = runProgram({});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_EQ(1u, count("Event Found running copy of SignOn.exe")) << logText();
    EXPECT_EQ(1u, count("Event Killing running copy of SignOn.exe")) << logText();
    EXPECT_TRUE(client.ended()) << narrow(client.path());
    EXPECT_TRUE(others.running()) << narrow(others.path());
}

// The client's program names: each ends wherever it runs.
const wchar_t* const kClientProgramNames[] = {
    L"KVDM.exe", L"Tavrel.exe", L"TavrelThinSetupInternal.exe", L"KVDMUI.exe", L"KVDownloadManager.exe",
    L"KVProxyInstaller.exe", L"KVCoreCLI.exe", L"KVDMLegacyCLI.exe", L"TavrelLegacyCLI.exe",
    L"TavrelClientService.exe", L"TavrelWebHelperService.exe", L"KVDMClientService.exe", L"KVCoreServer.exe",
};
// Programs the client has only under its own folders: their names alone are not the client's.
const wchar_t* const kPathOnlyProgramNames[] = {L"SignOn.exe", L"NoticeDlg.exe", L"UpdateProgress.exe",
                                                L"TavrelUninstall.exe"};

TEST_F(RunningCopies, EveryClientNameIsEndedAnywhereAndPathOnlyNamesKeepRunningElsewhere)
{
    std::vector<const RunningCopy*> ended, left;
    for (const wchar_t* name : kClientProgramNames)
        ended.push_back(&runCopy(elsewhere_ / name));
    for (const wchar_t* name : kPathOnlyProgramNames)
        left.push_back(&runCopy(elsewhere_ / name));
    writeFileBytes(client_ / L"Tavrel.exe", "MZ");
    registerClient(client_ / L"Tavrel.exe");

    const RunResult result = runProgram({});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    for (const RunningCopy* copy : ended)
        EXPECT_TRUE(copy->ended()) << narrow(copy->path());
    for (const RunningCopy* copy : left)
        EXPECT_TRUE(copy->running()) << narrow(copy->path());
    for (const wchar_t* name : kClientProgramNames)
        EXPECT_EQ(1u, count("Event Killing running copy of " + narrow(name))) << logText();
    EXPECT_EQ(std::size(kClientProgramNames), countStarting("Event Killing running copy of ")) << logText();
}

// Started from the install folder without the hand-off, the uninstaller matches a client path itself
// (as "\\TavrelUninstall.exe" among the programs it ends, and as "\\LegacyKit\\TavrelUninstall.exe" also
// among the running copies) but neither counts itself as a running copy nor ends itself: one stopping
// round, and the run finishes.
TEST_F(RunningCopies, TheUninstallerNeverCountsOrEndsItself)
{
    writeFileBytes(client_ / L"Tavrel.exe", "MZ");
    ASSERT_TRUE(::CreateDirectoryW((client_ / L"LegacyKit").c_str(), nullptr));
    for (const wchar_t* place : {L"TavrelUninstall.exe", L"LegacyKit\\TavrelUninstall.exe"}) {
        registration_.reset();  // each run removes the registration it found
        registerClient(client_ / L"Tavrel.exe");
        const std::wstring inInstallFolder = client_ / place;
        ASSERT_TRUE(::CopyFileW(programPath().c_str(), inInstallFolder.c_str(), FALSE));

        const RunResult result = runProgram({}, inInstallFolder);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_EQ(0u, countStarting("Event Found running copy of ")) << narrow(place) << "\n" << logText();
        EXPECT_EQ(0u, countStarting("Event Killing running copy of ")) << narrow(place) << "\n" << logText();
        EXPECT_EQ(1u, count("Event Tavrel Client Service not registered in SCM database."))
            << "one stopping round:\n" << logText();
        ASSERT_FALSE(lines_.empty());
        EXPECT_EQ("Event Finished.", lines_.back()) << logText();
    }
}

// The dialog with a real engine: what the user sees and decides on the running-copies page.
class RunningCopiesDialog : public RunningCopies {
protected:
    std::unique_ptr<ChildProcess> startDialog()
    {
        return std::make_unique<ChildProcess>(programPath(),
                                              std::vector<std::wstring>{L"/Handoff", L"/Locale:en_US"},
                                              ProgramRun(temp_.path()).environment());
    }

    // Confirms the uninstall and waits for the running-copies page.
    HWND confirmAndReachWarning(const ChildProcess& child)
    {
        const HWND dialog = waitForDialog(::GetProcessId(child.handle()));
        if (!dialog || !clickControl(dialog, IDOK))
            return nullptr;
        return waitUntil([&] { return shownPage(dialog, L"en_US") == 1002; }) ? dialog : nullptr;
    }

    WineDrawnFrames frames_;
};

// The overlay, and its debug build "ovl32d.dll", each loaded in a game.
struct OverlayCase {
    const char* name;
    const wchar_t* file;
    const wchar_t* screenshot;  // nullptr: none taken
};

const OverlayCase kOverlays[] = {
    {"Release", L"OVL32.DLL", L"running_copies_overlay.bmp"},
    {"Debug", L"ovl32d.dll", nullptr},
};

class OverlayInAGame : public RunningCopiesDialog, public ::testing::WithParamInterface<OverlayCase> {};

// A game that has the overlay loaded makes the page appear before anything is stopped or removed;
// Next goes on to the stopping and the removal, which end the client's service but leave the game
// running.
TEST_P(OverlayInAGame, WarnsAndNextGoesOnToStoppingAndRemoval)
{
    const OverlayCase& overlayCase = GetParam();
    const std::wstring overlay = other_ / overlayCase.file;
    ASSERT_TRUE(::CopyFileW((binFolder() + L"\\overlay_stub.dll").c_str(), overlay.c_str(), FALSE));
    const RunningCopy& game = runCopy(other_ / L"Game.exe", {L"--load", overlay});
    ASSERT_TRUE(waitUntil([&] { return hasModuleLoaded(game.processId(), overlayCase.file); }));
    writeFileBytes(client_ / L"Tavrel.exe", "MZ");
    registerClient(client_ / L"Tavrel.exe");
    services_.push_back(std::make_unique<TestService>(kClientService, temp_ / L"service.txt", L"stop-with-hint"));
    ASSERT_TRUE(services_.back()->start());

    const auto child = startDialog();
    const HWND dialog = confirmAndReachWarning(*child);
    ASSERT_NE(nullptr, dialog) << "the running-copies page did not appear";
    EXPECT_TRUE(readControl(dialog, IDCANCEL).enabled);
    if (overlayCase.screenshot) {
        settle(dialog);
        EXPECT_TRUE(saveScreenshot(dialog, overlayCase.screenshot));
    }
    EXPECT_TRUE(testServiceExists(kClientService)) << "nothing is stopped before the user goes on";

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; }, 60000));
    EXPECT_FALSE(testServiceExists(kClientService));
    EXPECT_TRUE(game.running()) << "a game is not the client's program";
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(child->wait(20000));
    EXPECT_EQ(0u, child->exitCode());
    readLog();
    EXPECT_EQ(1u, count("Event Service uninstalled: Tavrel Client Service")) << logText();
    EXPECT_EQ(0u, countStarting("Event Found running copy of ")) << logText();
}

INSTANTIATE_TEST_SUITE_P(Table, OverlayInAGame, ::testing::ValuesIn(kOverlays),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) { return info.param.name; });

// Cancel on the running-copies page ends the run: nothing stopped, nothing removed.
TEST_F(RunningCopiesDialog, CancelOnTheWarningStopsNothingAndRemovesNothing)
{
    const RunningCopy& client = runCopy(client_ / L"Tavrel.exe");
    writeFileBytes(client_ / L"KVCore_App.ini", "[KVCore]\r\n");
    registerClient(client_ / L"Tavrel.exe");
    services_.push_back(std::make_unique<TestService>(kClientService, temp_ / L"service.txt", L"stop-with-hint"));
    ASSERT_TRUE(services_.back()->start());

    const auto child = startDialog();
    const HWND dialog = confirmAndReachWarning(*child);
    ASSERT_NE(nullptr, dialog) << "the running-copies page did not appear";
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"running_copies_client.bmp"));
    ASSERT_TRUE(clickControl(dialog, IDCANCEL));
    ASSERT_TRUE(child->wait(20000));
    EXPECT_EQ(0u, child->exitCode());

    readLog();
    EXPECT_EQ(1u, count("Event Found running copy of Tavrel.exe")) << logText();
    EXPECT_EQ(0u, countStarting("Event Killing running copy of ")) << logText();
    EXPECT_EQ(0u, countStarting("Event Service ")) << logText();
    EXPECT_TRUE(client.running());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), services_.back()->status().state);
    EXPECT_TRUE(fileExists(client_ / L"KVCore_App.ini"));
    EXPECT_TRUE(fileExists(client_ / L"Tavrel.exe"));
}

}  // namespace

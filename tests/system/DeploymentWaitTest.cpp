// The real program as a deployment tool runs it: "TavrelUninstall.exe /Silent /Wait" from the install
// folder of a sample client the test installs in its own sandbox. The tool waits for the process it
// started and reads its exit code: when the launcher has ended, the removal must be done, and the code
// must tell how it went, in Windows Installer's codes. Judged by the exit code, the inventory at the
// moment the launcher ends and after the copy has ended, the deletions left for the restart, and the
// log.
#include "DialogDriver.h"
#include "MachineState.h"
#include "SampleClient.h"
#include "SingletonHolder.h"
#include "TestSupport.h"
#include "base/UniqueHandle.h"
#include "resource.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

using namespace testing_support;

namespace {

// An upper bound for a whole run on a busy machine.
constexpr DWORD kRunTimeoutMs = 180000;

// A folder for a sample client: below the temporary path, or below Program Files, where only
// administrators may write. Removed, with whatever runs from it and is left for the restart in it.
class SandboxFolder {
public:
    explicit SandboxFolder(bool belowProgramFiles) : belowProgramFiles_(belowProgramFiles)
    {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        const std::wstring base = belowProgramFiles ? SampleClient::shellFolder(CSIDL_PROGRAM_FILES)
                                                    : withoutSeparator(temp);
        path_ = base + L"\\TavrelWait." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                std::to_wstring(::GetTickCount());
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~SandboxFolder()
    {
        endProcessesRunningFrom(path_);
        removePendingRenamesUnder(path_);
        removeTree(path_);
    }
    SandboxFolder(const SandboxFolder&) = delete;
    SandboxFolder& operator=(const SandboxFolder&) = delete;

    const std::wstring& path() const { return path_; }
    bool belowProgramFiles() const { return belowProgramFiles_; }

private:
    static std::wstring withoutSeparator(std::wstring path)
    {
        while (!path.empty() && path.back() == L'\\')
            path.pop_back();
        return path;
    }
    bool belowProgramFiles_;
    std::wstring path_;
};

class DeploymentRun : public ::testing::Test {
protected:
    explicit DeploymentRun(bool belowProgramFiles = false) : sandbox_(belowProgramFiles), client_(sandbox_.path()) {}
    ~DeploymentRun() override
    {
        endProcessesRunningFrom(copiesFolder());
        removePendingRenamesUnder(temp_.path());
    }

    // The neighbours, the inventory before the client, the client, and the uninstaller in its folder.
    void installClient()
    {
        client_.addNeighbours();
        before_ = inventory();
        client_.install();
        ASSERT_TRUE(::CopyFileW(programPath().c_str(), launcher().c_str(), FALSE));
    }
    std::wstring install() const { return client_.installFolder(); }
    std::wstring launcher() const { return install() + L"\\TavrelUninstall.exe"; }
    // Where the temporary copies run: each in a new folder of its own below the temporary path.
    std::wstring copiesFolder() const { return temp_.path(); }
    // The launcher's lines: the executable, and the install folder while it holds it.
    std::set<std::wstring> launcherLines() const { return client_.linesOf({launcher()}); }

    // A sandbox below Program Files is listed twice (as the sandbox and inside Program Files): only
    // the sandbox's own lines are compared.
    std::set<std::wstring> inventory() const
    {
        if (!sandbox_.belowProgramFiles())
            return client_.inventory();
        const std::wstring inProgramFiles =
            L"<csidl " + std::to_wstring(CSIDL_PROGRAM_FILES) + L">" +
            sandbox_.path().substr(SampleClient::shellFolder(CSIDL_PROGRAM_FILES).size());
        std::set<std::wstring> lines;
        for (const std::wstring& line : client_.inventory())
            if (line.compare(0, inProgramFiles.size(), inProgramFiles) != 0)
                lines.insert(line);
        return lines;
    }
    // What a finished removal leaves: what was there before, what the client keeps, and the extra lines.
    std::set<std::wstring> removed(const std::set<std::wstring>& extra = {}) const
    {
        return client_.afterRemoval(before_, extra);
    }

    // The deployment tool's run: the launcher from the install folder, waited for to its end.
    RunResult runLauncher(const std::vector<std::wstring>& arguments) const
    {
        return ProgramRun(temp_.path(), launcher()).run(arguments, kRunTimeoutMs);
    }
    bool copyEnded() const
    {
        return waitUntil([&] { return processesRunningFrom(copiesFolder()).empty(); }, kRunTimeoutMs);
    }
    std::string log() const { return ProgramRun(temp_.path()).log(); }

    // A launcher under Wait, in Simulate, from a scratch install folder of its own with a stand-in
    // client executable, started as a deployment tool starts it; the copy's process id once it runs.
    struct ScratchLaunch {
        ScratchFolder folder;
        std::wstring launcher;
        std::unique_ptr<ClientRegistration> registration;
        std::unique_ptr<ChildProcess> process;
        DWORD copy = 0;
    };
    void startScratchLauncher(ScratchLaunch& launch) const
    {
        const std::wstring install = launch.folder / L"Tavrel";
        ASSERT_TRUE(::CreateDirectoryW(install.c_str(), nullptr));
        ASSERT_TRUE(writeFileBytes(install + L"\\Tavrel.exe", "MZ"));
        launch.launcher = install + L"\\TavrelUninstall.exe";
        ASSERT_TRUE(::CopyFileW(programPath().c_str(), launch.launcher.c_str(), FALSE));
        launch.registration = std::make_unique<ClientRegistration>(install + L"\\Tavrel.exe");
        launch.process = std::make_unique<ChildProcess>(
            launch.launcher, std::vector<std::wstring>{L"/Wait", L"/Simulate", L"/Locale:en_US"},
            ProgramRun(temp_.path()).environment());
        ASSERT_TRUE(launch.process->started());
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<DWORD> running = processesRunningFrom(copiesFolder());
            launch.copy = running.empty() ? 0 : running.front();
            return launch.copy != 0;
        }));
    }

    ScratchFolder temp_;
    SandboxFolder sandbox_;
    SampleClient client_;
    std::set<std::wstring> before_;
};

// What every deployment run that removed the client shows once the copy has ended: the launcher's
// executable passed over by the walk and removed after the launcher ended, with the install folder if
// it was empty then, through the walk's own lines; the code once, after "Finished." and before that
// late step, as it was reported.
void expectLauncherRemovedLast(const std::vector<std::string>& lines, const std::wstring& launcher,
                               const std::string& exitCode)
{
    const std::size_t passed = indexOf(lines, "Event\tPassed over until the launcher has ended: " + narrow(launcher));
    const std::size_t deleted = indexOf(lines, "Event\tDelete file: " + narrow(launcher));
    ASSERT_NE(std::string::npos, passed);
    ASSERT_NE(std::string::npos, deleted);
    EXPECT_LT(passed, deleted);
    const std::size_t code = indexOf(lines, "Event\tExit code: " + exitCode);
    EXPECT_LT(indexOf(lines, "Event\tFinished."), code);
    EXPECT_LT(code, deleted);
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("Event\tExit code: ", 0) == 0; }));
    EXPECT_EQ(std::string::npos, indexOf(lines, "Warning\tScheduled for deletion at restart: " + narrow(launcher)));
    EXPECT_EQ(std::string::npos, indexOf(lines, "Warning\tFile couldn't be locked for deletion: " + narrow(launcher)))
        << "no attempts on the running launcher";
}

TEST_F(DeploymentRun, SilentWaitReturnsZeroWhenTheClientIsAlreadyGone)
{
    installClient();
    const RunResult result = runLauncher({L"/Silent", L"/Wait"});
    // The moment a deployment tool checks: everything of the client is gone, the launcher's executable
    // at most still in its folder.
    const std::set<std::wstring> atLauncherEnd = inventory();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode) << log();
    std::set<std::wstring> unexpected;
    for (const std::wstring& line : atLauncherEnd)
        if (!removed().count(line) && !launcherLines().count(line))
            unexpected.insert(line);
    EXPECT_TRUE(unexpected.empty()) << narrow(inventoryDifference({}, unexpected));
    for (const std::wstring& line : removed())
        EXPECT_TRUE(atLauncherEnd.count(line)) << "gone: " << narrow(line);

    ASSERT_TRUE(copyEnded());
    EXPECT_TRUE(inventory() == removed()) << narrow(inventoryDifference(removed(), inventory()));
    EXPECT_TRUE(pendingDeletionsUnder(sandbox_.path()).empty()) << "nothing left for the restart";
    const std::vector<std::string> lines = messagesOf(log());
    expectLauncherRemovedLast(lines, launcher(), "0");
    EXPECT_NE(std::string::npos, indexOf(lines, "Event\tRemoving directory " + narrow(install()) + "\\"));
    EXPECT_EQ(std::string::npos, indexOf(lines, "Event\tItems to be removed at restart: "));
}

// The copy deletes the launcher's executable only once the launcher has ended, however long the
// launcher takes to end after the result (lingering_launcher.exe stays 3 s): no attempt is made on it
// while it runs.
TEST_F(DeploymentRun, TheLaunchersExecutableIsRemovedOnlyAfterTheLauncherHasEnded)
{
    installClient();
    ASSERT_TRUE(::CopyFileW((binFolder() + L"\\lingering_launcher.exe").c_str(), launcher().c_str(), FALSE));
    const RunResult result = runLauncher({programPath(), L"3000"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode) << log();
    ASSERT_TRUE(copyEnded());
    EXPECT_TRUE(inventory() == removed()) << narrow(inventoryDifference(removed(), inventory()));
    const std::vector<std::string> lines = messagesOf(log());
    expectLauncherRemovedLast(lines, launcher(), "0");
    EXPECT_EQ(std::string::npos, indexOf(lines, "Warning\tUnable to remove file: " + narrow(launcher())))
        << log();
}

class DeploymentRunBelowProgramFiles : public DeploymentRun {
protected:
    DeploymentRunBelowProgramFiles() : DeploymentRun(true) {}
};

TEST_F(DeploymentRunBelowProgramFiles, AFileHeldInTheInstallFolderGivesRestartRequired)
{
    installClient();
    const std::wstring held = install() + L"\\data\\world.pak";
    UniqueKernelHandle holder(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    const RunResult result = runLauncher({L"/Silent", L"/Wait"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(3010u, result.exitCode) << log();
    ASSERT_TRUE(copyEnded());
    holder.reset();

    // The held file and the folders above it wait for the restart; the launcher's executable does not.
    EXPECT_TRUE(inventory() == removed(client_.linesOf({held})))
        << narrow(inventoryDifference(removed(client_.linesOf({held})), inventory()));
    const std::wstring prefix = L"\\??\\";  // as the list of renames at restart writes its paths
    EXPECT_EQ((std::vector<std::wstring>{prefix + held, prefix + install() + L"\\data", prefix + install()}),
              pendingDeletionsUnder(sandbox_.path()));
    const std::vector<std::string> lines = messagesOf(log());
    expectLauncherRemovedLast(lines, launcher(), "3010");
    EXPECT_EQ(indexOf(lines, "Event\tItems to be removed at restart: 3") + 2, indexOf(lines, "Event\tExit code: 3010"));
}

// The launcher's file, still held by another program once the launcher has ended, is left for the
// restart after the code was reported: the code the tool got is the code the log shows, once, and the
// late step says what it did without a second code.
TEST_F(DeploymentRunBelowProgramFiles, TheLaunchersFileLeftAfterTheReportKeepsTheCodeTheLogShows)
{
    installClient();
    UniqueKernelHandle holder(::CreateFileW(launcher().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    const RunResult result = runLauncher({L"/Silent", L"/Wait"});
    ASSERT_TRUE(result.finished);
    ASSERT_TRUE(copyEnded());
    holder.reset();

    const std::vector<std::string> lines = messagesOf(log());
    std::vector<std::string> codes;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(codes),
                 [](const std::string& line) { return line.rfind("Event\tExit code: ", 0) == 0; });
    EXPECT_EQ(std::vector<std::string>{"Event\tExit code: " + std::to_string(result.exitCode)}, codes) << log();
    EXPECT_EQ(0u, result.exitCode) << "nothing else waits for the restart";
    const std::size_t left = indexOf(lines, "Warning\tThe launcher's file is left for the restart: " + narrow(launcher()));
    ASSERT_NE(std::string::npos, left) << log();
    EXPECT_LT(indexOf(lines, "Event\tExit code: 0"), left);
    EXPECT_EQ(std::vector<std::wstring>{L"\\??\\" + launcher()}, pendingDeletionsUnder(launcher()));
}

// A deployment script started in the install folder (or a double-click in Explorer) hands the launcher
// that folder as its working folder; a working folder is held open, so neither the launcher nor the
// copy, nor anything they start, may keep it: the install folder is gone once the copy has ended.
TEST_F(DeploymentRun, StartedInTheInstallFolderTheInstallFolderIsGoneWhenTheCopyEnds)
{
    installClient();
    std::unique_ptr<ChildProcess> launcherProcess;
    {
        // Only while the launcher starts: this test's own working folder would hold the folder too.
        const CurrentFolder inInstallFolder(install());
        launcherProcess.reset(new ChildProcess(launcher(), {L"/Silent", L"/Wait"}, ProgramRun(temp_.path()).environment()));
    }
    ASSERT_TRUE(launcherProcess->started());
    ASSERT_TRUE(launcherProcess->wait(kRunTimeoutMs));
    EXPECT_EQ(0u, launcherProcess->exitCode()) << log();
    ASSERT_TRUE(copyEnded());
    EXPECT_FALSE(fileExists(install())) << log();
    EXPECT_TRUE(inventory() == removed()) << narrow(inventoryDifference(removed(), inventory()));
    EXPECT_TRUE(pendingDeletionsUnder(sandbox_.path()).empty()) << "nothing left for the restart";
    expectLauncherRemovedLast(messagesOf(log()), launcher(), "0");
}

// The run in place (as the copy runs, "/Handoff") started with the install folder as its working folder:
// it makes the system folder its own working folder first, so the install folder it removes is held by
// no one.
TEST_F(DeploymentRun, InPlaceStartedInTheInstallFolderRemovesTheInstallFolder)
{
    installClient();
    std::unique_ptr<ChildProcess> inPlace;
    {
        const CurrentFolder inInstallFolder(install());
        // The program from the build, as the copy runs from outside the install folder.
        inPlace.reset(new ChildProcess(programPath(), {L"/Silent", L"/Handoff"}, ProgramRun(temp_.path()).environment()));
    }
    ASSERT_TRUE(inPlace->started());
    ASSERT_TRUE(inPlace->wait(kRunTimeoutMs));
    EXPECT_EQ(0u, inPlace->exitCode()) << log();
    EXPECT_FALSE(fileExists(install() + L"\\Tavrel.exe")) << log();
    EXPECT_FALSE(fileExists(install())) << log();
}

// A client library left for the restart while another program held it, and deleted later in the same
// run once the holder had let go (the install folder's walk meets it again), waits for no restart: the
// code is 0. The holder lets go once the log says the library was scheduled; a component uninstaller
// that hangs keeps the run from the install folder's walk meanwhile.
TEST_F(DeploymentRunBelowProgramFiles, ALibraryScheduledAndDeletedLaterInTheRunGivesZero)
{
    installClient();
    const std::wstring library = install() + L"\\KVCore.dll";
    const std::wstring component = install() + L"\\RUDO6DudEvevadavuvOvozovaze.exe";
    ASSERT_TRUE(::CopyFileW((binFolder() + L"\\ArgumentRecorder.exe").c_str(), component.c_str(), FALSE));
    ASSERT_TRUE(writeFileBytes(component + L".standin", "hang"));
    UniqueKernelHandle holder(::CreateFileW(library.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    ChildProcess launcherProcess(launcher(), {L"/Silent", L"/Wait"}, ProgramRun(temp_.path()).environment());
    ASSERT_TRUE(launcherProcess.started());
    const std::string scheduled = "Warning\tScheduled for deletion at restart: " + narrow(library);
    const bool wasScheduled = waitUntil(
        [&] { return indexOf(messagesOf(log()), scheduled) != std::string::npos; }, kRunTimeoutMs);
    holder.reset();
    ASSERT_TRUE(wasScheduled) << log();
    ASSERT_TRUE(launcherProcess.wait(kRunTimeoutMs));
    EXPECT_EQ(0u, launcherProcess.exitCode()) << log();
    ASSERT_TRUE(copyEnded());

    EXPECT_FALSE(fileExists(library));
    const std::vector<std::string> lines = messagesOf(log());
    // The install folder's walk, which deletes it, comes after the library step had left it to the restart.
    EXPECT_LT(indexOf(lines, scheduled), indexOf(lines, "Event\tDelete path: " + narrow(install()))) << log();
    EXPECT_EQ(std::string::npos, indexOf(lines, "Event\tItems to be removed at restart: ")) << log();
    expectLauncherRemovedLast(lines, launcher(), "0");
}

// An uninstaller whose own file another user may change (its install folder opened to everyone) is not
// copied: a copy started elevated without a prompt would run bytes that user could have written. The
// run removes from where it runs, and its own file and the install folder stay, each named and counted.
TEST_F(DeploymentRun, AnUninstallerOthersMayChangeRunsInPlaceAndLeavesItsFileAndFolder)
{
    installClient();
    ASSERT_TRUE(openFolderToEveryone(install()));
    const RunResult result = runLauncher({L"/Silent", L"/Wait"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode) << log();
    const std::vector<std::string> lines = messagesOf(log());
    EXPECT_NE(std::string::npos,
              indexOf(lines, "Warning\tRunning in place, the program's own file can be changed by other users: " +
                                 narrow(launcher())))
        << log();
    EXPECT_EQ(std::string::npos, indexOf(lines, "Event\tHanding off to temporary copy ")) << "nothing was copied";
    const std::size_t file = indexOf(lines, "Warning\tLeft in place, the uninstaller runs from it: " + narrow(launcher()));
    const std::size_t folder =
        indexOf(lines, "Warning\tLeft in place, the uninstaller runs from inside it: " + narrow(install()));
    EXPECT_NE(std::string::npos, file) << log();
    EXPECT_NE(std::string::npos, folder) << log();
    const std::size_t count = indexOf(lines, "Event\tItems left in place: ");
    ASSERT_NE(std::string::npos, count) << log();
    EXPECT_GE(std::stoi(lines[count].substr(std::string("Event\tItems left in place: ").size())), 2);
    EXPECT_TRUE(fileExists(launcher()));
    EXPECT_TRUE(processesRunningFrom(copiesFolder()).empty()) << "no copy runs";
}

// The codes of runs that remove nothing; neither waits for anything.
TEST_F(DeploymentRun, NoClientAndAnotherUninstallerGiveTheirCodes)
{
    ClientRegistration none;
    const ProgramRun program(temp_.path());
    const RunResult noClient = program.run({L"/Silent", L"/Wait"});
    ASSERT_TRUE(noClient.finished);
    EXPECT_EQ(1605u, noClient.exitCode);
    const std::vector<std::string> lines = messagesOf(program.log());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("Error\tUnable to locate client installation.", lines[lines.size() - 2]);
    EXPECT_EQ("Event\tExit code: 1605", lines.back());

    ::DeleteFileW(program.logPath().c_str());
    SingletonHolder other(L"run-mutex");
    ASSERT_TRUE(other.held()) << "waited for singleton_holder.exe to take the mutex";
    ChildProcess blocked(programPath(), {L"/Silent", L"/Wait"}, program.environment());
    ASSERT_TRUE(blocked.started());
    // Long enough for a start on a busy machine, far shorter than the holder holds the name.
    ASSERT_TRUE(blocked.wait(30000)) << "it waited for the other uninstaller";
    EXPECT_EQ(1618u, blocked.exitCode());
    EXPECT_FALSE(fileExists(program.logPath())) << "the other uninstaller's log is not written";
}

// A run that refuses to finish an interrupted removal (the install folder is no longer the folder the
// record names) ends as every run that could not start: 1603 under Wait, with "Exit code: " as the log's
// last line, and 1 without. Nothing is removed.
TEST_F(DeploymentRun, ARefusedFinishingRunGivesRemovalFailed)
{
    ScratchFolder folder;
    const std::wstring scratchInstall = folder / L"Tavrel";
    ASSERT_TRUE(::CreateDirectoryW(scratchInstall.c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(scratchInstall + L"\\data.pak", "data"));
    const std::wstring gone = scratchInstall + L"\\Tavrel.exe";
    ClientRegistration registration(gone);
    // The record of a removal of that path, with the place of a folder that is not this one.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tavrel", 0, KEY_SET_VALUE, &key));
    const DWORD volume = 1;
    const ULONGLONG id = 1;
    const std::wstring elsewhere = folder / L"Elsewhere";
    const bool written =
        ::RegSetValueExW(key, L"RemovalFolderPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(elsewhere.c_str()),
                         static_cast<DWORD>((elsewhere.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        ::RegSetValueExW(key, L"RemovalFolderVolume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&volume),
                         sizeof volume) == ERROR_SUCCESS &&
        ::RegSetValueExW(key, L"RemovalFolderId", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&id), sizeof id) ==
            ERROR_SUCCESS &&
        ::RegSetValueExW(key, L"RemovalInProgress", 0, REG_SZ, reinterpret_cast<const BYTE*>(gone.c_str()),
                         static_cast<DWORD>((gone.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    ASSERT_TRUE(written);

    const std::string refusal = "Error\tNot finishing the interrupted removal: the install folder is no longer the "
                                "one it began on: " + narrow(scratchInstall);
    const ProgramRun program(temp_.path());
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "Wait" : "without Wait");
        ::DeleteFileW(program.logPath().c_str());
        const RunResult result =
            program.run(wait ? std::vector<std::wstring>{L"/Silent", L"/Simulate", L"/Wait"}
                 : std::vector<std::wstring>{L"/Silent", L"/Simulate"});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(wait ? 1603u : 1u, result.exitCode) << program.log();
        const std::vector<std::string> lines = messagesOf(program.log());
        EXPECT_NE(std::string::npos, indexOf(lines, refusal)) << program.log();
        if (wait) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ("Event\tExit code: 1603", lines.back());
        } else {
            EXPECT_EQ(std::string::npos, indexOf(lines, "Event\tExit code: "));
        }
        EXPECT_EQ("data", readFileBytes(scratchInstall + L"\\data.pak"));
    }
}

// The copy ended by force before it reports (here while its dialog waits on the confirmation page): the
// launcher's pipe breaks without a result, which is a removal ended by an error, never a success.
TEST_F(DeploymentRun, ACopyEndedBeforeItReportsGivesRemovalFailed)
{
    ScratchLaunch launch;
    startScratchLauncher(launch);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(nullptr, waitForDialog(launch.copy));
    const UniqueKernelHandle copyProcess(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, launch.copy));
    ASSERT_TRUE(copyProcess.valid());
    ASSERT_TRUE(::TerminateProcess(copyProcess.get(), 9));
    ASSERT_TRUE(launch.process->wait(60000));
    EXPECT_EQ(1603u, launch.process->exitCode());
}

// The dialog of the copy, started by a launcher under Wait from a scratch install folder, cancelled on
// its confirmation page. Simulate: nothing would be removed even if the cancel were lost.
TEST_F(DeploymentRun, CancelOnTheConfirmationPageGivesUserCancelled)
{
    ScratchLaunch launch;
    startScratchLauncher(launch);
    ASSERT_FALSE(HasFailure());
    const HWND dialog = waitForDialog(launch.copy);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(clickControl(dialog, IDCANCEL));
    ASSERT_TRUE(launch.process->wait(60000));
    EXPECT_EQ(1602u, launch.process->exitCode());
    ASSERT_TRUE(copyEnded());
    const std::vector<std::string> lines = messagesOf(log());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("Event\tFinished.", lines[lines.size() - 2]);
    EXPECT_EQ("Event\tExit code: 1602", lines.back());
    EXPECT_TRUE(fileExists(launch.launcher)) << "a cancelled run removes nothing";
}

}  // namespace

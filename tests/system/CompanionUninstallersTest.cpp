#include "utilities/LaunchedProgram.h"

#include "MachineState.h"
#include "TestSupport.h"

#include <tlhelp32.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace testing_support;

namespace {

constexpr const wchar_t* kComponentName = L"RUDO6DudEvevadavuvOvozovaze.exe";

// Puts a copy of ArgumentRecorder at the path, acting as the behaviour says (see ArgumentRecorder.cpp).
bool placeStandIn(const std::wstring& path, const std::string& behaviour)
{
    return ::CopyFileW((binFolder() + L"\\ArgumentRecorder.exe").c_str(), path.c_str(), FALSE) &&
           writeFileBytes(path + L".standin", behaviour);
}


std::vector<std::wstring> recordedArguments(const std::wstring& standIn)
{
    const std::vector<std::wstring> record = readArgumentRecord(standIn + L".record");
    return record.empty() ? record : std::vector<std::wstring>(record.begin() + 1, record.end());
}

bool waitForFile(const std::wstring& path, DWORD timeoutMs)
{
    for (DWORD waited = 0; !fileExists(path) && waited < timeoutMs; waited += 20)
        ::Sleep(20);
    return fileExists(path);
}

// The engine's companion steps, run alone by companion_harness.exe on a client installed in a folder
// of this test, with a path holding a space.
class CompanionSteps : public ::testing::Test {
protected:
    CompanionSteps() = default;
    // The client installed in a folder made below the given one instead.
    explicit CompanionSteps(const std::wstring& parent) : placed_(new ScratchFolder(parent)), base_(placed_->path()) {}
    ~CompanionSteps() override { endProcessesRunningFrom(base_); }

    std::wstring install() const { return base_ + L"\\Game Files"; }
    std::wstring clientProgram() const { return install() + L"\\Tavrel.exe"; }
    std::wstring component() const { return install() + L"\\" + kComponentName; }

    void run(std::vector<std::wstring> arguments = {})
    {
        arguments.insert(arguments.begin(), {temp_ / L"trace.txt", install()});
        std::map<std::wstring, std::wstring> environment = harness_.environment();
        environment.insert(plantedEnvironment_.begin(), plantedEnvironment_.end());
        const RunResult result =
            runProgram(binFolder() + L"\\companion_harness.exe", arguments, environment, 120000);
        ASSERT_TRUE(result.finished);
        ASSERT_EQ(0u, result.exitCode);
        lines_ = splitLines(readFileBytes(temp_ / L"trace.txt"));
    }
    // The progress items that name this test's folder (another test may register an uninstaller).
    std::vector<std::string> progressItems() const
    {
        std::vector<std::string> items;
        for (const std::string& line : lines_)
            if (line.rfind("progress ", 0) == 0 && line.find(narrow(base_)) != std::string::npos)
                items.push_back(line.substr(9));
        return items;
    }
    std::string lineStarting(const std::string& prefix) const
    {
        for (const std::string& line : lines_)
            if (line.rfind(prefix, 0) == 0)
                return line;
        return std::string();
    }
    std::string log() const { return harness_.log(); }
    // What an "environment" stand-in recorded: neither the run's TEMP (the test's scratch folder) nor
    // the variable planted in the run's environment, but a TEMP of the user's own.
    void expectEnvironmentOfItsOwn(const std::wstring& program) const
    {
        SCOPED_TRACE(narrow(program));
        const std::vector<std::string> record = splitLines(readFileBytes(program + L".environment"));
        ASSERT_EQ(2u, record.size()) << "it ran";
        EXPECT_EQ("TAVREL_PLANTED=", record[1]);
        EXPECT_NE("TEMP=" + narrow(temp_.path()), record[0]);
        EXPECT_NE("TEMP=", record[0]) << "the user's own TEMP";
    }

    ScratchFolder temp_;
    ScratchFolder client_;
    std::unique_ptr<ScratchFolder> placed_;
    std::wstring base_ = client_.path();
    ProgramRun harness_{temp_.path(), binFolder() + L"\\companion_harness.exe"};
    std::vector<std::string> lines_;
    // Variables the run is started with besides its TEMP and TMP.
    std::map<std::wstring, std::wstring> plantedEnvironment_;

    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(install().c_str(), nullptr)); }
};

TEST_F(CompanionSteps, ClientCommandRunsWithItsSwitchesAndShowsUnquotedAsOneItem)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "record"));
    run();
    const std::vector<std::wstring> expected = {clientProgram(), L"/noUpdate", L"/Uninstall"};
    EXPECT_EQ(expected, recordedArguments(clientProgram()));
    const std::vector<std::string> items = {"Execute: |" + narrow(clientProgram()) + " /noUpdate /Uninstall|100"};
    EXPECT_EQ(items, progressItems()) << "no component uninstaller exists, so it is not reported";
    EXPECT_NE(std::string::npos, log().find("Event\tLaunching \"" + narrow(clientProgram()) + "\" /noUpdate /Uninstall\r\n"))
        << log();
    EXPECT_EQ(std::string::npos, log().find("Warning\t")) << log();
    // Started in the system folder, neither in the harness's working folder nor in the install folder:
    // a working folder is held open, and would keep the install folder from going.
    const std::string folder = readFileBytes(clientProgram() + L".folder");
    const std::wstring started(reinterpret_cast<const wchar_t*>(folder.data()), folder.size() / sizeof(wchar_t));
    wchar_t system[MAX_PATH + 1] = {};
    ASSERT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH + 1));
    EXPECT_EQ(0, _wcsicmp(system, started.c_str())) << narrow(started);
}

TEST_F(CompanionSteps, MissingClientProgramIsReportedAndLoggedThenTheComponentRunsWithS)
{
    ASSERT_TRUE(placeStandIn(component(), "record"));
    run();
    EXPECT_FALSE(fileExists(clientProgram() + L".record"));
    const std::vector<std::wstring> expected = {component(), L"/S"};
    EXPECT_EQ(expected, recordedArguments(component()));
    const std::vector<std::string> items = {"Execute: |" + narrow(clientProgram()) + " /noUpdate /Uninstall|100",
                                            "Execute: |" + narrow(component()) + " /S|100"};
    EXPECT_EQ(items, progressItems());
    EXPECT_NE(std::string::npos, log().find("Event\tLaunching \"" + narrow(clientProgram()) + "\" /noUpdate /Uninstall\r\n"));
}

TEST_F(CompanionSteps, HangingClientProgramIsEndedAtTheTimeLimit)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "hang"));
    run();
    EXPECT_TRUE(fileExists(clientProgram() + L".record")) << "it ran";
    EXPECT_EQ("after client: running 0; files Tavrel.exe,Tavrel.exe.record,Tavrel.exe.standin", lineStarting("after client"));
    EXPECT_NE(std::string::npos, log().find("Warning\tEnding a started program still running after 15000 ms\r\n")) << log();
}

TEST_F(CompanionSteps, ComponentUninstallerThatHandsOverToAChildIsWaitedForUntilTheChildEnds)
{
    ASSERT_TRUE(placeStandIn(component(), "spawn-finish"));
    run();
    const std::string name = narrow(kComponentName);
    // The child writes its ".child.done" two seconds after its parent ended: the step waited for it.
    EXPECT_EQ("after download manager: running 0; files " + name + "," + name + ".child.done," + name +
                  ".child.record," + name + ".record," + name + ".standin",
              lineStarting("after download manager"));
    EXPECT_EQ(std::string::npos, log().find("Warning\t")) << log();
}

// A companion's job allows no breakaway: a child that asks for it is refused, and one started in the
// job instead is ended with it at the time limit, so nothing the companion starts outlives the step.
TEST_F(CompanionSteps, AChildThatAsksToBreakAwayIsHeldInTheJobAndEndedWithIt)
{
    ASSERT_TRUE(placeStandIn(component(), "spawn-detach"));
    run();
    const std::string name = narrow(kComponentName);
    EXPECT_EQ("after download manager: running 0; files " + name + "," + name + ".breakaway-refused," + name +
                  ".child.done," + name + ".child.record," + name + ".detached.record," + name + ".record," + name +
                  ".standin",
              lineStarting("after download manager"));
    EXPECT_NE(std::string::npos, log().find("Warning\tEnding a started program still running after 15000 ms\r\n"))
        << log();
    EXPECT_TRUE(processesRunningFrom(install()).empty()) << "nothing it started outlives the step";
}

TEST_F(CompanionSteps, AChildThatHangsIsEndedWithItsParentsProgramAtTheTimeLimit)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "spawn-hang"));
    run();
    EXPECT_EQ("after client: running 0; files Tavrel.exe,Tavrel.exe.child.record,Tavrel.exe.record,Tavrel.exe.standin",
              lineStarting("after client"));
    EXPECT_NE(std::string::npos, log().find("Warning\tEnding a started program still running after 15000 ms\r\n")) << log();
}

TEST_F(CompanionSteps, SimulateReportsTheSameItemsAndStartsNothing)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "hang"));
    ASSERT_TRUE(placeStandIn(component(), "hang"));
    run({L"/Simulate"});
    const std::vector<std::string> items = {"Execute: |" + narrow(clientProgram()) + " /noUpdate /Uninstall|100",
                                            "Execute: |" + narrow(component()) + " /S|100"};
    EXPECT_EQ(items, progressItems());
    EXPECT_FALSE(fileExists(clientProgram() + L".record"));
    EXPECT_FALSE(fileExists(component() + L".record"));
    EXPECT_EQ(std::string::npos, log().find("Launching ")) << log();
    EXPECT_EQ(std::string::npos, log().find("Warning\t")) << "the signalled event ends each wait at once: " << log();
}

TEST_F(CompanionSteps, CountingPassCountsEachProgramAndStartsNothing)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "hang"));
    ASSERT_TRUE(placeStandIn(component(), "hang"));
    run({L"--counting"});
    EXPECT_TRUE(progressItems().empty()) << "counted, not reported";
    const std::string items = lineStarting("items ");
    EXPECT_TRUE(items == "items 2" || items == "items 3") << items << " (3 while another test registers an uninstaller)";
    EXPECT_FALSE(fileExists(clientProgram() + L".record"));
    EXPECT_FALSE(fileExists(component() + L".record"));
    EXPECT_EQ(std::string::npos, log().find("Launching ")) << log();
}

// Whether a stand-in that ran with "rights" had the Administrators group enabled.
std::string rightsOf(const std::wstring& standIn)
{
    return readFileBytes(standIn + L".rights");
}

TEST_F(CompanionSteps, ProgramsInAFolderOpenToEveryoneRunAsTheAccountsUnelevatedTwin)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "rights"));
    ASSERT_TRUE(placeStandIn(component(), "rights"));
    ASSERT_TRUE(openFolderToEveryone(install()));
    run();
    // The account's own unelevated twin: not elevated, of the limited elevation type, the same user.
    // (Windows makes the twin's Administrators group deny-only; Wine's twin reports it enabled, so the
    // "rights" record is not read here.)
    for (const std::wstring& program : {clientProgram(), component()})
        EXPECT_EQ("not elevated 3 " + narrow(ownUserSid()), readFileBytes(program + L".token"));
    const std::vector<std::string> items = {"Execute: |" + narrow(clientProgram()) + " /noUpdate /Uninstall|100",
                                            "Execute: |" + narrow(component()) + " /S|100"};
    EXPECT_EQ(items, progressItems()) << "the same items as ever";
    for (const std::wstring& program : {clientProgram(), component()})
        EXPECT_NE(std::string::npos, log().find("Warning\tStarted without administrator rights, its folder can be "
                                                "changed by other users: " +
                                                narrow(program) + "\r\n"))
            << log();
}

TEST_F(CompanionSteps, AFinishingRunNeverStartsTheClientsExecutable)
{
    // Gone when a removal was interrupted: whatever is at its path now was put there by someone else.
    ASSERT_TRUE(placeStandIn(clientProgram(), "rights"));
    ASSERT_TRUE(placeStandIn(component(), "rights"));
    run({L"--finishing"});
    EXPECT_FALSE(fileExists(clientProgram() + L".record"));
    EXPECT_EQ("administrator", rightsOf(component())) << "the component is an uninstaller of its own";
    const std::vector<std::string> items = {"Execute: |" + narrow(component()) + " /S|100"};
    EXPECT_EQ(items, progressItems());
    EXPECT_EQ(std::string::npos, log().find("Launching \"" + narrow(clientProgram()))) << log();
}

// Whatever the run's own environment holds (a TEMP that names the scratch folder its caller chose, a
// variable only the run was given) reaches no companion, started with full rights or with the
// account's unelevated twin: each gets an environment made for its user.
TEST_F(CompanionSteps, ProgramsInAFolderOpenToEveryoneGetAnEnvironmentOfTheirOwn)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "environment"));
    ASSERT_TRUE(placeStandIn(component(), "environment"));
    ASSERT_TRUE(openFolderToEveryone(install()));
    plantedEnvironment_[L"TAVREL_PLANTED"] = L"planted by the run's caller";
    run();
    for (const std::wstring& program : {clientProgram(), component()})
        expectEnvironmentOfItsOwn(program);
}

// Below Program Files, where only administrators change anything, the programs keep the run's rights.
class CompanionStepsBelowProgramFiles : public CompanionSteps {
protected:
    CompanionStepsBelowProgramFiles() : CompanionSteps(programFilesFolder()) {}
};

TEST_F(CompanionStepsBelowProgramFiles, ProgramsRunWithAdministratorRights)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "rights"));
    ASSERT_TRUE(placeStandIn(component(), "rights"));
    run();
    EXPECT_EQ("administrator", rightsOf(clientProgram()));
    EXPECT_EQ("administrator", rightsOf(component()));
    EXPECT_EQ(std::string::npos, log().find("Warning\t")) << log();
}

TEST_F(CompanionStepsBelowProgramFiles, ProgramsWithAdministratorRightsGetAnEnvironmentOfTheirOwn)
{
    ASSERT_TRUE(placeStandIn(clientProgram(), "environment"));
    ASSERT_TRUE(placeStandIn(component(), "environment"));
    plantedEnvironment_[L"TAVREL_PLANTED"] = L"planted by the run's caller";
    run();
    EXPECT_EQ(std::string::npos, log().find("Warning\t")) << "started with the run's rights: " << log();
    for (const std::wstring& program : {clientProgram(), component()})
        expectEnvironmentOfItsOwn(program);
}

// The program object itself, with short limits.
class LaunchedPrograms : public ::testing::Test {
protected:
    ~LaunchedPrograms() override { endProcessesRunningFrom(folder_.path()); }
    ScratchFolder folder_;
};

TEST_F(LaunchedPrograms, EndingAProgramEndsTheProcessesItStarted)
{
    const std::wstring standIn = folder_ / L"spawner.exe";
    ASSERT_TRUE(placeStandIn(standIn, "spawn-hang"));
    LaunchedProgram program;
    ASSERT_TRUE(launch({standIn}, program));
    EXPECT_TRUE(program.followsDescendants()) << "jobs are available on this system";
    ASSERT_TRUE(waitForFile(standIn + L".child.record", 10000));
    EXPECT_TRUE(program.waitOrEnd(300, 5000, SparedProcesses())) << "everything ended after the termination";
    EXPECT_TRUE(processesRunningFrom(folder_.path()).empty());
}

TEST_F(LaunchedPrograms, ProcessesStillRunningWhenTheProgramObjectGoesAreEnded)
{
    // As when the uninstaller itself is ended while a companion hangs: its handles close.
    const std::wstring standIn = folder_ / L"spawner.exe";
    ASSERT_TRUE(placeStandIn(standIn, "spawn-hang"));
    {
        LaunchedProgram program;
        ASSERT_TRUE(launch({standIn}, program));
        ASSERT_TRUE(program.followsDescendants());
        ASSERT_TRUE(waitForFile(standIn + L".child.record", 10000));
        ASSERT_FALSE(processesRunningFrom(folder_.path()).empty()) << "the child runs";
    }
    for (int i = 0; i < 100 && !processesRunningFrom(folder_.path()).empty(); ++i)
        ::Sleep(100);
    EXPECT_TRUE(processesRunningFrom(folder_.path()).empty());
}

TEST_F(LaunchedPrograms, AProgramThatEndsInTimeIsNotEnded)
{
    const std::wstring standIn = folder_ / L"quick.exe";
    ASSERT_TRUE(placeStandIn(standIn, "spawn-finish"));
    LaunchedProgram program;
    ASSERT_TRUE(launch({standIn, L"x"}, program));
    EXPECT_TRUE(program.waitOrEnd(30000, 5000, SparedProcesses()));
    EXPECT_TRUE(fileExists(standIn + L".child.done"));
    DWORD exitCode = 99;
    ::GetExitCodeProcess(program.process(), &exitCode);
    EXPECT_EQ(0u, exitCode);
}

TEST_F(LaunchedPrograms, WithoutAJobOnlyTheOneProcessIsWaitedFor)
{
    const std::wstring standIn = folder_ / L"spawner.exe";
    ASSERT_TRUE(placeStandIn(standIn, "spawn-hang"));
    UniqueKernelHandle process;
    ASSERT_TRUE(launch({standIn}, &process));
    LaunchedProgram program(std::move(process));
    EXPECT_FALSE(program.followsDescendants());
    EXPECT_TRUE(program.waitOrEnd(30000, 5000, SparedProcesses())) << "the parent ends by itself";
    ASSERT_TRUE(waitForFile(standIn + L".child.record", 10000));
    EXPECT_EQ(1u, processesRunningFrom(folder_.path()).size()) << "the child was neither waited for nor ended";
}

TEST_F(LaunchedPrograms, AProgramThatCannotStartGivesNothingToWaitFor)
{
    LaunchedProgram program;
    EXPECT_FALSE(launch({folder_ / L"missing.exe"}, program));
    EXPECT_FALSE(program.valid());
    EXPECT_TRUE(program.waitOrEnd(0, 0, SparedProcesses()));
}

}  // namespace

// The engine's stopping loop, run for real (not simulated) in engine_harness.exe: as system tests, since
// a real pass acts on the client's machine-wide folders, keys and services, which only one test at a
// time may touch. The harness's installation record names a folder that does not exist.
#include "EngineHarnessRun.h"
#include "TestServices.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class EngineStopping : public EngineHarnessTest {
protected:
    RunResult run(const std::vector<std::wstring>& arguments) { return runHarness(arguments); }
};

TEST_F(EngineStopping, SilentRunGoesThroughEveryStateOnTheWorkerWithoutInput)
{
    const RunResult result = run({L"/Silent", L"--instances=never"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    for (const char* state : {"engine 2000 worker", "engine 2001 worker", "engine 2003 worker", "engine 2004 worker",
                              "engine 2005 worker"})
        EXPECT_EQ(1u, count(state)) << state << " in " << traceText();
    EXPECT_FALSE(has("engine 2002 worker")) << "no copy runs: the waiting state is skipped";
    EXPECT_FALSE(has("ui instancesDetected main"));
    EXPECT_EQ(2u, count("check none worker")) << "once in the check, once after the stop attempt";
    EXPECT_LT(indexOf("ui uninstallFinished main"), indexOf("main loop ended main"));
}

TEST_F(EngineStopping, RunningCopiesLeadThroughTheWaitingStateAndTenStopAttempts)
{
    const RunResult result = run({L"/Silent", L"--instances=always"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_EQ(1u, count("engine 2002 worker"));
    EXPECT_EQ(1u, count("ui instancesDetected main"));
    EXPECT_LT(indexOf("ui instancesDetected main"), indexOf("ui uninstallStarted main"));
    EXPECT_TRUE(has("instance checks 11 main")) << "one check, then 10 attempts that each check: " << traceText();
    EXPECT_EQ(1u, count("engine 2005 worker")) << "the removal goes on although copies still run";
}

// A client service that will not stop is marked for deletion in the first attempt; the later attempts,
// made because copies still run, neither stop it again nor wait for it.
TEST_F(EngineStopping, AServiceMarkedForDeletionIsNotStoppedAgainInLaterAttempts)
{
    const std::wstring record = temp_ / L"service-record.txt";
    TestService service(L"Tavrel Client Service", record, L"ignore-stop");
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());
    const RunResult result = run({L"/Silent", L"--instances=always", L"--services"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(has("instance checks 11 main")) << traceText();
    EXPECT_EQ("started\r\ncontrol 1\r\n", readFileBytes(record)) << "one stop command in ten attempts";
    const std::string marked = "Warning\tService still running, removed at restart: Tavrel Client Service\r\n";
    const std::string text = log();
    const std::size_t first = text.find(marked);
    ASSERT_NE(std::string::npos, first) << text;
    EXPECT_EQ(std::string::npos, text.find(marked, first + 1)) << "marked once";
}

}  // namespace

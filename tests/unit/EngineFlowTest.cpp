#include "EngineHarnessRun.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

// Every run simulates (but one, whose real pass holds only the harness's own step): a real pass would act
// on the client's machine-wide folders, keys and services, which tests running beside these may be using. The runs that need the real stopping loop are system
// tests (EngineStoppingTest).
class EngineFlow : public EngineHarnessTest {
protected:
    RunResult run(std::vector<std::wstring> arguments)
    {
        if (std::find(arguments.begin(), arguments.end(), L"/Simulate") == arguments.end())
            arguments.push_back(L"/Simulate");
        return runHarness(arguments);
    }
};

TEST_F(EngineFlow, UserInterfaceReceivesStartedThenEveryProgressItemThenFinishedOnTheMainThread)
{
    const RunResult result = run({L"/Silent", L"--steps=4"});
    ASSERT_TRUE(result.finished);
    std::vector<std::string> uiLines;
    std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(uiLines),
                 [](const std::string& line) { return line.rfind("ui ", 0) == 0; });
    ASSERT_GE(uiLines.size(), 6u) << traceText();
    EXPECT_EQ("ui uninstallStarted main", uiLines.front());
    EXPECT_EQ("ui uninstallFinished main", uiLines.back());
    // The removal's own steps report items before the harness's four, which come last, in order.
    const std::vector<std::string> last(uiLines.end() - 5, uiLines.end() - 1);
    int previousPercent = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string prefix = "ui progress C:\\item" + std::to_string(i + 1) + " ";
        ASSERT_EQ(0u, last[i].rfind(prefix, 0)) << last[i];
        const int percent = std::stoi(last[i].substr(prefix.size()));
        EXPECT_GT(percent, previousPercent) << last[i];
        EXPECT_EQ(" main", last[i].substr(last[i].size() - 5));
        previousPercent = percent;
    }
    EXPECT_EQ(100, previousPercent);
}

TEST_F(EngineFlow, SimulateOnlyWaitsInTheStoppingState)
{
    const RunResult result = run({L"/Silent", L"/Simulate", L"--instances=always"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(has("instance checks 1 main")) << "no stop attempt checks again: " << traceText();
    EXPECT_TRUE(has("ui uninstallFinished main"));
}

TEST_F(EngineFlow, ItemsLeftForTheRestartOrInPlaceReachTheUserInterfaceBeforeTheFinishedPageNeverWhenSimulated)
{
    // A real pass is safe here: the harness turns the removal steps off and stands in for the running
    // check, so only its own step runs, which leaves two items for the restart and three in place as
    // held files would.
    const RunResult real = runHarness({L"/Silent", L"--restart-items=2", L"--left-items=3"});
    ASSERT_TRUE(real.finished);
    EXPECT_EQ(0u, real.exitCode);
    ASSERT_TRUE(has("ui restart items 2 main")) << traceText();
    ASSERT_TRUE(has("ui left items 3 main")) << traceText();
    EXPECT_LT(indexOf("ui restart items 2 main"), indexOf("ui uninstallFinished main")) << traceText();
    EXPECT_LT(indexOf("ui left items 3 main"), indexOf("ui uninstallFinished main")) << traceText();

    const RunResult simulated = run({L"/Silent", L"--restart-items=2", L"--left-items=3"});
    ASSERT_TRUE(simulated.finished);
    EXPECT_TRUE(has("ui uninstallFinished main"));
    EXPECT_EQ(0u, count("ui restart items 2 main")) << traceText();
    EXPECT_EQ(0u, count("ui left items 3 main")) << traceText();
}

TEST_F(EngineFlow, WhatWasKeptAndWhereThingsStayedReachTheUserInterfaceWholeNeverWhenSimulated)
{
    // Past 4 GiB, so that no narrower number could carry it.
    const std::string kept = "ui kept 53687091200 in C:\\ProgramData\\Tavrel, client files in D:\\Elsewhere\\Tavrel, "
                             "cache left in C:\\Cache main";
    const RunResult real = runHarness({L"/Silent", L"--kept-bytes=53687091200"});
    ASSERT_TRUE(real.finished);
    ASSERT_TRUE(has(kept)) << traceText();
    EXPECT_LT(indexOf(kept), indexOf("ui uninstallFinished main")) << traceText();

    const RunResult simulated = run({L"/Silent", L"--kept-bytes=53687091200"});
    ASSERT_TRUE(simulated.finished);
    EXPECT_TRUE(has("ui uninstallFinished main"));
    EXPECT_EQ(0u, count(kept)) << traceText();
}

TEST_F(EngineFlow, ASecondStartThreadDoesNothing)
{
    const RunResult result = run({L"/Silent", L"--start-twice"});
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(has("second start true main"));
    EXPECT_EQ(1u, count("engine 2000 worker")) << "one worker, started once: " << traceText();
}

// The removal is never cut in half: when the main loop ends while the worker removes, the stop waits
// past its usual 5000 ms for as long as the removal runs (here 8 s), and the worker ends by itself.
TEST_F(EngineFlow, MainLoopEndingWhileTheWorkerRemovesWaitsForTheRemovalToEnd)
{
    const RunResult result = run({L"/Silent", L"--busy-step=8000", L"--quit-after-start"});
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(has("busy worker"));
    EXPECT_TRUE(has("busy done worker")) << traceText();
    EXPECT_TRUE(has("engine 2005 worker")) << "the removal reached its end: " << traceText();
    EXPECT_LT(indexOf("busy done worker"), indexOf("stopped main")) << traceText();
    EXPECT_EQ(std::string::npos, log().find("Terminating the worker thread")) << log();
    EXPECT_NE(std::string::npos, log().find("] Event\tWaiting for the removal to end\r\n")) << log();
}

// A ready worker that is not removing and does not take WM_QUIT (here: inside its running-copies
// check) is still ended by force after 5000 ms, so the program never hangs there.
TEST_F(EngineFlow, AWorkerThatIsNotRemovingAndDoesNotEndIsEndedByForce)
{
    const RunResult result = run({L"/Silent", L"--slow-check"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(has("slow check worker")) << traceText();
    EXPECT_NE(std::string::npos, log().find("] Warning\tTerminating the worker thread\r\n")) << log();
    EXPECT_EQ(std::string::npos, log().find("Waiting for the removal to end")) << log();
}

// A worker that never became ready (here: still starting, past the ready wait and past the stop's
// 5000 ms) is waited for to its end, never ended by force: it might be inside the loader or hold the
// log's lock. The run does not start.
TEST_F(EngineFlow, AWorkerThatNeverBecameReadyIsWaitedForNotEndedByForce)
{
    const RunResult result = run({L"/Silent", L"--slow-start=8000"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(1u, result.exitCode);
    EXPECT_TRUE(has("not started main")) << traceText();
    EXPECT_EQ(std::string::npos, log().find("Terminating the worker thread")) << log();
    EXPECT_EQ(std::string::npos, log().find("Waiting for the removal to end")) << log();
    EXPECT_FALSE(has("engine 2001 worker")) << "the worker told to stop ran nothing more: " << traceText();
}

TEST_F(EngineFlow, UnknownThreadMessagesAreLoggedAndDropped)
{
    const RunResult result = run({L"/Silent", L"--unknown-message"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_NE(std::string::npos,
              log().find("] Error\tUnknown message received: { message: 1029; wParam: 7; lParam: -3 }\r\n"))
        << log();
    EXPECT_TRUE(has("ui uninstallFinished main")) << "the worker carried on";
}

TEST_F(EngineFlow, AWorkerThatIsNotReadyInTimeIsStoppedAndTheRunDoesNotStart)
{
    const RunResult result = run({L"/Silent", L"--slow-start"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(1u, result.exitCode);
    EXPECT_TRUE(has("slow start worker"));
    EXPECT_TRUE(has("not started main"));
    EXPECT_FALSE(has("ready main")) << "the user interface is never started";
    EXPECT_NE(std::string::npos, log().find("] Error\tThe worker thread did not become ready\r\n")) << log();
}

TEST_F(EngineFlow, AWorkerThatIsNotReadyInTimeLeavesTheEngineToNoThreadSoALaterConfirmationRunsNothing)
{
    const RunResult result = run({L"/Silent", L"--slow-start", L"--instances=never", L"--confirm-anyway"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(1u, result.exitCode);
    ASSERT_TRUE(has("confirmed main")) << traceText();
    for (const char* line : {"engine 2001 main", "engine 2001 worker", "check none main", "check none worker",
                             "ui uninstallStarted main"})
        EXPECT_FALSE(has(line)) << line << " in " << traceText();
}

// Percent of the counted items: clamped at 100 when the real pass reports more, 100 for every item
// when nothing was counted.
struct PercentCase {
    const wchar_t* counted;
    const wchar_t* real;
    std::vector<std::string> expected;
};

TEST_F(EngineFlow, PercentFollowsTheCountOfTheCountingPass)
{
    const PercentCase cases[] = {
        {L"4", L"2", {"ui progress C:\\item1 25 main", "ui progress C:\\item2 50 main"}},
        {L"2", L"4",
         {"ui progress C:\\item1 50 main", "ui progress C:\\item2 100 main", "ui progress C:\\item3 100 main",
          "ui progress C:\\item4 100 main"}},
        {L"0", L"3",
         {"ui progress C:\\item1 100 main", "ui progress C:\\item2 100 main", "ui progress C:\\item3 100 main"}},
    };
    for (const PercentCase& c : cases) {
        const RunResult result =
            run({L"/Silent", L"--instances=never", std::wstring(L"--steps=") + c.counted,
                 std::wstring(L"--real-steps=") + c.real});
        ASSERT_TRUE(result.finished);
        std::vector<std::string> progress;
        std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(progress),
                     [](const std::string& line) { return line.rfind("ui progress ", 0) == 0; });
        EXPECT_EQ(c.expected, progress) << narrow(c.counted) << " counted, " << narrow(c.real) << " reported: "
                                        << traceText();
        EXPECT_TRUE(has("ui uninstallFinished main"));
    }
}

TEST_F(EngineFlow, AProgramEndedByForceMidRunLeavesEveryLineItWroteInTheLog)
{
    ChildProcess child(binFolder() + L"\\engine_harness.exe", {trace(), L"/Silent", L"/Simulate", L"--busy-step"},
                       harness_.environment());
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(waitForFileText(trace(), "busy worker")) << "waited for the worker's busy step to begin";
    ASSERT_TRUE(::TerminateProcess(child.handle(), 9));
    ASSERT_TRUE(child.wait(60000));

    const std::vector<LogLine> lines = logLinesOfLastRun(log());
    ASSERT_FALSE(lines.empty()) << log();
    for (unsigned i = 0; i < lines.size(); ++i)
        EXPECT_EQ(i, lines[i].number) << lines[i].text;
    EXPECT_EQ("Busy line 200 of 200", lines.back().text) << "the last line written before the program ended";
    EXPECT_EQ(200, std::count_if(lines.begin(), lines.end(), [](const LogLine& line) {
                  return line.text.rfind("Busy line ", 0) == 0;
              }));
}

}  // namespace

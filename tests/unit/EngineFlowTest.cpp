#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

// Runs the engine with the user-interface machine in a process of its own (engine_harness.exe) and
// reads back what each side saw, and on which thread.
class EngineFlow : public ::testing::Test {
protected:
    RunResult run(std::vector<std::wstring> arguments)
    {
        arguments.insert(arguments.begin(), trace());
        const RunResult result = harness_.run(arguments, 60000);
        lines_ = splitLines(readFileBytes(trace()));
        return result;
    }
    std::wstring trace() const { return temp_ / L"trace.txt"; }
    std::string log() const { return harness_.log(); }

    std::size_t count(const std::string& line) const { return std::count(lines_.begin(), lines_.end(), line); }
    std::size_t indexOf(const std::string& line) const
    {
        return std::find(lines_.begin(), lines_.end(), line) - lines_.begin();
    }
    bool has(const std::string& line) const { return indexOf(line) < lines_.size(); }
    std::string traceText() const
    {
        std::string text;
        for (const std::string& line : lines_)
            text += line + " | ";
        return text;
    }

    ScratchFolder temp_;
    ProgramRun harness_{temp_.path(), binFolder() + L"\\engine_harness.exe"};
    std::vector<std::string> lines_;
};

TEST_F(EngineFlow, SilentRunGoesThroughEveryStateOnTheWorkerWithoutInput)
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

TEST_F(EngineFlow, UserInterfaceReceivesStartedThenEveryProgressItemThenFinishedOnTheMainThread)
{
    const RunResult result = run({L"/Silent", L"--steps=4"});
    ASSERT_TRUE(result.finished);
    const std::vector<std::string> expected = {"ui uninstallStarted main", "ui progress C:\\item1 25 main",
                                               "ui progress C:\\item2 50 main", "ui progress C:\\item3 75 main",
                                               "ui progress C:\\item4 100 main", "ui uninstallFinished main"};
    std::vector<std::string> uiLines;
    std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(uiLines),
                 [](const std::string& line) { return line.rfind("ui ", 0) == 0; });
    EXPECT_EQ(expected, uiLines) << traceText();
}

TEST_F(EngineFlow, RunningCopiesLeadThroughTheWaitingStateAndTenStopAttempts)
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

TEST_F(EngineFlow, SimulateOnlyWaitsInTheStoppingState)
{
    const RunResult result = run({L"/Silent", L"/Simulate", L"--instances=always"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(has("instance checks 1 main")) << "no stop attempt checks again: " << traceText();
    EXPECT_TRUE(has("ui uninstallFinished main"));
}

TEST_F(EngineFlow, ASecondStartThreadDoesNothing)
{
    const RunResult result = run({L"/Silent", L"--start-twice"});
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(has("second start true main"));
    EXPECT_EQ(1u, count("engine 2000 worker")) << "one worker, started once: " << traceText();
}

TEST_F(EngineFlow, MainLoopEndingWhileTheWorkerIsBusyStopsTheWorkerAnyway)
{
    // The removal step sleeps for a minute; the main loop ends as soon as the removal has started.
    const RunResult result = run({L"/Silent", L"--busy-step", L"--quit-after-start"});
    ASSERT_TRUE(result.finished) << "the stop must not wait for the busy worker";
    EXPECT_TRUE(has("busy worker"));
    EXPECT_TRUE(has("stopped main"));
    EXPECT_FALSE(has("ui uninstallFinished main"));
    EXPECT_NE(std::string::npos, log().find("] Warning\tTerminating the worker thread\r\n"));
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
    ChildProcess child(binFolder() + L"\\engine_harness.exe", {trace(), L"/Silent", L"--busy-step"},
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

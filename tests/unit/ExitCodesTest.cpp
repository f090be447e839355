#include "frame/ExitCodes.h"
#include "engine/RemovalTally.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Without Wait the codes stay what they always were; under Wait they are Windows Installer's.
TEST(ExitCodes, EachOutcomeHasItsCodeWithAndWithoutWait)
{
    struct Case {
        RunOutcome outcome;
        int withoutWait;
        int underWait;
    };
    const Case cases[] = {
        {RunOutcome::Cancelled, 0, 1602},
        {RunOutcome::Interrupted, 0, 1603},
        {RunOutcome::NoClient, 1, 1605},
        {RunOutcome::AnotherRunning, 1, 1618},
        {RunOutcome::NotStarted, 1, 1603},
    };
    const RemovalTally nothingLeft;
    for (const Case& c : cases) {
        EXPECT_EQ(c.withoutWait, exitCodeFor(c.outcome, false, nothingLeft)) << static_cast<int>(c.outcome);
        EXPECT_EQ(c.underWait, exitCodeFor(c.outcome, true, nothingLeft)) << static_cast<int>(c.outcome);
    }
    EXPECT_EQ(0, exitCodeFor(RunOutcome::Finished, false, nothingLeft));
    EXPECT_EQ(finishedRemovalExitCode(nothingLeft), exitCodeFor(RunOutcome::Finished, true, nothingLeft));
}

// Every ending the entry can reach has its code, with and without Wait: the table a reader of the entry
// looks the code up in.
TEST(ExitCodes, EachEndingOfTheRunHasItsCodeWithAndWithoutWait)
{
    struct Case {
        RunEnding ending;
        int withoutWait;
        int underWait;
    };
    const Case cases[] = {
        {RunEnding::GuardNotMade, 1, 1603},
        {RunEnding::AnotherRunning, 1, 1618},
        {RunEnding::NoCom, 1, 1603},
        {RunEnding::NoClient, 1, 1605},
        {RunEnding::InterruptedElsewhere, 1, 1603},
        {RunEnding::HandoffRefused, 1, 1603},
        {RunEnding::HandedOff, 0, 0},
        {RunEnding::NoWorker, 1, 1603},
        {RunEnding::NoDialog, 1, 1603},
        {RunEnding::Cancelled, 0, 1602},
        {RunEnding::Interrupted, 0, 1603},
        {RunEnding::Finished, 0, 0},
    };
    const RemovalTally nothingLeft;
    for (const Case& c : cases) {
        EXPECT_EQ(c.withoutWait, exitCodeFor(c.ending, false, nothingLeft)) << static_cast<int>(c.ending);
        EXPECT_EQ(c.underWait, exitCodeFor(c.ending, true, nothingLeft)) << static_cast<int>(c.ending);
    }
    RemovalTally leftForRestart;
    leftForRestart.removedAtRestart = 1;
    EXPECT_EQ(3010, exitCodeFor(RunEnding::Finished, true, leftForRestart));
}

// How the main loop ended decides the ending, and so the code: a run whose dialog could not be made
// did not start (1603 under Wait), it neither finished nor was cancelled.
TEST(ExitCodes, TheEndOfTheMainLoopGivesItsEndingAndCode)
{
    struct Case {
        bool removalFinished;
        bool pagesEndedBeforeRemoval;
        bool silent;
        bool dialogMade;
        RunEnding ending;
        int underWait;
    };
    const Case cases[] = {
        {true, false, false, true, RunEnding::Finished, 0},
        {true, false, true, false, RunEnding::Finished, 0},
        {false, true, false, true, RunEnding::Cancelled, 1602},
        {false, true, true, false, RunEnding::Cancelled, 1602},
        {false, true, false, false, RunEnding::NoDialog, 1603},
        {false, false, false, true, RunEnding::Interrupted, 1603},
        {false, false, true, false, RunEnding::Interrupted, 1603},
    };
    const RemovalTally nothingLeft;
    for (const Case& c : cases) {
        LoopEnd loop;
        loop.removalFinished = c.removalFinished;
        loop.pagesEndedBeforeRemoval = c.pagesEndedBeforeRemoval;
        loop.silent = c.silent;
        loop.dialogMade = c.dialogMade;
        const RunEnding ending = endingOf(loop);
        const std::string row = std::to_string(c.removalFinished) + std::to_string(c.pagesEndedBeforeRemoval) +
                                std::to_string(c.silent) + std::to_string(c.dialogMade);
        EXPECT_EQ(static_cast<int>(c.ending), static_cast<int>(ending)) << row;
        EXPECT_EQ(c.underWait, exitCodeFor(ending, true, nothingLeft)) << row;
    }
}

// A finished removal asks for the restart under Wait only when something waits for it; items left in
// place for good do not make a restart worth anything.
TEST(ExitCodes, AFinishedRemovalAsksForTheRestartOnlyForItemsLeftToIt)
{
    struct Case {
        int removedAtRestart;
        int leftInPlace;
        int underWait;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 3010},
        {0, 2, 0},
        {3, 2, 3010},
    };
    for (const Case& c : cases) {
        RemovalTally tally;
        tally.removedAtRestart = c.removedAtRestart;
        tally.leftInPlace = c.leftInPlace;
        EXPECT_EQ(c.underWait, finishedRemovalExitCode(tally)) << c.removedAtRestart << " " << c.leftInPlace;
        EXPECT_EQ(c.underWait, exitCodeFor(RunOutcome::Finished, true, tally));
        EXPECT_EQ(0, exitCodeFor(RunOutcome::Finished, false, tally));
        EXPECT_EQ(1603, exitCodeFor(RunOutcome::Interrupted, true, tally));
    }
}

// What was left for the restart counts at the end of the run only while it is still there: a file
// deleted later in the run, a folder gone meanwhile, a service no longer registered count nothing, and
// the same item left twice counts once.
TEST(ExitCodes, OnlyWhatIsStillThereAtTheEndWaitsForTheRestart)
{
    ScratchFolder scratch;
    const std::wstring stays = scratch / L"held.dll";
    const std::wstring deletedLater = scratch / L"deleted.dll";
    const std::wstring folder = scratch / L"folder";
    ASSERT_TRUE(writeFileBytes(stays, "held"));
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    RemovalTally tally;
    tally.pathsLeftForRestart = {stays, deletedLater, folder, scratch / L"FOLDER", scratch / L"gone\\below"};
    tally.servicesLeftForRestart = {L"Tavrel test service that was never registered"};
    tally.removedAtRestart = 6;
    recountPendingAtRestart(tally);
    EXPECT_EQ(2, tally.removedAtRestart);
    EXPECT_EQ(kExitRestartRequired, exitCodeFor(RunOutcome::Finished, true, tally));

    ASSERT_TRUE(::DeleteFileW(stays.c_str()));
    ASSERT_TRUE(::RemoveDirectoryW(folder.c_str()));
    recountPendingAtRestart(tally);
    EXPECT_EQ(0, tally.removedAtRestart);
    EXPECT_EQ(kExitSuccess, exitCodeFor(RunOutcome::Finished, true, tally));
}

}  // namespace

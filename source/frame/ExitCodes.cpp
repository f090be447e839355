/*
 * Turns how a run ended into the process's exit code. endingOf reads the main loop's end as a
 * RunEnding, outcomeOf folds the twelve endings into seven outcomes, and exitCodeFor gives Windows
 * Installer's code under Wait or the plain 0 or 1 without it.
 */
#include "frame/ExitCodes.h"

int exitCodeFor(RunOutcome outcome, bool wait, const RemovalTally& tally)
{
    switch (outcome) {
    case RunOutcome::Finished:
        // For example, a finished run with one item removed at restart gives 3010 under Wait and 0
        // without.
        return wait ? finishedRemovalExitCode(tally) : 0;
    case RunOutcome::Cancelled:
        return wait ? kExitUserCancelled : 0;
    case RunOutcome::Interrupted:
        return wait ? kExitRemovalFailed : 0;
    case RunOutcome::NoClient:
        return wait ? kExitNotInstalled : 1;
    case RunOutcome::AnotherRunning:
        return wait ? kExitAnotherRunning : 1;
    case RunOutcome::NotStarted:
        return wait ? kExitRemovalFailed : 1;
    case RunOutcome::HandedOff:
        return 0;
    }
    // Reached only for a value outside the enum, which counts as a failure.
    return wait ? kExitRemovalFailed : 1;
}

int finishedRemovalExitCode(const RemovalTally& tally)
{
    // One pending restart removal is enough: removedAtRestart 1 gives 3010, 0 gives 0.
    return tally.removedAtRestart > 0 ? kExitRestartRequired : kExitSuccess;
}

RunOutcome outcomeOf(RunEnding ending)
{
    switch (ending) {
    case RunEnding::GuardNotMade:
        return RunOutcome::NotStarted;
    case RunEnding::AnotherRunning:
        return RunOutcome::AnotherRunning;
    case RunEnding::NoCom:
        return RunOutcome::NotStarted;
    case RunEnding::NoClient:
        return RunOutcome::NoClient;
    case RunEnding::InterruptedElsewhere:
        return RunOutcome::NotStarted;
    case RunEnding::HandoffRefused:
        return RunOutcome::NotStarted;
    case RunEnding::HandedOff:
        return RunOutcome::HandedOff;
    case RunEnding::NoWorker:
        return RunOutcome::NotStarted;
    case RunEnding::NoDialog:
        return RunOutcome::NotStarted;
    case RunEnding::Cancelled:
        return RunOutcome::Cancelled;
    case RunEnding::Interrupted:
        return RunOutcome::Interrupted;
    case RunEnding::Finished:
        return RunOutcome::Finished;
    }
    // A value outside the enum counts as a run that did not start.
    return RunOutcome::NotStarted;
}

int exitCodeFor(RunEnding ending, bool wait, const RemovalTally& tally)
{
    return exitCodeFor(outcomeOf(ending), wait, tally);
}

RunEnding endingOf(const LoopEnd& loop)
{
    if (loop.removalFinished)
        return RunEnding::Finished;
    if (loop.pagesEndedBeforeRemoval)
        return loop.silent || loop.dialogMade ? RunEnding::Cancelled : RunEnding::NoDialog;
    // Any other end counts as interrupted, which is 1603 under Wait.
    return RunEnding::Interrupted;
}

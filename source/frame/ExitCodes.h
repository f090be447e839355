// The process's exit codes. Without Wait they are as they always were: 0 when the run finished, was
// cancelled or was handed off, 1 when it did not start. Under Wait the launcher returns the run's result
// to a deployment tool, which reads Windows Installer's codes: 0 and 3010 (finished, a restart completes
// it) are success, the others say why there was nothing to do or why it failed.
#pragma once

#include "engine/RemovalTally.h"

// Windows Installer's codes used under Wait.
constexpr int kExitSuccess = 0;
constexpr int kExitRestartRequired = 3010;
constexpr int kExitUserCancelled = 1602;
constexpr int kExitRemovalFailed = 1603;
constexpr int kExitNotInstalled = 1605;
constexpr int kExitAnotherRunning = 1618;

// How a run ended, as far as its exit code is concerned.
enum class RunOutcome {
    Finished,        // the removal ran to its end
    Cancelled,       // the user cancelled before the removal began
    Interrupted,     // the removal began but did not reach its end
    NoClient,        // no client installation was found
    AnotherRunning,  // another uninstaller holds the single-instance guard
    NotStarted,      // the run could not start (no guard, no COM, no worker, no dialog)
    HandedOff,       // a copy does the run: 0 here; under Wait the launcher returns the copy's code
};

// The exit code of a run that ended so, with or without Wait; tally: what the run left behind.
int exitCodeFor(RunOutcome outcome, bool wait, const RemovalTally& tally);

// Under Wait, the code of a removal that ran to its end: 3010 when anything of it waits for the next
// restart, else 0.
int finishedRemovalExitCode(const RemovalTally& tally);

// Each way the entry's run can end, in the order the entry can meet them.
enum class RunEnding {
    GuardNotMade,         // the single-instance guard could not be made
    AnotherRunning,       // another uninstaller holds the guard
    NoCom,                // COM could not be initialised
    NoClient,             // no client installation was found
    InterruptedElsewhere, // an interrupted removal's folder is no longer where the removal began
    HandoffRefused,       // the file at the program's path is not what the administrator started
    HandedOff,            // a temporary copy does the run
    NoWorker,             // the engine's worker could not be started
    NoDialog,             // the dialog could not be made: no user to cancel, the run did not start
    Cancelled,            // the user cancelled before the removal began
    Interrupted,          // the removal began but did not reach its end
    Finished,             // the removal ran to its end
};

// The table of endings: what each ending counts as for its exit code.
RunOutcome outcomeOf(RunEnding ending);

// The exit code of a run that ended so: exitCodeFor(outcomeOf(ending), wait, tally).
int exitCodeFor(RunEnding ending, bool wait, const RemovalTally& tally);

// Where the engine and the pages were when the main loop ended, read once the worker has stopped.
struct LoopEnd {
    bool removalFinished = false;         // the engine reached its end
    bool pagesEndedBeforeRemoval = false; // the pages ended while the engine still waited for the go-ahead
    bool silent = false;
    bool dialogMade = false;
};

// How a run that reached the main loop ended: the engine at its end, or the user's cancel before the
// removal began; a run whose dialog could not be made ended the same way, with no user to cancel: it
// did not start. Anything else was interrupted.
RunEnding endingOf(const LoopEnd& loop);

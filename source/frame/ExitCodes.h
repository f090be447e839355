// The process's exit codes. Without Wait they are as they always were: 0 when the run finished, was
// cancelled or was handed off, 1 when it did not start. Under Wait the launcher returns the run's result
// to a deployment tool, which reads Windows Installer's codes: 0 and 3010 (finished, a restart completes
// it) are success, the others say why there was nothing to do or why it failed.
#pragma once

#include "removal/RemovalTally.h"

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
    NotStarted,      // the run could not start (no guard, no COM, no worker)
};

// The exit code of a run that ended so, with or without Wait; tally: what the run left behind.
int exitCodeFor(RunOutcome outcome, bool wait, const RemovalTally& tally);

// Under Wait, the code of a removal that ran to its end: 3010 when anything of it waits for the next
// restart, else 0.
int finishedRemovalExitCode(const RemovalTally& tally);

#include "frame/ExitCodes.h"

int exitCodeFor(RunOutcome outcome, bool wait, const RemovalTally& tally)
{
    switch (outcome) {
    case RunOutcome::Finished:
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
    }
    return wait ? kExitRemovalFailed : 1;
}

int finishedRemovalExitCode(const RemovalTally& tally)
{
    return tally.removedAtRestart > 0 ? kExitRestartRequired : kExitSuccess;
}

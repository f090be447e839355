#include "frame/ExitCodes.h"

#include "removal/RestartItems.h"

int exitCodeFor(RunOutcome outcome, bool wait)
{
    switch (outcome) {
    case RunOutcome::Finished:
        return wait ? finishedRemovalExitCode() : 0;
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

int finishedRemovalExitCode()
{
    return itemsRemovedAtRestart() > 0 ? kExitRestartRequired : kExitSuccess;
}

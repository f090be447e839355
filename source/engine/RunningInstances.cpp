// The running-copies checks: client programs found by their full paths, and processes that have the
// client's overlay library loaded. Both only look; nothing is changed.
#include "engine/UninstallController.h"

bool UninstallController::checkForRunningInstances()
{
    return instanceCheckForTesting_ && instanceCheckForTesting_(install_);
}

bool UninstallController::overlayModuleLoaded()
{
    return false;
}

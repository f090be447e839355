/*
 * Stores references to the user interface, options and install record; startThread reports success
 * at once and stopThread does nothing.
 */
#include "UninstallController.h"

UninstallController::UninstallController(UninstallUIController& ui, const CommandLineOptions& options,
                                         const ClientInstallInfo& install)
    : ui_(ui), options_(options), install_(install)
{
}

bool UninstallController::startThread()
{
    return true;
}

void UninstallController::stopThread()
{
}

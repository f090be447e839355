#include "UninstallUIController.h"

UninstallUIController& UninstallUIController::create(const CommandLineOptions& options,
                                                     const ClientInstallInfo& install)
{
    static UninstallUIController* controller = new UninstallUIController(options, install);
    return *controller;
}

UninstallUIController::UninstallUIController(const CommandLineOptions& options, const ClientInstallInfo& install)
    : options_(options), install_(install)
{
}

void UninstallUIController::start()
{
    ::PostQuitMessage(0);
}

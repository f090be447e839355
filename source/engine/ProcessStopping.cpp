// Ending the client's programs and removing its Windows services before anything is deleted.
#include "engine/UninstallController.h"

void UninstallController::killRunningCoreServer()
{
}

void UninstallController::stopClientServices()
{
}

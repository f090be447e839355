// The order of the removal steps, run once by the counting pass and once by the real pass. It stands
// above the step files: it calls them, and none of them calls back up.
#include "engine/UninstallController.h"

void UninstallController::performUninstallSteps()
{
    stepCounter_ = 0;
    if (removalStepsForTesting_) {
        recordRemovalBegun();
        // The client's own uninstall command runs first, while its files are all there.
        runClientUninstallCommand();
        unpinFromStartMenu();
        deleteClientLibraries();
        // The download manager's uninstallers, before the data folders go.
        runDownloadManagerUninstallers();
        removeCacheFolder();
        // The data folders keep the downloaded game content, or remove it as chosen: told in bytes after.
        const unsigned long long keptBeforeRows = tally_.keptContentBytes;
        removeDataFolders();
        reportGameContent(keptBeforeRows);
        removeLogs();
        removePreferencesFile();
        removeInstallFolder();
        removeStartMenuFolder();
        removeDesktopShortcut();
        removeRegistryEntries();
    }
    if (extraStepForTesting_)
        extraStepForTesting_(*this);
}

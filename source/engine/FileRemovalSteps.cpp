// The removal passes: the fixed order of steps, counted progress, and the steps that remove files,
// folders, shortcuts and the Start-menu pin.
#include "engine/UninstallController.h"

void UninstallController::performUninstallSteps()
{
    stepCounter_ = 0;
    runClientUninstallCommand();
    // Steps 3 and 4 (the Start-menu pin, the client's libraries) come here, before step 5.
    runDownloadManagerUninstallers();
    if (extraStepForTesting_)
        extraStepForTesting_(*this);
}

bool UninstallController::reportProgress(const std::wstring& action, const std::wstring& item)
{
    ++stepCounter_;
    if (countingPass_)
        return true;
    int percent = 100;
    if (stepTotal_ > 0) {
        if (stepCounter_ > stepTotal_)
            stepCounter_ = stepTotal_;
        percent = stepCounter_ * 100 / stepTotal_;
    }
    stepProgress.emit(action, item, percent);
    return true;
}

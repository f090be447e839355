// The removal passes: the fixed order of steps, counted progress, and the steps that remove files,
// folders, shortcuts and the Start-menu pin.
#include "engine/UninstallController.h"

void UninstallController::performUninstallSteps()
{
    stepCounter_ = 0;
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

// The downloaded game content the removal keeps for a later installation, and the player's choice to
// remove it too: measured for the confirmation page while the page waits for its answer, removed the
// way everything else is removed when chosen, and told in bytes at the end. It stands above the step
// files: the order of the steps calls the report after the data folders' rows, and it calls only the
// measuring walk of those rows.
#include "engine/UninstallController.h"

#include "logger/LogService_win.h"
#include "records/CommandLineOptions.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>

namespace {

// How many entries the measuring walk meets between two looks at the worker's queue.
constexpr unsigned kEntriesBetweenLooks = 64;
constexpr DWORD kPauseSliceMs = 10;

std::wstring contentFolder(const std::wstring& commonData)
{
    return commonData + L"\\Tavrel";
}

}  // namespace

DWORD UninstallController::measuringPauseForTesting_ = 0;

void UninstallController::setMeasuringPauseForTesting(DWORD pauseMs)
{
    measuringPauseForTesting_ = pauseMs;
}

bool UninstallController::callWaiting()
{
    // Every call that reaches the worker is posted, the stop's WM_QUIT too.
    return (HIWORD(::GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) != 0;
}

std::function<bool()> UninstallController::measuringGivesWay()
{
    unsigned met = 0;
    return [met]() mutable { return ++met % kEntriesBetweenLooks == 0 && callWaiting(); };
}

// Asked for by the confirmation page once it shows. Only while the removal has not begun; a go-ahead or
// a stop arriving meanwhile ends the walk at once, and the page then hears nothing.
void UninstallController::measureKeptContent()
{
    if (!currentState() || currentState()->id() != StateWaiting)
        return;
    // A test's stand-in for a measuring that takes long, giving way as the walk does.
    for (DWORD paused = 0; paused < measuringPauseForTesting_; paused += kPauseSliceMs) {
        if (callWaiting())
            return;
        ::Sleep(kPauseSliceMs);
    }
    std::wstring commonData;
    bool complete = false;
    const unsigned long long bytes = getShellFolderPath(CSIDL_COMMON_APPDATA, commonData) ? measureKeptRows(measuringGivesWay(), complete) : 0;
    if (!complete && !commonData.empty())
        return;
    const std::wstring folder = commonData.empty() ? std::wstring() : contentFolder(commonData);
    LOG_EVENT("UninstallController::measureKeptContent")
        << L"Downloaded game content measured: " << std::to_wstring(bytes) << L" bytes in " << folder;
    keptContentMeasured.emit(bytes, folder);
}

void UninstallController::onRemoveContentChosen(bool remove)
{
    if (!currentState() || currentState()->id() != StateWaiting)
        return;
    removeGameContent_ = remove;
    LOG_EVENT("UninstallController::onRemoveContentChosen")
        << (remove ? L"Chosen: the downloaded game content is removed too"
                   : L"Chosen: the downloaded game content is kept");
}

// The rows' tree removals measured the downloaded game content they kept, or removed at the user's
// choice, as they met it; told once, with the folder that holds it, for the log and the finished page.
// A simulated run that would remove it names it with its size, which a walk that only reads gives.
void UninstallController::reportGameContent(unsigned long long keptBefore)
{
    if (countingPass_)
        return;
    std::wstring commonData;
    if (!getShellFolderPath(CSIDL_COMMON_APPDATA, commonData))
        return;
    const std::wstring folder = contentFolder(commonData);
    const char* const function = "UninstallController::reportGameContent";
    if (removeGameContent_ && options_.simulate) {
        bool complete = false;
        const unsigned long long bytes = measureKeptRows(measuringGivesWay(), complete);
        if (bytes > 0)
            LOG_EVENT(function) << L"Downloaded game content to be removed: " << std::to_wstring(bytes)
                                << L" bytes in " << folder;
        return;
    }
    // The cache's sweep, before the rows, may have removed checksums of the content already.
    const unsigned long long removed = tally_.removedContentBytes;
    if (removed > 0) {
        LOG_EVENT(function) << L"Downloaded game content removed: " << std::to_wstring(removed) << L" bytes from "
                            << folder;
    }
    const unsigned long long kept = tally_.keptContentBytes - keptBefore;
    if (kept == 0)
        return;
    tally_.keptContentFolder = folder;
    LOG_EVENT(function) << L"Downloaded game content kept for a later installation: " << std::to_wstring(kept)
                        << L" bytes in " << folder;
}

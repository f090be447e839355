#include "base/ShownText.h"
#include "frame/ProgramEnvironment.h"

#include "base/UniqueHandle.h"
#include "engine/RemovalTally.h"
#include "engine/UninstallController.h"
#include "events/DelayedCall.h"
#include "frame/ExitCodes.h"
#include "frame/Handoff.h"
#include "frame/LauncherLink.h"
#include "frame/SingleInstance.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/LauncherImage.h"
#include "removal/RemovalRecord.h"
#include "ui/UninstallUIController.h"

#include <objbase.h>

#include <optional>

namespace {

// Holds the single-instance mutex for as long as it lives; released before the handle is closed.
class SingleInstanceGuard {
public:
    SingleInstanceGuard() : mutex_(createSingleInstanceMutex()) {}
    ~SingleInstanceGuard()
    {
        if (held_)
            ::ReleaseMutex(mutex_.get());
    }
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    bool created() const { return mutex_.valid(); }

    // Without waitForExit the wait is only a test. An abandoned mutex (its holder died) counts as held.
    bool acquire(bool waitForExit)
    {
        const DWORD result = ::WaitForSingleObject(mutex_.get(), waitForExit ? INFINITE : 0);
        held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        return held_;
    }

    // Lets a waiting uninstaller in before this process ends.
    void release()
    {
        if (held_)
            ::ReleaseMutex(mutex_.get());
        held_ = false;
    }

private:
    UniqueKernelHandle mutex_;
    bool held_ = false;
};

std::wstring ownImagePath()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(path, length);
}

void runMainLoop(const UninstallUIController& ui)
{
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!::IsDialogMessageW(ui.dialog(), &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

// How long a copy waits for its launcher to end once it has the result: the launcher ends at once.
constexpr DWORD kLauncherEndTimeoutMs = 30000;

// The program entry: one uninstaller at a time, the log, COM, the language, the client lookup, the
// hand-off, then the two controllers and the main message loop.

// Where the engine and the pages stopped, read once the worker has stopped.
LoopEnd loopEndOf(const UninstallController& controller, const UninstallUIController& ui, bool silent)
{
    const int engine = controller.currentState() ? controller.currentState()->id() : 0;
    const int page = ui.currentState() ? ui.currentState()->id() : 0;
    LoopEnd loop;
    loop.removalFinished = engine == UninstallController::StateDone;
    loop.pagesEndedBeforeRemoval =
        page == UninstallUIController::StateDone &&
        (engine == UninstallController::StateWaiting || engine == UninstallController::StateWaitingForUser);
    loop.silent = silent;
    loop.dialogMade = ui.dialog() != nullptr;
    return loop;
}

// A copy run under Wait hands its result to the launcher and, once the launcher has ended, removes the
// launcher's executable, which the launcher's running image kept from the removal. The code is decided
// and logged before, and returned unchanged: the tool gets the code the log shows. What the late step
// does with the launcher's file is logged after it, without a second code.
int reportToLauncher(LauncherLink& launcher, LauncherImage& launcherImage, const SparedProcesses& spared,
                     int exitCode)
{
    if (!launcher.connected())
        return exitCode;
    const std::wstring image = launcher.imagePath();
    launcher.report(exitCode);
    if (!launcher.waitForExit(kLauncherEndTimeoutMs))
        LOG_WARNING("WinMain") << L"The launcher has not ended after " << static_cast<unsigned>(kLauncherEndTimeoutMs)
                               << L" ms";
    RemovalTally late;
    late.spared = spared;
    launcherImage.remove(late);
    recountPendingAtRestart(late);
    if (late.removedAtRestart > 0)
        LOG_WARNING("WinMain") << L"The launcher's file is left for the restart: " << shownText(image);
    return exitCode;
}

// The end of every run that opened its log and removed nothing: under Wait, the code as the log's
// last line, then the result to the launcher.
int endRun(const CommandLineOptions& options, LauncherLink& launcher, LauncherImage& launcherImage,
           const SparedProcesses& spared, RunEnding ending)
{
    const int exitCode = exitCodeFor(ending, options.wait, RemovalTally());
    if (options.wait)
        LOG_EVENT("WinMain") << L"Exit code: " << exitCode;
    return reportToLauncher(launcher, launcherImage, spared, exitCode);
}

// The end of a run that reached the main loop: what the removal left and, under Wait, the code once,
// after "Finished."; then the result to the launcher.
int endRemoval(const CommandLineOptions& options, LauncherLink& launcher, LauncherImage& launcherImage,
               RunEnding ending, RemovalTally& tally)
{
    const int exitCode = exitCodeFor(ending, options.wait, tally);
    // In Silent mode this line is the only sign that a restart completes the removal.
    if (const int leftForRestart = tally.removedAtRestart)
        LOG_EVENT("WinMain") << L"Items to be removed at restart: " << leftForRestart;
    if (const int leftInPlace = tally.leftInPlace)
        LOG_EVENT("WinMain") << L"Items left in place: " << leftInPlace;
    LOG_EVENT("WinMain") << L"Finished.";
    if (options.wait)
        LOG_EVENT("WinMain") << L"Exit code: " << exitCode;
    return reportToLauncher(launcher, launcherImage, tally.spared, exitCode);
}

// The checks between the lookup and the dialog: the ending of a run that stops there, none when the
// removal is to run in this process. A launcher under Wait that hands off has the copy to wait for in
// `copy`. A run that stays in place records its own file in launcherImage.
std::optional<RunEnding> endingBeforeRemoval(const CommandLineOptions& options, const ClientInstallInfo& install,
                                             WaitedCopy& copy, LauncherImage& launcherImage)
{
    if (install.installFolder.empty()) {
        if (eraseRemovalRecordWithoutClient())
            LOG_WARNING("WinMain") << L"Erased the record of an interrupted removal whose client entry is gone.";
        LOG_ERROR("WinMain") << L"Unable to locate client installation.";
        return RunEnding::NoClient;
    }
    // An interrupted removal is finished only in the folder where it began: a folder above it re-pointed
    // between the runs would send this run's deletions elsewhere.
    if (install.finishesInterruptedRemoval &&
        !mayFinishInterruptedRemoval(install.installFolder, install.interruptedFolder))
        return RunEnding::InterruptedElsewhere;
    if (options.handoff)
        return std::nullopt;
    switch (performHandoff(options, options.wait ? &copy : nullptr)) {
    case HandoffResult::HandedOff:
        return RunEnding::HandedOff;
    case HandoffResult::Refused:
        // The file at the program's path is not what the administrator started: hand nothing on.
        return RunEnding::HandoffRefused;
    case HandoffResult::InPlace:
        // This process removes from where it runs: its own file, and the folders above it, stay.
        launcherImage.setRunningInPlace(ownImagePath());
        break;
    }
    return std::nullopt;
}

// The dialog and the engine until the main loop ends: how the run ended, with what the removal left in
// tally.
RunEnding runRemoval(const CommandLineOptions& options, const ClientInstallInfo& install,
                     LauncherImage& launcherImage, const SparedProcesses& spared, RemovalTally& tally)
{
    if (install.finishesInterruptedRemoval)
        LOG_WARNING("WinMain") << L"Client executable missing; finishing an interrupted removal of "
                               << install.clientPath;
    LOG_EVENT("WinMain") << L"Uninstalling client located at " << install.installFolder;

    UninstallUIController& ui = UninstallUIController::create(options, install);
    UninstallController controller(ui, options, install, &launcherImage, spared);
    // Without a worker the user's go-ahead would reach nothing: a dialog whose button does nothing,
    // or a Silent run that never ends. The run did not start.
    if (!controller.startThread())
        return RunEnding::NoWorker;
    ui.start();
    runMainLoop(ui);
    controller.stopThread();
    tally = controller.tally();
    return endingOf(loopEndOf(controller, ui, options.silent));
}

// Everything after the single-instance guard, phase by phase, each ending its own (ExitCodes.h has
// the code of each): returns the exit code. A launcher under Wait that handed off returns 0 with the
// copy to wait for in `copy`.
int runUninstaller(const CommandLineOptions& options, LauncherLink& launcher, WaitedCopy& copy)
{
    setUpLog();
    // Recorded before the worker starts, handed to the engine, and finished after the worker has stopped;
    // the launcher's process, like this one, is never ended.
    LauncherImage launcherImage;
    SparedProcesses spared;
    if (launcher.connected()) {
        const std::wstring image = launcher.imagePath();
        spared.launcher = launcher.processId();
        launcherImage.setWaitingLauncher(image);
        LOG_EVENT("WinMain") << L"The launcher waits for the result of this run: " << image;
    }

    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        LOG_ERROR("WinMain") << L"Failed to initialize COM (" << static_cast<long>(com) << L")";
        return endRun(options, launcher, launcherImage, spared, RunEnding::NoCom);
    }
    UninstallTranslator::instance().init(options.locale);

    const ClientInstallInfo install;
    if (const std::optional<RunEnding> ending = endingBeforeRemoval(options, install, copy, launcherImage)) {
        // A copy that does the run reports to the launcher itself; this process only waits for it.
        if (*ending == RunEnding::HandedOff)
            return exitCodeFor(*ending, options.wait, RemovalTally());
        return endRun(options, launcher, launcherImage, spared, *ending);
    }

    RemovalTally tally;
    const RunEnding ending = runRemoval(options, install, launcherImage, spared, tally);
    if (ending == RunEnding::NoWorker)
        return endRun(options, launcher, launcherImage, spared, ending);
    return endRemoval(options, launcher, launcherImage, ending, tally);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    useSystemFolderAsWorkingFolder();
    restrictLibrarySearchToSystemFolder();

    const CommandLineOptions options;
    LauncherLink launcher(options);
    SingleInstanceGuard instance;
    if (!instance.created() || !instance.acquire(options.waitForExit)) {
        // Nothing is logged: the log belongs to the uninstaller that holds the guard.
        const int exitCode =
            exitCodeFor(instance.created() ? RunEnding::AnotherRunning : RunEnding::GuardNotMade, options.wait,
                        RemovalTally());
        launcher.report(exitCode);
        return exitCode;
    }

    installDelayedCallHook();
    WaitedCopy copy;
    const int exitCode = runUninstaller(options, launcher, copy);
    // Before the guard lets a waiting copy in, whose log goes to the same file.
    closeLog();
    if (!copy.started())
        return exitCode;
    // The copy waits for the guard: it is let in before this process waits for its result.
    instance.release();
    return waitForCopyResult(copy);
}

#include "base/ShownText.h"
#include "frame/ProgramEnvironment.h"

#include "base/UniqueHandle.h"
#include "engine/UninstallController.h"
#include "events/DelayedCall.h"
#include "frame/ExitCodes.h"
#include "frame/Handoff.h"
#include "frame/LauncherLink.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/LauncherImage.h"
#include "removal/RemovalRecord.h"
#include "removal/RemovalTally.h"
#include "removal/RestartScheduling.h"
#include "ui/UninstallUIController.h"

#include <objbase.h>

namespace {

// Holds the single-instance mutex for as long as it lives; released before the handle is closed.
class SingleInstanceGuard {
public:
    SingleInstanceGuard() : mutex_(::CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName)) {}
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

// How the removal went, read once the worker has stopped: the engine at its end, or the user's cancel
// before the removal began (the user interface ended on a page before the progress page). A run with a
// dialog that could not be made ended that way too, with no user to cancel: it did not start.
RunOutcome outcomeOf(const UninstallController& controller, const UninstallUIController& ui, bool silent)
{
    const int engine = controller.currentState() ? controller.currentState()->id() : 0;
    const int page = ui.currentState() ? ui.currentState()->id() : 0;
    if (engine == UninstallController::StateDone)
        return RunOutcome::Finished;
    if (page == UninstallUIController::StateDone &&
        (engine == UninstallController::StateWaiting || engine == UninstallController::StateWaitingForUser))
        return silent || ui.dialog() ? RunOutcome::Cancelled : RunOutcome::NotStarted;
    return RunOutcome::Interrupted;
}

// A copy run under Wait hands its result to the launcher and, once the launcher has ended, removes the
// launcher's executable, which the launcher's running image kept from the removal. The code is decided
// and logged before, and returned unchanged: the tool gets the code the log shows. What the late step
// does with the launcher's file is logged after it, without a second code.
int reportToLauncher(LauncherLink& launcher, LauncherImage& launcherImage, int exitCode)
{
    if (!launcher.connected())
        return exitCode;
    const std::wstring image = launcher.imagePath();
    launcher.report(exitCode);
    if (!launcher.waitForExit(kLauncherEndTimeoutMs))
        LOG_WARNING("WinMain") << L"The launcher has not ended after " << static_cast<unsigned>(kLauncherEndTimeoutMs)
                               << L" ms";
    RemovalTally late;
    launcherImage.remove(late);
    recountPendingAtRestart(late);
    if (late.removedAtRestart > 0)
        LOG_WARNING("WinMain") << L"The launcher's file is left for the restart: " << shownText(image);
    return exitCode;
}

// The end of every run that opened its log and removed nothing: under Wait, the code as the log's
// last line, then the result to the launcher.
int endRun(const CommandLineOptions& options, LauncherLink& launcher, LauncherImage& launcherImage,
           RunOutcome outcome)
{
    const int exitCode = exitCodeFor(outcome, options.wait, RemovalTally());
    if (options.wait)
        LOG_EVENT("WinMain") << L"Exit code: " << exitCode;
    return reportToLauncher(launcher, launcherImage, exitCode);
}

// Everything after the single-instance guard: returns the exit code. A launcher under Wait that handed
// off returns 0 with the copy to wait for in `copy`.
int runUninstaller(const CommandLineOptions& options, LauncherLink& launcher, WaitedCopy& copy)
{
    setUpLog();
    // Recorded before the worker starts, handed to the engine, and finished after the worker has stopped.
    LauncherImage launcherImage;
    if (launcher.connected()) {
        const std::wstring image = launcher.imagePath();
        launcherImage.setWaitingLauncher(launcher.processId(), image);
        LOG_EVENT("WinMain") << L"The launcher waits for the result of this run: " << image;
    }

    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        LOG_ERROR("WinMain") << L"Failed to initialize COM (" << static_cast<long>(com) << L")";
        return endRun(options, launcher, launcherImage, RunOutcome::NotStarted);
    }

    UninstallTranslator::instance().init(options.locale);

    const ClientInstallInfo install;
    if (install.installFolder.empty()) {
        if (eraseRemovalRecordWithoutClient())
            LOG_WARNING("WinMain") << L"Erased the record of an interrupted removal whose client entry is gone.";
        LOG_ERROR("WinMain") << L"Unable to locate client installation.";
        return endRun(options, launcher, launcherImage, RunOutcome::NoClient);
    }
    // An interrupted removal is finished only in the folder where it began: a folder above it re-pointed
    // between the runs would send this run's deletions elsewhere.
    if (install.finishesInterruptedRemoval &&
        !mayFinishInterruptedRemoval(install.installFolder, install.interruptedFolder))
        return endRun(options, launcher, launcherImage, RunOutcome::NotStarted);

    if (!options.handoff) {
        switch (performHandoff(options, options.wait ? &copy : nullptr)) {
        case HandoffResult::HandedOff:
            return 0;
        case HandoffResult::Refused:
            // The file at the program's path is not what the administrator started: hand nothing on.
            return endRun(options, launcher, launcherImage, RunOutcome::NotStarted);
        case HandoffResult::InPlace:
            break;
        }
    }

    if (install.finishesInterruptedRemoval)
        LOG_WARNING("WinMain") << L"Client executable missing; finishing an interrupted removal of "
                               << install.clientPath;
    LOG_EVENT("WinMain") << L"Uninstalling client located at " << install.installFolder;

    UninstallUIController& ui = UninstallUIController::create(options, install);
    RunOutcome outcome = RunOutcome::Finished;
    RemovalTally tally;
    {
        UninstallController controller(ui, options, install, &launcherImage);
        // Without a worker the user's go-ahead would reach nothing: a dialog whose button does nothing,
        // or a Silent run that never ends. The run did not start.
        if (!controller.startThread())
            return endRun(options, launcher, launcherImage, RunOutcome::NotStarted);
        ui.start();
        runMainLoop(ui);
        controller.stopThread();
        outcome = outcomeOf(controller, ui, options.silent);
        tally = controller.tally();
    }
    const int exitCode = exitCodeFor(outcome, options.wait, tally);
    // In Silent mode this line is the only sign that a restart completes the removal.
    if (const int leftForRestart = tally.removedAtRestart)
        LOG_EVENT("WinMain") << L"Items to be removed at restart: " << leftForRestart;
    if (const int leftInPlace = tally.leftInPlace)
        LOG_EVENT("WinMain") << L"Items left in place: " << leftInPlace;
    LOG_EVENT("WinMain") << L"Finished.";
    if (options.wait)
        LOG_EVENT("WinMain") << L"Exit code: " << exitCode;
    return reportToLauncher(launcher, launcherImage, exitCode);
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
            exitCodeFor(instance.created() ? RunOutcome::AnotherRunning : RunOutcome::NotStarted, options.wait,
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

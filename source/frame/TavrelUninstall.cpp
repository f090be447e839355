#include "frame/ProgramEnvironment.h"

#include "base/UniqueHandle.h"
#include "engine/UninstallController.h"
#include "events/DelayedCall.h"
#include "frame/Handoff.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/RestartItems.h"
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

// The program entry: one uninstaller at a time, the log, COM, the language, the client lookup, the
// hand-off, then the two controllers and the main message loop.

// Everything after the single-instance guard: returns the exit code.
int runUninstaller(const CommandLineOptions& options)
{
    setUpLog();

    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        LOG_ERROR("WinMain") << L"Failed to initialize COM (" << static_cast<long>(com) << L")";
        return 1;
    }

    UninstallTranslator::instance().init(options.locale);

    const ClientInstallInfo install;
    if (install.installFolder.empty()) {
        LOG_ERROR("WinMain") << L"Unable to locate client installation.";
        return 1;
    }

    if (!options.handoff && performHandoff(options))
        return 0;

    if (install.finishesInterruptedRemoval)
        LOG_WARNING("WinMain") << L"Client executable missing; finishing an interrupted removal of "
                               << install.clientPath;
    LOG_EVENT("WinMain") << L"Uninstalling client located at " << install.installFolder;

    UninstallUIController& ui = UninstallUIController::create(options, install);
    {
        UninstallController controller(ui, options, install);
        // Without a worker the user's go-ahead would reach nothing: a dialog whose button does nothing,
        // or a Silent run that never ends. The run did not start.
        if (!controller.startThread())
            return 1;
        ui.start();
        runMainLoop(ui);
        controller.stopThread();
        // In Silent mode this line is the only sign that a restart completes the removal.
        if (const int leftForRestart = itemsRemovedAtRestart())
            LOG_EVENT("WinMain") << L"Items to be removed at restart: " << leftForRestart;
        if (const int leftInPlace = itemsLeftInPlace())
            LOG_EVENT("WinMain") << L"Items left in place: " << leftInPlace;
        LOG_EVENT("WinMain") << L"Finished.";
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    restrictLibrarySearchToSystemFolder();

    const CommandLineOptions options;
    SingleInstanceGuard instance;
    if (!instance.created() || !instance.acquire(options.waitForExit))
        return 1;

    installDelayedCallHook();
    const int exitCode = runUninstaller(options);
    // Before the guard lets a waiting copy in, whose log goes to the same file.
    closeLog();
    return exitCode;
}

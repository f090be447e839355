#include "engine/UninstallController.h"

#include "logger/LogService_win.h"
#include "records/CommandLineOptions.h"
#include "ui/UninstallUIController.h"

#include <objbase.h>

UninstallController::InstanceCheck UninstallController::instanceCheckForTesting_ = nullptr;
UninstallController::ExtraStep UninstallController::extraStepForTesting_ = nullptr;
UninstallController::RegistryRowDone UninstallController::registryRowDoneForTesting_ = nullptr;
bool UninstallController::removalStepsForTesting_ = true;
bool UninstallController::serviceRemovalForTesting_ = false;

namespace {

constexpr DWORD kReadyTimeoutMs = 1000;
constexpr DWORD kStopTimeoutMs = 5000;
constexpr int kStopAttempts = 10;

DWORD WINAPI workerProcedure(LPVOID parameter)
{
    return static_cast<DWORD>(static_cast<UninstallController*>(parameter)->exec());
}

}  // namespace

UninstallController::UninstallController(UninstallUIController& ui, const CommandLineOptions& options,
                                         const ClientInstallInfo& install, LauncherImage* launcherImage,
                                         const SparedProcesses& spared)
    : options_(options), install_(install), ui_(ui), launcherImage_(launcherImage),
      readyEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      installFolder_(install, options.simulate, tally_), removeGameContent_(options.removeGameContent)
{
    tally_.spared = spared;
    buildMachine();
    ui.uninstallConfirmed.connect(this, &startRequested);
    ui.continueConfirmed.connect(this, &continueRequested);
    stepProgress.connect(&ui, &ui, &UninstallUIController::onProgress);
    runSummary.connect(&ui, &ui, &UninstallUIController::onRunSummary);
    ui.keptContentMeasureRequested.connect(this, this, &UninstallController::measureKeptContent);
    ui.removeContentChosen.connect(this, this, &UninstallController::onRemoveContentChosen);
    keptContentMeasured.connect(&ui, &ui, &UninstallUIController::onKeptContentMeasured);
}

UninstallController::~UninstallController() = default;

void UninstallController::buildMachine()
{
    using Table = StateTable<UninstallController>;
    static constexpr Table::State kStates[] = {
        {StateWaiting, nullptr},
        {StateCheckingInstances, &UninstallController::onCheckInstances},
        {StateWaitingForUser, &UninstallController::onInstancesFound},
        {StateStoppingProcesses, &UninstallController::onStopProcesses},
        {StateRemoving, &UninstallController::onUninstall},
        {StateDone, &UninstallController::onFinished},
    };
    static constexpr Table::Transition kTransitions[] = {
        {StateWaiting, &UninstallController::startRequested, StateCheckingInstances},
        {StateCheckingInstances, &UninstallController::instancesFound, StateWaitingForUser},
        {StateCheckingInstances, &UninstallController::noInstancesFound, StateStoppingProcesses},
        {StateWaitingForUser, &UninstallController::continueRequested, StateStoppingProcesses},
        {StateStoppingProcesses, &UninstallController::processesStopped, StateRemoving},
        {StateRemoving, &UninstallController::stepsCompleted, StateDone},
    };
    buildStateMachine(*this, kStates, kTransitions);
}

bool UninstallController::startThread()
{
    if (thread_)
        return true;
    ::ResetEvent(readyEvent_.get());
    quitRequested_.store(false);
    // Made suspended, so that the machine is moved to the worker before the worker can read its thread.
    thread_.reset(::CreateThread(nullptr, 0, workerProcedure, this, CREATE_SUSPENDED, &threadId_));
    if (!thread_) {
        LOG_ERROR("UninstallController::startThread")
            << L"Unable to create the worker thread (" << ::GetLastError() << L")";
        threadId_ = 0;
        setThreadId(0);
        return false;
    }
    setThreadId(threadId_);
    ::ResumeThread(thread_.get());

    // Waiting on the thread too: a worker that dies before it is ready does not hold the caller up.
    const HANDLE handles[] = {readyEvent_.get(), thread_.get()};
    if (::WaitForMultipleObjects(2, handles, FALSE, kReadyTimeoutMs) != WAIT_OBJECT_0) {
        LOG_ERROR("UninstallController::startThread") << L"The worker thread did not become ready";
        stopThread();
        // Bound to no thread (no thread has id 0): a later go-ahead is posted nowhere and dropped,
        // instead of running the whole removal on the caller's thread.
        setThreadId(0);
        return false;
    }
    return true;
}

// A removal ended in its middle would leave half a client that no later run may be able to finish,
// and a worker ended while it holds the log's lock would leave every later line waiting for ever: the
// stop waits for as long as the worker removes. Meanwhile this thread keeps taking its messages, so
// that the progress the worker still reports does not slow it down.
//
// A worker that never became ready is waited for to its end as well: it may be inside the loader or hold
// the log's lock, which an end by force would leave held for ever. It may have no message queue yet, so
// it is also told by a flag it reads once its queue exists.
void UninstallController::stopThread()
{
    if (!thread_)
        return;
    quitRequested_.store(true);
    ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    if (::GetCurrentThreadId() != threadId_ && !waitForWorker()) {
        LOG_WARNING("UninstallController::stopThread") << L"Terminating the worker thread";
        ::TerminateThread(thread_.get(), 0);
    }
    thread_.reset();
    threadId_ = 0;
}

bool UninstallController::waitForWorker()
{
    bool toldWaiting = false;
    DWORD waitedMs = 0;
    const HANDLE thread = thread_.get();
    for (;;) {
        const DWORD start = ::GetTickCount();
        const DWORD result = ::MsgWaitForMultipleObjects(1, &thread, FALSE, kStopTimeoutMs, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                if (message.message != WM_QUIT)
                    ::DispatchMessageW(&message);
            waitedMs += ::GetTickCount() - start;
        } else if (result == WAIT_TIMEOUT) {
            waitedMs = kStopTimeoutMs;
        } else {
            return false;
        }
        if (waitedMs < kStopTimeoutMs)
            continue;
        const bool removing = removing_.load();
        if (!removing && ::WaitForSingleObject(readyEvent_.get(), 0) == WAIT_OBJECT_0)
            return false;
        if (removing && !toldWaiting) {
            LOG_EVENT("UninstallController::stopThread") << L"Waiting for the removal to end";
            toldWaiting = true;
        }
        waitedMs = 0;
    }
}

int UninstallController::exec()
{
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
    // Told to stop before its queue existed, when WM_QUIT could not be posted to it.
    if (quitRequested_.load())
        return 0;
    // The shell's objects used by the removal need COM on this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    start();
    ::SetEvent(readyEvent_.get());

    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!executeDelayedCall(message)) {
            LOG_ERROR("UninstallController::exec")
                << L"Unknown message received: { message: " << static_cast<unsigned int>(message.message)
                << L"; wParam: " << static_cast<unsigned int>(message.wParam) << L"; lParam: "
                << static_cast<long>(message.lParam) << L" }";
        }
    }
    // Calls that arrived after WM_QUIT are not run, but they are the worker's to free.
    while (::PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_REMOVE))
        if (message.hwnd == nullptr)
            delete reinterpret_cast<IDelayedCall*>(message.lParam);
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return 0;
}

void UninstallController::setInstanceCheckForTesting(InstanceCheck check)
{
    instanceCheckForTesting_ = check;
}

void UninstallController::setExtraStepForTesting(ExtraStep step)
{
    extraStepForTesting_ = step;
}

void UninstallController::setRegistryRowDoneForTesting(RegistryRowDone hook)
{
    registryRowDoneForTesting_ = hook;
}

void UninstallController::setRemovalStepsForTesting(bool run)
{
    removalStepsForTesting_ = run;
}

void UninstallController::setServiceRemovalForTesting(bool run)
{
    serviceRemovalForTesting_ = run;
}

void UninstallController::onCheckInstances()
{
    if (checkForRunningInstances() || overlayModuleLoaded())
        instancesFound.emit();
    else
        noInstancesFound.emit();
}

void UninstallController::onInstancesFound()
{
    ui_.instancesDetected.emit();
}

void UninstallController::onStopProcesses()
{
    // From here on the worker changes the machine: the stop waits for it to reach the end.
    removing_.store(true);
    if (options_.simulate) {
        ::Sleep(1000);
    } else {
        for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
            killRunningCoreServer();
            stopClientServices();
            killRunningCoreServer();
            if (!checkForRunningInstances())
                break;
        }
        leaveServicesNotDeleted();
    }
    processesStopped.emit();
}

void UninstallController::onUninstall()
{
    ui_.uninstallStarted.emit();
    countingPass_ = true;
    performUninstallSteps();
    stepTotal_ = stepCounter_;
    countingPass_ = false;
    performUninstallSteps();
    stepsCompleted.emit();
}

void UninstallController::onFinished()
{
    // Told before the finished page, so the page knows it when it shows. A simulated run removed
    // nothing, so it left nothing for a restart either. What a later step removed after all, or what
    // went by itself, no longer waits for the restart.
    if (!options_.simulate) {
        recountPendingAtRestart(tally_);
        LOG_EVENT("UninstallController::onFinished") << L"Files removed: " << std::to_wstring(tally_.removedBytes)
                                                     << L" bytes";
        runSummary.emit(tally_);
    }
    ui_.uninstallFinished.emit();
    removing_.store(false);
}

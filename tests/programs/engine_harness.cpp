// Runs the engine and the user-interface machine the way the entry does (hook, log, COM, worker, main
// loop), with the engine's test seams set from the arguments, and writes a trace of what each side saw,
// with the thread it ran on, to a file:
//   engine_harness.exe <trace file> [/Silent] [/Simulate] [--instances=always] [--steps=N] [--real-steps=M]
//                      [--busy-step[=MS]] [--quit-after-start] [--unknown-message] [--start-twice]
//                      [--slow-start[=MS]] [--slow-check] [--confirm-anyway] [--restart-items=K] [--left-items=L] [--services]
//                      [--installed-client] [--stall-after=<value>] [--kept-bytes=B] [--slow-measuring]
// --busy-step: the real pass's step logs 200 lines, then keeps the worker busy for MS ms (a minute
// unless given).
// --slow-start: the worker takes MS ms (3000 unless given) to become ready.
// --slow-check: the running-copies check ends the main loop, then keeps the ready worker 20 s.
// --restart-items: the real pass's step leaves K items for the restart, as held files would;
// --left-items: L items left in place; --kept-bytes: B bytes of content kept, with the places the
// summary names (the kept content's folder, where the client's files stayed, a cache left).
// --services: the client's services are removed in each stop attempt (for a test that made its own).
// --installed-client: the client registered on the machine, removed by the real removal steps (for a
// system test that installed a sample client of its own); its processes are neither looked for nor ended.
// --stall-after: once the registry step has done the row of that value in the client's key, the trace
// says "stalled" and the worker stops there for a minute, so a test can end the run at that point.
// --slow-measuring: the measuring of the game content the confirmation page asks for takes a minute,
// unless a call for the worker comes first.
// Exit code: the entry's (0 after the main loop, 1 when the worker did not start).
#include "engine/UninstallController.h"
#include "events/DelayedCall.h"
#include "frame/ProgramEnvironment.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "ui/UninstallUIController.h"

#include <windows.h>
#include <objbase.h>

#include <string>

namespace {

constexpr int kBusyLines = 200;

HANDLE g_trace = INVALID_HANDLE_VALUE;
DWORD g_mainThread = 0;
int g_steps = 0;
int g_realSteps = -1;  // items of the real pass; as many as counted unless given
int g_instanceChecks = 0;
int g_restartItems = 0;
int g_leftItems = 0;
DWORD g_busyMs = 60000;
unsigned long long g_keptBytes = 0;
std::wstring g_itemFolder;  // beside the trace file: where the items left for the restart are made

CRITICAL_SECTION g_traceLock;

void trace(const std::string& line)
{
    ::EnterCriticalSection(&g_traceLock);
    const std::string text =
        line + (::GetCurrentThreadId() == g_mainThread ? " main" : " worker") + "\r\n";
    DWORD written = 0;
    ::WriteFile(g_trace, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::LeaveCriticalSection(&g_traceLock);
}

bool hasArgument(const CommandLineOptions& options, const std::wstring& name)
{
    for (const std::wstring& argument : options.arguments)
        if (argument == name || argument.rfind(name + L"=", 0) == 0)
            return true;
    return false;
}

std::wstring argumentValue(const CommandLineOptions& options, const std::wstring& name)
{
    for (const std::wstring& argument : options.arguments)
        if (argument.rfind(name + L"=", 0) == 0)
            return argument.substr(name.size() + 1);
    return std::wstring();
}

bool alwaysRunning(const ClientInstallInfo&)
{
    trace("check running");
    ++g_instanceChecks;
    return true;
}

bool neverRunning(const ClientInstallInfo&)
{
    trace("check none");
    ++g_instanceChecks;
    return false;
}

// Keeps a ready worker busy in its running-copies check, not removing, and ends the main loop meanwhile.
bool slowCheck(const ClientInstallInfo&)
{
    trace("slow check");
    ::PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
    ::Sleep(20000);
    return false;
}

void reportSteps(UninstallController& controller)
{
    const int steps = controller.isCountingPass() || g_realSteps < 0 ? g_steps : g_realSteps;
    for (int i = 1; i <= steps; ++i)
        controller.reportProgress(L"Delete file: ", L"C:\\item" + std::to_wstring(i));
    // Each left for the restart as a held file would be: a file that is still there at the end.
    if (!controller.isCountingPass())
        for (int i = 0; i < g_restartItems; ++i) {
            const std::wstring item = g_itemFolder + L"\\restart-item-" + std::to_wstring(i);
            const HANDLE file = ::CreateFileW(item.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                ::CloseHandle(file);
            controller.tally().pathsLeftForRestart.push_back(item);
            ++controller.tally().removedAtRestart;
        }
    if (!controller.isCountingPass())
        for (int i = 0; i < g_leftItems; ++i)
            ++controller.tally().leftInPlace;
    if (!controller.isCountingPass() && g_keptBytes > 0) {
        RemovalTally& tally = controller.tally();
        tally.keptContentBytes = g_keptBytes;
        tally.keptContentFolder = L"C:\\ProgramData\\Tavrel";
        tally.clientFilesLeftIn = L"D:\\Elsewhere\\Tavrel";
        tally.cacheLeftFolder = L"C:\\Cache";
    }
}

std::string narrowText(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

DWORD g_slowStartMs = 3000;

std::wstring g_stallAfterValue;

void stallAfterRow(const std::wstring& keyPath, const std::wstring& valueName)
{
    if (keyPath != L"Software\\Tavrel" || valueName != g_stallAfterValue)
        return;
    trace("stalled");
    ::Sleep(60000);
}

// Keeps the worker from becoming ready in time: runs as it enters its first state.
void slowStart()
{
    trace("slow start");
    ::Sleep(g_slowStartMs);
}

// Logs a known number of lines, then keeps the worker busy, so a test can end the program meanwhile.
void busyStep(UninstallController& controller)
{
    if (!controller.isCountingPass()) {
        for (int i = 1; i <= kBusyLines; ++i)
            LOG_EVENT("busyStep") << L"Busy line " << i << L" of " << kBusyLines;
        trace("busy");
        ::Sleep(g_busyMs);
        trace("busy done");
    }
}

// Records what reaches the user interface, on the thread it runs on.
struct UiObserver : BaseObject {
    void started() { trace("ui uninstallStarted"); }
    void finished() { trace("ui uninstallFinished"); }
    void detected() { trace("ui instancesDetected"); }
    void summary(RunSummary tally)
    {
        if (tally.removedAtRestart > 0)
            trace("ui restart items " + std::to_string(tally.removedAtRestart));
        if (tally.leftInPlace > 0)
            trace("ui left items " + std::to_string(tally.leftInPlace));
        if (tally.keptContentBytes > 0)
            trace("ui kept " + std::to_string(tally.keptContentBytes) + " in " + narrowText(tally.keptContentFolder) +
                  ", client files in " + narrowText(tally.clientFilesLeftIn) + ", cache left in " +
                  narrowText(tally.cacheLeftFolder));
    }
    void progress(std::wstring, std::wstring item, int percent)
    {
        trace("ui progress " + std::string(item.begin(), item.end()) + " " + std::to_string(percent));
    }
    bool quitAfterStart = false;
    void quitIfAsked()
    {
        if (quitAfterStart)
            ::PostQuitMessage(0);
    }
};

// Connected after the controller's own entry actions, so a state is recorded once its entry action
// has returned: states entered nested inside another's entry action appear before it.
template <int Id>
void traceState()
{
    trace("engine " + std::to_string(Id));
}

void traceEngineStates(UninstallController& controller)
{
    // Without a receiver: runs on whichever thread enters the state.
    controller.state(UninstallController::StateWaiting).entered.connect(nullptr, traceState<2000>);
    controller.state(UninstallController::StateCheckingInstances).entered.connect(nullptr, traceState<2001>);
    controller.state(UninstallController::StateWaitingForUser).entered.connect(nullptr, traceState<2002>);
    controller.state(UninstallController::StateStoppingProcesses).entered.connect(nullptr, traceState<2003>);
    controller.state(UninstallController::StateRemoving).entered.connect(nullptr, traceState<2004>);
    controller.state(UninstallController::StateDone).entered.connect(nullptr, traceState<2005>);
}

// The user's go-ahead given although the worker never became ready: whatever it reaches runs now,
// directly or from the main thread's queue.
void confirmWithoutWorker(UninstallUIController& ui)
{
    ui.start();  // Silent: confirms at once
    ui.uninstallConfirmed.emit();
    const DWORD deadline = ::GetTickCount() + 1000;
    MSG message;
    while (static_cast<LONG>(deadline - ::GetTickCount()) > 0) {
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    trace("confirmed");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    g_mainThread = ::GetCurrentThreadId();
    ::InitializeCriticalSection(&g_traceLock);
    const std::wstring tracePath = argv[1];
    const std::size_t separator = tracePath.find_last_of(L"\\/");
    g_itemFolder = separator == std::wstring::npos ? std::wstring(L".") : tracePath.substr(0, separator);
    g_trace = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    const CommandLineOptions options;
    installDelayedCallHook();
    setUpLog();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    // Always a stand-in check: the harness runs beside other tests and must not end their processes
    // or remove their services.
    UninstallController::setInstanceCheckForTesting(hasArgument(options, L"--slow-check") ? slowCheck
                                                    : argumentValue(options, L"--instances") == L"always"
                                                        ? alwaysRunning
                                                        : neverRunning);
    g_steps = _wtoi(argumentValue(options, L"--steps").c_str());
    if (hasArgument(options, L"--real-steps"))
        g_realSteps = _wtoi(argumentValue(options, L"--real-steps").c_str());
    g_restartItems = _wtoi(argumentValue(options, L"--restart-items").c_str());
    g_leftItems = _wtoi(argumentValue(options, L"--left-items").c_str());
    if (!argumentValue(options, L"--slow-start").empty())
        g_slowStartMs = static_cast<DWORD>(_wtoi(argumentValue(options, L"--slow-start").c_str()));
    if (!argumentValue(options, L"--busy-step").empty())
        g_busyMs = static_cast<DWORD>(_wtoi(argumentValue(options, L"--busy-step").c_str()));
    // The harness drives the flow only: the removal steps would act on the machine's client folders,
    // unless a test installed the client they act on.
    g_keptBytes = _wcstoui64(argumentValue(options, L"--kept-bytes").c_str(), nullptr, 10);
    const bool installedClient = hasArgument(options, L"--installed-client");
    UninstallController::setRemovalStepsForTesting(installedClient);
    g_stallAfterValue = argumentValue(options, L"--stall-after");
    if (!g_stallAfterValue.empty())
        UninstallController::setRegistryRowDoneForTesting(stallAfterRow);
    UninstallController::setServiceRemovalForTesting(hasArgument(options, L"--services"));
    if (hasArgument(options, L"--slow-measuring"))
        UninstallController::setMeasuringPauseForTesting(60000);
    UninstallController::setExtraStepForTesting(hasArgument(options, L"--busy-step") ? busyStep : reportSteps);

    const ClientInstallInfo install =
        installedClient ? ClientInstallInfo() : ClientInstallInfo(L"C:\\NoSuchClient", L"", L"");
    UninstallUIController& ui = UninstallUIController::create(options, install);
    UiObserver observer;
    observer.quitAfterStart = hasArgument(options, L"--quit-after-start");
    ui.uninstallStarted.connect(&observer, &observer, &UiObserver::started);
    ui.uninstallStarted.connect(&observer, &observer, &UiObserver::quitIfAsked);
    // Seen as the finished page is entered, within the same delayed call: a connection of its own to
    // uninstallFinished would be a second posted call, which may come after the main loop has ended.
    ui.state(UninstallUIController::StateFinished).entered.connect(&observer, &observer, &UiObserver::finished);
    ui.instancesDetected.connect(&observer, &observer, &UiObserver::detected);

    {
        UninstallController controller(ui, options, install);
        controller.stepProgress.connect(&observer, &observer, &UiObserver::progress);
        controller.runSummary.connect(&observer, &observer, &UiObserver::summary);
        traceEngineStates(controller);
        if (hasArgument(options, L"--slow-start"))
            controller.state(UninstallController::StateWaiting).entered.connect(nullptr, slowStart);
        if (!controller.startThread()) {
            trace("not started");
            if (hasArgument(options, L"--confirm-anyway"))
                confirmWithoutWorker(ui);
            ::CloseHandle(g_trace);
            return 1;
        }
        if (hasArgument(options, L"--start-twice"))
            trace(controller.startThread() ? "second start true" : "second start false");
        if (hasArgument(options, L"--unknown-message"))
            ::PostThreadMessageW(controller.threadId(), WM_USER + 5, 7, static_cast<LPARAM>(-3));
        trace("ready");
        ui.start();
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        trace("main loop ended");
        controller.stopThread();
        trace("stopped");
    }
    trace("instance checks " + std::to_string(g_instanceChecks));
    ::CloseHandle(g_trace);
    return 0;
}

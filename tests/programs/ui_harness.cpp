// The real user interface in a process of its own, answered by a stand-in for the engine on a worker
// thread, the way the program's entry runs it: the delayed-call hook, the main loop with
// IsDialogMessageW, signals crossing threads as delayed calls. Tests drive the dialog from outside,
// as a user would, and steer the stand-in through thread messages to this process's main thread.
//   ui_harness [/Silent] [/Locale:xx_YY] [/Folder:PATH] [/Instances] [/Lines:N] [/Hold] [/Record:FILE]
//              [/RestartItems:K] [/LeftItems:L] [/KeptBytes:N] [/KeptIn:PATH] [/CacheLeft:PATH]
//              [/FilesIn:PATH] [/Log:PATH] [/AnswerAfter:MS] [/ContentBytes:N] [/ContentIn:PATH]
//              [/RemovedBytes:N] [/ContentRemovedBytes:N] [/Unmeasured]
// /Folder: the install folder the pages show. /Instances: the go-ahead is answered with
// instancesDetected (then the continue with the removal), otherwise with the removal at once.
// /Lines: progress items reported when the removal starts. /Hold: the removal does not finish until
// told (kCommandFinish). /Record: each signal the user interface sends out is appended to FILE as a
// line, then "exit N" when the main loop has ended, and "windows N" (top-level windows the process
// made, visible or not, Wine's own helpers aside). /RestartItems: the removal tells of K items left for
// the restart before it finishes; /LeftItems: of L items left in place; /KeptBytes and /KeptIn: of N
// bytes of game content kept in PATH; /CacheLeft: of a cache folder left in place; /FilesIn: of the
// client's files left in PATH. /AnswerAfter: the stand-in answers the go-ahead (and the continue) only
// MS ms after it came, as an engine busy checking and stopping programs would. /Log: the log is opened at PATH (without ".txt"), as the program's is.
// /ContentBytes and /ContentIn: the measuring of the confirmation page answers N bytes of game content
// in PATH (without them it answers none; with /Unmeasured it never answers); the box's choice is recorded as "removeContentChosen 0|1".
// /RemovedBytes: the removal tells of N bytes removed; /ContentRemovedBytes: of N bytes of game
// content among them.
// Exit code: the main loop's, 0 when the interface reached its last page; 2 for bad arguments.
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "events/DelayedCall.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "ui/UninstallUIController.h"
#include "../support/MessageThread.h"
#include "../support/UiHarnessCommands.h"

#include <windows.h>
#include <objbase.h>

#include <string>

using namespace testing_support;

namespace {

struct HarnessOptions {
    std::wstring folder = L"C:\\Program Files (x86)\\Tavrel";
    bool instances = false;
    int lines = 0;
    int restartItems = 0;
    int leftItems = 0;
    RunSummary summary;  // the places and the kept size; the counts above go in at the end
    std::wstring log;
    bool hold = false;
    DWORD answerAfterMs = 0;
    std::wstring record;
    unsigned long long contentBytes = 0;
    std::wstring contentIn;
    bool unmeasured = false;
};

std::wstring g_recordPath;

void record(const std::wstring& line)
{
    if (g_recordPath.empty())
        return;
    const UniqueKernelHandle file(::CreateFileW(g_recordPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string bytes(line.begin(), line.end());
    DWORD written = 0;
    ::WriteFile(file.get(), (bytes + "\r\n").data(), static_cast<DWORD>(bytes.size() + 2), &written, nullptr);
}

bool startsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool parseHarnessOptions(const CommandLineOptions& options, HarnessOptions& harness)
{
    for (std::size_t i = 1; i < options.arguments.size(); ++i) {
        const std::wstring& argument = options.arguments[i];
        if (startsWith(argument, L"/Folder:"))
            harness.folder = argument.substr(8);
        else if (argument == L"/Instances")
            harness.instances = true;
        else if (startsWith(argument, L"/Lines:"))
            harness.lines = std::stoi(argument.substr(7));
        else if (startsWith(argument, L"/RestartItems:"))
            harness.restartItems = std::stoi(argument.substr(14));
        else if (startsWith(argument, L"/LeftItems:"))
            harness.leftItems = std::stoi(argument.substr(11));
        else if (startsWith(argument, L"/KeptBytes:"))
            harness.summary.keptContentBytes = std::stoull(argument.substr(11));
        else if (startsWith(argument, L"/KeptIn:"))
            harness.summary.keptContentFolder = argument.substr(8);
        else if (startsWith(argument, L"/CacheLeft:"))
            harness.summary.cacheLeftFolder = argument.substr(11);
        else if (startsWith(argument, L"/FilesIn:"))
            harness.summary.clientFilesLeftIn = argument.substr(9);
        else if (startsWith(argument, L"/Log:"))
            harness.log = argument.substr(5);
        else if (startsWith(argument, L"/ContentBytes:"))
            harness.contentBytes = std::stoull(argument.substr(14));
        else if (argument == L"/Unmeasured")
            harness.unmeasured = true;
        else if (startsWith(argument, L"/ContentIn:"))
            harness.contentIn = argument.substr(11);
        else if (startsWith(argument, L"/RemovedBytes:"))
            harness.summary.removedBytes = std::stoull(argument.substr(14));
        else if (startsWith(argument, L"/ContentRemovedBytes:"))
            harness.summary.removedContentBytes = std::stoull(argument.substr(21));
        else if (startsWith(argument, L"/AnswerAfter:"))
            harness.answerAfterMs = static_cast<DWORD>(std::stoul(argument.substr(13)));
        else if (argument == L"/Hold")
            harness.hold = true;
        else if (startsWith(argument, L"/Record:"))
            harness.record = argument.substr(8);
        else if (argument != L"/Silent" && !startsWith(argument, L"/Locale:"))
            return false;
    }
    return true;
}

// The engine's part, on the worker: it answers the interface's signals with its own, as the real
// controller does, and reports progress items whose texts the tests can predict.
class EngineStandIn : public BaseObject {
public:
    EngineStandIn(UninstallUIController& ui, const HarnessOptions& options) : ui_(ui), options_(options)
    {
        ui.uninstallConfirmed.connect(this, this, &EngineStandIn::onStartRequested);
        ui.continueConfirmed.connect(this, this, &EngineStandIn::onContinueRequested);
        stepProgress.connect(&ui, &ui, &UninstallUIController::onProgress);
        runSummary.connect(&ui, &ui, &UninstallUIController::onRunSummary);
        ui.keptContentMeasureRequested.connect(this, this, &EngineStandIn::onMeasureRequested);
        keptContentMeasured.connect(&ui, &ui, &UninstallUIController::onKeptContentMeasured);
    }

    Signal<unsigned long long, std::wstring> keptContentMeasured;

    void onMeasureRequested()
    {
        if (!options_.unmeasured)
            keptContentMeasured.emit(options_.contentBytes, options_.contentIn);
    }

    Signal<std::wstring, std::wstring, int> stepProgress;
    Signal<RunSummary> runSummary;

    void onStartRequested()
    {
        ::Sleep(options_.answerAfterMs);
        if (options_.instances)
            ui_.instancesDetected.emit();
        else
            startRemoval();
    }

    void onContinueRequested()
    {
        ::Sleep(options_.answerAfterMs);
        startRemoval();
    }

    void startRemoval()
    {
        ui_.uninstallStarted.emit();
        reportItems(options_.lines, 100);
        if (!options_.hold)
            finish();
    }

    // count items, the last at the given percent, the others spread evenly below it.
    void reportItems(int count, int percent)
    {
        for (int i = 1; i <= count; ++i)
            stepProgress.emit(translate(L"Delete"), progressItem(options_.folder, ++reported_), percent * i / count);
    }

    void reportLongItem() { stepProgress.emit(translate(L"Delete"), longProgressItem(options_.folder), 50); }
    void reportHiddenItem() { stepProgress.emit(translate(L"Delete"), hiddenCharacterItem(options_.folder), 50); }
    void finish()
    {
        RunSummary summary = options_.summary;
        summary.removedAtRestart = options_.restartItems;
        summary.leftInPlace = options_.leftItems;
        runSummary.emit(summary);
        ui_.uninstallFinished.emit();
    }

private:
    UninstallUIController& ui_;
    const HarnessOptions& options_;
    int reported_ = 0;
};

void connectRecorder(UninstallUIController& ui)
{
    ui.uninstallConfirmed.connect(nullptr, [] { record(L"uninstallConfirmed"); });
    ui.continueConfirmed.connect(nullptr, [] { record(L"continueConfirmed"); });
    ui.finishConfirmed.connect(nullptr, [] { record(L"finishConfirmed"); });
    ui.cancelRequested.connect(nullptr, [] { record(L"cancelRequested"); });
    ui.removeContentChosen.connect(nullptr, [](bool remove) {
        record(std::wstring(L"removeContentChosen ") + (remove ? L"1" : L"0"));
    });
}

// The commands of the tests, passed on to the worker.
bool runCommand(const MSG& message, MessageThread& worker, EngineStandIn& engine)
{
    if (message.hwnd)
        return false;
    switch (message.message) {
    case kCommandProgress: {
        const int count = static_cast<int>(message.wParam);
        const int percent = static_cast<int>(message.lParam);
        return worker.post([&engine, count, percent] { engine.reportItems(count, percent); });
    }
    case kCommandLongItem:
        return worker.post([&engine] { engine.reportLongItem(); });
    case kCommandHiddenItem:
        return worker.post([&engine] { engine.reportHiddenItem(); });
    case kCommandFinish:
        return worker.post([&engine] { engine.finish(); });
    default:
        return false;
    }
}

int runMainLoop(const UninstallUIController& ui, MessageThread& worker, EngineStandIn& engine)
{
    MSG message;
    BOOL result;
    while ((result = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (runCommand(message, worker, engine))
            continue;
        if (!::IsDialogMessageW(ui.dialog(), &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return result == 0 ? static_cast<int>(message.wParam) : 1;
}

BOOL CALLBACK countOwnWindow(HWND window, LPARAM parameter)
{
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    // COM's and the input method's hidden helper windows are the system's, not the program's.
    const std::wstring name = className;
    if (process == ::GetCurrentProcessId() && name != L"OleMainThreadWndClass" && name != L"IME")
        ++*reinterpret_cast<int*>(parameter);
    return TRUE;
}

int countProcessWindows()
{
    int count = 0;
    ::EnumWindows(countOwnWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

}  // namespace

int wmain()
{
    const CommandLineOptions options;
    HarnessOptions harness;
    if (!parseHarnessOptions(options, harness))
        return 2;
    g_recordPath = harness.record;

    installDelayedCallHook();
    if (!harness.log.empty() && !Logger::instance().Init(harness.log, false))
        return 1;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    UninstallTranslator::instance().init(options.locale);
    const ClientInstallInfo install(harness.folder, std::wstring(), std::wstring());

    UninstallUIController& ui = UninstallUIController::create(options, install);
    connectRecorder(ui);
    MessageThread worker;
    EngineStandIn engine(ui, harness);
    engine.setThreadId(worker.id());
    if (!worker.ready())
        return 1;
    ui.start();
    const int exitCode = runMainLoop(ui, worker, engine);
    record(L"exit " + std::to_wstring(exitCode));
    record(L"windows " + std::to_wstring(countProcessWindows()));
    worker.stop();
    return exitCode;
}

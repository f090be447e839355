// The progress flood: the engine on its worker reports 100,000 progress items while the real dialog
// shows them. Checks that every item arrives once and in order, and measures how long the dialog's
// thread takes to answer a message posted to it meanwhile (a probe every 5 ms), against the same probe
// with no flood, measured first in the same run.
//   progress_flood_bench.exe [items=100000]
#include "engine/UninstallController.h"
#include "events/DelayedCall.h"
#include "frame/ProgramEnvironment.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "ui/UninstallUIController.h"

#include "BenchSupport.h"
#include "resource.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace bench;

namespace {

constexpr UINT kProbeMessage = WM_APP + 0x100;
constexpr DWORD kProbeIntervalMs = 5;

int g_items = 100000;
std::vector<double> g_latencies;

void reportItems(UninstallController& controller)
{
    for (int i = 1; i <= g_items; ++i)
        controller.reportProgress(L"Delete file: ", L"C:\\Flood\\item" + std::to_wstring(i));
}

// After the run, the dialog's details list holds what reached the user interface: every item once and
// in order is the list "item1" .. "itemN". Read there, so the count adds no delivery of its own.
struct ListCheck {
    long received = 0;
    long outOfOrder = 0;
};

ListCheck checkDetailsList(HWND dialog)
{
    ListCheck check;
    const HWND list = ::GetDlgItem(dialog, IDC_DETAILS_LIST);
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[512] = {};
        if (::SendMessageW(list, LB_GETTEXTLEN, i, 0) >= 512)
            continue;
        ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        const std::wstring line = text;
        const std::size_t at = line.rfind(L"item");
        const long number = at == std::wstring::npos ? 0 : std::wcstol(line.c_str() + at + 4, nullptr, 10);
        if (number != check.received + 1)
            ++check.outOfOrder;
        ++check.received;
    }
    return check;
}

struct FinishWatch : BaseObject {
    void finished() { ::PostQuitMessage(0); }
};

// Posts a time-stamped probe to the main thread every few milliseconds until told to stop.
class Prober {
public:
    explicit Prober(DWORD mainThread) : mainThread_(mainThread)
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const double stamp = nowMs();
                ::PostThreadMessageW(mainThread_, kProbeMessage, 0, static_cast<LPARAM>(stamp * 10.0));
                ::Sleep(kProbeIntervalMs);
            }
        });
    }
    ~Prober()
    {
        stop_ = true;
        thread_.join();
    }

private:
    DWORD mainThread_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void runLoop(HWND dialog, double untilMs)
{
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == kProbeMessage && message.hwnd == nullptr) {
            g_latencies.push_back(nowMs() - static_cast<double>(message.lParam) / 10.0);
            if (untilMs > 0 && nowMs() > untilMs)
                return;
            continue;
        }
        if (!dialog || !::IsDialogMessageW(dialog, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"items=", 6) == 0)
            g_items = _wtoi(argv[i] + 6);
    }
    installDelayedCallHook();
    setUpLog();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const CommandLineOptions options;
    UninstallController::setRemovalStepsForTesting(false);
    UninstallController::setInstanceCheckForTesting([](const ClientInstallInfo&) { return false; });
    UninstallController::setExtraStepForTesting(reportItems);

    const ClientInstallInfo install(L"C:\\NoSuchClient\\Tavrel", L"", L"");
    UninstallUIController& ui = UninstallUIController::create(options, install);
    UninstallController controller(ui, options, install);
    // The run ends when the finished page shows: every item has been shown by then.
    FinishWatch watch;
    ui.state(UninstallUIController::StateFinished).entered.connect(&watch, &watch, &FinishWatch::finished);
    if (!controller.startThread())
        return 1;
    ui.start();

    // The reference: the same probes while the dialog only waits on its confirm page.
    Prober* prober = new Prober(::GetCurrentThreadId());
    runLoop(ui.dialog(), nowMs() + 2000);
    const std::vector<double> idle = g_latencies;
    g_latencies.clear();

    const double start = nowMs();
    ui.uninstallConfirmed.emit();  // as the user's click would
    runLoop(ui.dialog(), 0);
    const double floodMs = nowMs() - start;
    delete prober;
    controller.stopThread();
    const ListCheck observer = checkDetailsList(ui.dialog());

    std::wprintf(L"Progress flood: %d items sent, %ld received, %ld out of order, in %.0f ms (%.0f items/s)\n",
                 g_items, observer.received, observer.outOfOrder, floodMs, g_items / (floodMs / 1000.0));
    std::wprintf(L"dialog message latency during the flood: p50 %.1f ms, p99 %.1f ms, max %.1f ms over %zu probes "
                 L"(target p99 under 50 ms)\n",
                 percentile(g_latencies, 0.5), percentile(g_latencies, 0.99), percentile(g_latencies, 1.0),
                 g_latencies.size());
    std::wprintf(L"reference, dialog idle: p50 %.1f ms, p99 %.1f ms over %zu probes\n", percentile(idle, 0.5),
                 percentile(idle, 0.99), idle.size());
    return observer.received == g_items && observer.outOfOrder == 0 ? 0 : 1;
}

// A Windows service of the tests, started by the Service Control Manager. Its behaviour on a stop
// command is chosen by its arguments (given in the service's command line):
//   test_service.exe <record file> stop-with-hint   stop: stop-pending (wait hint 4000 ms) for 1500 ms
//   test_service.exe <record file> ignore-stop      stop: accepted and ignored; it keeps running
//   test_service.exe <record file> refuse-stop      running, it does not accept the stop command at all
//   test_service.exe <record file> pend-on-128      control 128: stop-pending (wait hint 4000 ms) for
//                                                   3000 ms, then stopped, without any stop command
// It appends what it sees to the record file, one line each: "started", "control <number>", "stopped".
#include <windows.h>

#include <string>

namespace {

constexpr DWORD kPendingControl = 128;
constexpr DWORD kWaitHintMs = 4000;

std::wstring g_record;
std::wstring g_behaviour;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
HANDLE g_stopEvent = nullptr;
DWORD g_pendingMs = 0;
DWORD g_checkPoint = 0;

void record(const std::string& line)
{
    const HANDLE file = ::CreateFileW(g_record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

void report(DWORD state, DWORD waitHint)
{
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING && g_behaviour != L"refuse-stop" ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = waitHint;
    status.dwCheckPoint = state == SERVICE_STOP_PENDING ? ++g_checkPoint : 0;
    ::SetServiceStatus(g_statusHandle, &status);
}

void beginStopping(DWORD pendingMs)
{
    g_pendingMs = pendingMs;
    report(SERVICE_STOP_PENDING, kWaitHintMs);
    ::SetEvent(g_stopEvent);
}

DWORD WINAPI controlHandler(DWORD control, DWORD, LPVOID, LPVOID)
{
    if (control == SERVICE_CONTROL_INTERROGATE)
        return NO_ERROR;
    record("control " + std::to_string(control));
    if (control == SERVICE_CONTROL_STOP && g_behaviour == L"stop-with-hint")
        beginStopping(1500);
    else if (control == kPendingControl && g_behaviour == L"pend-on-128")
        beginStopping(3000);
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD, LPWSTR*)
{
    g_statusHandle = ::RegisterServiceCtrlHandlerExW(L"", controlHandler, nullptr);
    if (!g_statusHandle)
        return;
    report(SERVICE_RUNNING, 0);
    record("started");
    // Bounded: a service a failed test left behind ends by itself.
    ::WaitForSingleObject(g_stopEvent, 180000);
    ::Sleep(g_pendingMs);
    record("stopped");
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    g_record = argv[1];
    g_behaviour = argv[2];
    g_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t name[] = L"";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

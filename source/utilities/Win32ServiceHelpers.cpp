/*
 * Stops and deletes services through the service control manager, logging each outcome.
 * StopTavrelService reads the service's status into a ServiceStatus buffer and sends the stop
 * command unless a stop is already pending. It then polls the status at an interval derived from
 * the service's wait hint until the service reports stopped or the timeout passes.
 * unregisterServiceWithResult first stops a running service within 15 seconds, deletes it even
 * when that stop fails, and reports whether it is gone or only marked for removal while still
 * running. serviceStillRegistered answers yes whenever it cannot show the service is absent.
 */
#include "utilities/Win32ServiceHelpers.h"

#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"

#include <vector>

namespace {

// The stop budget used before deletion.
constexpr DWORD kUnregisterStopTimeoutMs = 15000;
// Bounds on the poll interval, applied by servicePollInterval.
constexpr DWORD kMinPollMs = 1000;
constexpr DWORD kMaxPollMs = 2000;

// A SERVICE_STATUS_PROCESS record in a heap buffer of the size the manager asks for.
class ServiceStatus {
public:
    // Sizes the buffer by an empty query, then fills it. Logs and returns false on failure.
    bool read(SC_HANDLE service, const std::wstring& name, const char* function)
    {
        // With no buffer the query only fills needed; any error other than
        // ERROR_INSUFFICIENT_BUFFER means the service cannot be asked.
        DWORD needed = 0;
        if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, nullptr, 0, &needed)
            && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            logQueryFailure(name, function);
            return false;
        }
        // At least one full record, so get() never reads past the buffer even when needed comes
        // back smaller.
        buffer_.assign(needed < sizeof(SERVICE_STATUS_PROCESS) ? sizeof(SERVICE_STATUS_PROCESS) : needed, 0);
        return refresh(service, name, function);
    }

    // Queries again into the same buffer; logs the failure unless function is null.
    bool refresh(SC_HANDLE service, const std::wstring& name, const char* function)
    {
        DWORD needed = 0;
        if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, buffer_.data(),
                                   static_cast<DWORD>(buffer_.size()), &needed))
            return true;
        // A null function silences the log, for follow-up checks whose failure only means the
        // service is not known to have stopped.
        if (function)
            logQueryFailure(name, function);
        return false;
    }

    const SERVICE_STATUS_PROCESS& get() const
    {
        // Meaningful only after a successful read or refresh.
        return *reinterpret_cast<const SERVICE_STATUS_PROCESS*>(buffer_.data());
    }

private:
    static void logQueryFailure(const std::wstring& name, const char* function)
    {
        const DWORD error = ::GetLastError();
        LOG_ERROR(function) << L"Unable to query service status. Service: " << name << L" Error: " << error;
    }

    std::vector<BYTE> buffer_;
};

// The stop command, or nothing when the service is already stopping. Sets the wait hint to poll by;
// true when the wait can begin, with `stopped` set when the service has already stopped.
bool sendStop(SC_HANDLE service, const std::wstring& name, ServiceStatus& status, DWORD& waitHint, bool& stopped)
{
    stopped = false;
    // The current status's hint applies when no command is sent; a successful command replaces it
    // with the hint the service returns.
    waitHint = status.get().dwWaitHint;
    // A stop already under way is waited on, not sent again.
    if (status.get().dwCurrentState == SERVICE_STOP_PENDING)
        return true;
    SERVICE_STATUS returned = {};
    if (!::ControlService(service, SERVICE_CONTROL_STOP, &returned)) {
        const DWORD error = ::GetLastError();
        // The service may have stopped by itself just as the command went out.
        if (status.refresh(service, name, nullptr) && status.get().dwCurrentState == SERVICE_STOPPED) {
            stopped = true;
            return true;
        }
        LOG_ERROR("sendStop") << L"Unable to stop service. Service: " << name << L" Error: " << error;
        return false;
    }
    LOG_EVENT("sendStop") << L"Service sent stop command.";
    // The reply itself may report the service stopped, and then the caller skips the wait.
    stopped = returned.dwCurrentState == SERVICE_STOPPED;
    waitHint = returned.dwWaitHint;
    return true;
}

bool waitUntilStopped(SC_HANDLE service, const std::wstring& name, ServiceStatus& status, DWORD waitHint,
                      DWORD timeoutMs)
{
    // Each pass sleeps before it queries, so even a service that stops at once costs one interval,
    // and the loop can overrun timeoutMs by up to one interval plus a query.
    const DWORD interval = servicePollInterval(waitHint);
    const DWORD start = ::GetTickCount();
    for (;;) {
        ::Sleep(interval);
        if (!status.refresh(service, name, "StopTavrelService"))
            return false;
        if (status.get().dwCurrentState == SERVICE_STOPPED)
            return true;
        // Measured as elapsed time, so the wrap of the tick count after 49.7 days cannot end it early
        // or hold it forever.
        if (::GetTickCount() - start >= timeoutMs) {
            const DWORD error = ::GetLastError();
            LOG_ERROR("waitUntilStopped")
                << L"Timed out waiting to stop service. Service: " << name << L" Error: " << error;
            return false;
        }
    }
}

ServiceRemoval markedWhileRunning(const std::wstring& name)
{
    LOG_WARNING("markedWhileRunning") << L"Service still running, removed at restart: " << name;
    return ServiceRemoval::MarkedWhileRunning;
}

}  // namespace

DWORD servicePollInterval(DWORD waitHint)
{
    // A tenth of the hint, clamped to 1–2 seconds: a 30,000 ms hint gives 3,000, held to 2,000;
    // 15,000 gives 1,500; a zero hint gives 1,000.
    const DWORD interval = waitHint / 10;
    if (interval < kMinPollMs)
        return kMinPollMs;
    return interval > kMaxPollMs ? kMaxPollMs : interval;
}

bool StopTavrelService(const std::wstring& serviceName, DWORD timeoutMs)
{
    const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        const DWORD error = ::GetLastError();
        LOG_ERROR("StopTavrelService") << L"Error opening SCM.  Error: " << error;
        return false;
    }
    // Only query and stop rights; deletion opens handles of its own.
    const UniqueServiceHandle service(
        ::OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_QUERY_STATUS | SERVICE_STOP));
    if (!service) {
        const DWORD error = ::GetLastError();
        // A missing service is logged as an event, not an error, yet the stop still returns false.
        if (error == ERROR_SERVICE_DOES_NOT_EXIST)
            LOG_EVENT("StopTavrelService") << serviceName << L" not registered in SCM database.";
        else
            LOG_ERROR("StopTavrelService")
                << L"Error opening service. Service: " << serviceName << L"  Error: " << error;
        return false;
    }
    ServiceStatus status;
    if (!status.read(service.get(), serviceName, "StopTavrelService"))
        return false;
    // Already stopped counts as success, and no command is sent.
    if (status.get().dwCurrentState == SERVICE_STOPPED) {
        LOG_EVENT("StopTavrelService") << L"Service not running: " << serviceName;
        return true;
    }
    DWORD waitHint = 0;
    bool stopped = false;
    if (!sendStop(service.get(), serviceName, status, waitHint, stopped))
        return false;
    // Skipped when the service already stopped during sendStop.
    if (!stopped && !waitUntilStopped(service.get(), serviceName, status, waitHint, timeoutMs))
        return false;
    LOG_EVENT("StopTavrelService") << L"Service stopped: " << serviceName;
    return true;
}

ServiceRemoval unregisterServiceWithResult(const std::wstring& serviceName)
{
    const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        const DWORD error = ::GetLastError();
        LOG_ERROR("unregisterServiceWithResult") << L"Error opening SCM. Error: " << error;
        return ServiceRemoval::Failed;
    }
    const UniqueServiceHandle service(::OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
    if (!service) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST)
            LOG_EVENT("unregisterServiceWithResult") << serviceName << L" not registered in SCM database.";
        else
            LOG_ERROR("unregisterServiceWithResult")
                << L"Error opening service: " << serviceName << L"  Error: " << error;
        return ServiceRemoval::Failed;
    }
    ServiceStatus status;
    // A failure here is logged under "UnRegisterService".
    if (!status.read(service.get(), serviceName, "UnRegisterService"))
        return ServiceRemoval::Failed;
    bool leftRunning = false;
    // A failed stop does not end the removal: the service is still deleted, and leftRunning
    // decides the result. StopTavrelService opens its own handles to the same service.
    if (status.get().dwCurrentState != SERVICE_STOPPED && !StopTavrelService(serviceName, kUnregisterStopTimeoutMs)) {
        LOG_ERROR("unregisterServiceWithResult") << L"Unable to stop service: " << serviceName;
        leftRunning = true;
    }
    // DeleteService only marks the service; the manager removes it once it has stopped and all its
    // handles are closed.
    if (!::DeleteService(service.get())) {
        // An earlier run marked it already: it is on its way out, when it stops or at the next restart.
        if (::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) {
            if (leftRunning)
                return markedWhileRunning(serviceName);
            LOG_WARNING("unregisterServiceWithResult") << L"Service already marked for deletion: " << serviceName;
            // Already marked and not known to be running counts as deleted.
            return ServiceRemoval::Deleted;
        }
        LOG_ERROR("unregisterServiceWithResult") << L"Unable to delete service: " << serviceName;
        return ServiceRemoval::Failed;
    }
    LOG_EVENT("unregisterServiceWithResult") << L"Service uninstalled: " << serviceName;
    // It may have stopped after all while the stop was given up on; then it is gone already.
    if (leftRunning && !(status.refresh(service.get(), serviceName, nullptr)
                         && status.get().dwCurrentState == SERVICE_STOPPED))
        return markedWhileRunning(serviceName);
    // Reached when the stop succeeded or was not needed, or when the refresh shows the service
    // stopped after all.
    return ServiceRemoval::Deleted;
}

bool serviceStillRegistered(const std::wstring& serviceName)
{
    const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    // Being unable to ask is answered as still registered, so only a definite absence gives false.
    if (!manager)
        return true;
    const UniqueServiceHandle service(::OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_QUERY_STATUS));
    // The last error is read only when the open failed; any error other than "does not exist"
    // counts as registered.
    return service || ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST;
}

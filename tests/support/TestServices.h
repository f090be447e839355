// Real Windows services and running programs for the tests, made from the test programs
// test_service.exe and standin_program.exe, and removed again even when a test fails. Services are
// machine-wide: only system tests, which hold the machine lock, make them. Under Wine a service lives
// only while some ordinary program of the prefix runs; the test program itself is one.
#pragma once

#include "DialogDriver.h"
#include "TestSupport.h"

#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <string>

namespace testing_support {

// The service's state (SERVICE_RUNNING, ...) and process id; state 0 when it is not registered.
struct TestServiceStatus {
    DWORD state = 0;
    DWORD processId = 0;
};

inline TestServiceStatus queryTestService(const std::wstring& name)
{
    TestServiceStatus result;
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service = manager ? ::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (service && ::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                          sizeof status, &needed))
        result = {status.dwCurrentState, status.dwProcessId};
    if (service)
        ::CloseServiceHandle(service);
    if (manager)
        ::CloseServiceHandle(manager);
    return result;
}

inline bool testServiceExists(const std::wstring& name)
{
    return queryTestService(name).state != 0;
}

// Ends the service's process if it still runs and deletes the service; waits until it is gone.
inline void removeTestService(const std::wstring& name)
{
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return;
    if (const SC_HANDLE service = ::OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS)) {
        const TestServiceStatus status = queryTestService(name);
        if (status.state != SERVICE_STOPPED && status.processId != 0) {
            if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.processId)) {
                ::TerminateProcess(process, 99);
                ::WaitForSingleObject(process, 5000);
                ::CloseHandle(process);
            }
        }
        ::DeleteService(service);
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    waitUntil([&] { return !testServiceExists(name); }, 10000);
}

// Whether the service is registered and not marked for deletion (the mark of a delete asked for while
// it runs): an empty change of its configuration is refused once it is marked.
inline bool serviceRegisteredForGood(const std::wstring& name)
{
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service = manager ? ::OpenServiceW(manager, name.c_str(), SERVICE_CHANGE_CONFIG) : nullptr;
    const bool changed = service && ::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                                           SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr);
    if (service)
        ::CloseServiceHandle(service);
    if (manager)
        ::CloseServiceHandle(manager);
    return changed;
}

// One service of ours under the given name, running test_service.exe (or a copy of it at another
// path) with a behaviour (see that program). Registered, not started, when made; removed when the
// object ends.
class TestService {
public:
    TestService(const std::wstring& name, const std::wstring& recordFile, const std::wstring& behaviour,
                const std::wstring& program = binFolder() + L"\\test_service.exe")
        : name_(name)
    {
        removeTestService(name_);
        const std::wstring command = quoteArgument(program) + L" " + quoteArgument(recordFile) + L" " + behaviour;
        const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!manager)
            return;
        const SC_HANDLE service =
            ::CreateServiceW(manager, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr,
                             nullptr, nullptr, nullptr);
        created_ = service != nullptr;
        if (service)
            ::CloseServiceHandle(service);
        ::CloseServiceHandle(manager);
    }
    ~TestService() { removeTestService(name_); }
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    bool created() const { return created_; }
    const std::wstring& name() const { return name_; }

    // Starts it and waits until it reports running.
    bool start() const
    {
        if (!sendToService(0))
            return false;
        return waitUntil([&] { return queryTestService(name_).state == SERVICE_RUNNING; }, 20000);
    }
    // Sends a control code (0: start instead).
    bool sendToService(DWORD control) const
    {
        const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        const SC_HANDLE service = manager ? ::OpenServiceW(manager, name_.c_str(), SERVICE_ALL_ACCESS) : nullptr;
        SERVICE_STATUS status = {};
        const bool sent = service && (control == 0 ? ::StartServiceW(service, 0, nullptr) != FALSE
                                                   : ::ControlService(service, control, &status) != FALSE);
        if (service)
            ::CloseServiceHandle(service);
        if (manager)
            ::CloseServiceHandle(manager);
        return sent;
    }
    TestServiceStatus status() const { return queryTestService(name_); }

private:
    std::wstring name_;
    bool created_ = false;
};

// A copy of standin_program.exe at the given path (folders made as needed), running until the object
// ends; arguments as the program takes them.
class RunningCopy {
public:
    explicit RunningCopy(const std::wstring& path, const std::vector<std::wstring>& arguments = {}) : path_(path)
    {
        for (std::size_t slash = path.find(L'\\', 3); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1))
            ::CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
        // A second copy at the same path runs the program already there.
        if (::CopyFileW((binFolder() + L"\\standin_program.exe").c_str(), path.c_str(), FALSE) || fileExists(path))
            process_ = std::make_unique<ChildProcess>(path, arguments);
    }
    bool started() const { return process_ && process_->started(); }
    bool running() const { return started() && !process_->wait(0); }
    // Waits until it has ended by another's hand (bounded).
    bool ended(DWORD timeoutMs = 5000) const { return started() && process_->wait(timeoutMs); }
    DWORD processId() const { return started() ? ::GetProcessId(process_->handle()) : 0; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    std::unique_ptr<ChildProcess> process_;
};

// Whether the process has a module of that name loaded (case-insensitive), as a module snapshot shows.
inline bool hasModuleLoaded(DWORD processId, const std::wstring& moduleName)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    bool found = false;
    for (BOOL more = ::Module32FirstW(snapshot, &module); more && !found; more = ::Module32NextW(snapshot, &module))
        found = _wcsicmp(module.szModule, moduleName.c_str()) == 0;
    ::CloseHandle(snapshot);
    return found;
}

}  // namespace testing_support

// Which processes hold a file open, asked of the Windows Restart Manager.
//
// The threat: the holders it names are ended, so a query about another file than the one verified
// would end another file's holders; and a library of that name planted beside the program would run
// with its rights.
// The defence: the query takes a path, which names whatever it leads to when the Restart Manager looks:
// callers ask only after checking that the path still names the file they verified through a handle,
// while every folder on the path is held. The library (rstrtmgr.dll) is bound at run time by its full
// path in the system folder, never imported and never looked up beside the program, so the program
// also starts where it is missing.
// The limits: it names holders; whether one may be ended is ProcessEnding.h's rule.
// RestartManagerHelper is the one process-wide binding; each query runs in a RestartManagerSession of
// its own.
#pragma once

#include "base/UniqueHandle.h"

#include <windows.h>
#include <restartmanager.h>

#include <string>
#include <vector>

// One process that holds a file, as the Restart Manager reported it and as it still runs. Move-only:
// it owns the handle on which the process was found to be the one the Restart Manager saw.
struct InUseProcess {
    std::wstring imagePath;        // full path of the process's executable
    std::wstring appName;          // the Restart Manager's name for the application
    std::wstring appTypeText;      // the application-type table's text for applicationType
    DWORD processId = 0;
    DWORD applicationType = 0;     // the Restart Manager's RM_APP_TYPE value
    // Open for querying and, where the system allowed it, for termination: a process is ended through
    // this handle, so an id reused after the check cannot name another process.
    UniqueKernelHandle process;
};

// Application types whose processes are never terminated: ending a critical process stops Windows, and
// a service process may host services that are not the client's.
constexpr DWORD kRestartManagerServiceType = 3;
constexpr DWORD kRestartManagerCriticalType = 1000;

// The binding of the Restart Manager's entry points. One instance, constructed at program start and
// destroyed at exit (freeing the library); it has no lock and is used from the worker thread only.
class RestartManagerHelper {
public:
    using RegisterResourcesFunction = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using StartSessionFunction = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using EndSessionFunction = DWORD(WINAPI*)(DWORD);
    using GetListFunction = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
    using ShutdownFunction = DWORD(WINAPI*)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);

    static RestartManagerHelper& instance();

    RestartManagerHelper() = default;
    ~RestartManagerHelper() = default;
    RestartManagerHelper(const RestartManagerHelper&) = delete;
    RestartManagerHelper& operator=(const RestartManagerHelper&) = delete;

    // Binds the library once; true if the Restart Manager can be used. A failed binding is tried
    // again on the next call, and logs "Initialize RestartManager API" each time.
    bool init();

    // Table texts; empty for a value not in the table (a combination of reboot-reason bits) and
    // before the binding succeeded.
    std::wstring rebootReasonText(DWORD reasons) const;
    std::wstring applicationTypeText(DWORD type) const;

    RegisterResourcesFunction registerResources() const { return registerResources_; }
    StartSessionFunction startSession() const { return startSession_; }
    EndSessionFunction endSession() const { return endSession_; }
    GetListFunction getList() const { return getList_; }

private:
    RegisterResourcesFunction registerResources_ = nullptr;
    StartSessionFunction startSession_ = nullptr;
    EndSessionFunction endSession_ = nullptr;
    GetListFunction getList_ = nullptr;
    ShutdownFunction shutdown_ = nullptr;  // required for the binding, never called
    bool initialised_ = false;
    UniqueModuleHandle module_;
};

// One Restart Manager session, started on construction and ended on destruction. A session whose
// start failed is invalid: every operation on it returns false.
class RestartManagerSession {
public:
    RestartManagerSession();
    ~RestartManagerSession();
    RestartManagerSession(const RestartManagerSession&) = delete;
    RestartManagerSession& operator=(const RestartManagerSession&) = delete;

    bool valid() const { return valid_; }
    DWORD lastError() const { return lastError_; }

    // A path longer than MAX_PATH is registered in its extended-length form.
    bool registerFile(const std::wstring& path);
    // Appends the processes that hold the registered files and are still the processes the Restart
    // Manager saw (same start time), each with its checked handle. More than 10 holders fail the query
    // with ERROR_MORE_DATA.
    bool getList(std::vector<InUseProcess>& processes);
    std::wstring rebootReasonText() const;

private:
    DWORD handle_ = 0;
    bool valid_ = false;
    DWORD rebootReasons_ = 0;
    DWORD lastError_ = 0;
};

// The full image path of a process opened with at least PROCESS_QUERY_LIMITED_INFORMATION, however
// long (processImagePath); empty when it cannot be read.
std::wstring getProcessImagePath(HANDLE process);

// "<image path> [Name: <name>; Type: <type text>; PID: <id>]"
std::wstring describeProcess(const InUseProcess& process);

// Asks the Restart Manager which processes hold the file. True if the list could be obtained (it may
// be empty); the reboot text and, for a non-empty list, the summary are set for logging. Logs its own
// failures.
bool GetFileInUseDetails(const std::wstring& path, std::wstring& rebootText, std::wstring& summary,
                         std::vector<InUseProcess>& processes);

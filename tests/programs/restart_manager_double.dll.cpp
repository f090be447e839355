// A stand-in for the Windows Restart Manager (rstrtmgr.dll), whose Wine version never reports a holder.
// A test copies it into the system folder under that name for its own duration. It answers from the
// environment variable TAVREL_RM_DOUBLE of the process that loads it; without that variable it acts as
// Wine's stub does (sessions start, nothing holds anything). Entries, separated by ';':
//   holder=<pid|self>:<application type>[:stale]   reported, in this order, for any registered file;
//                                                  "stale" reports a start time that does not match
//   reboot=<reasons>       the reboot reasons RmGetList reports
//   start=<error>          RmStartSession fails with this code
//   record=<file>          every registered file name is appended to this file, one UTF-8 line each
#include <windows.h>
#include <restartmanager.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Holder {
    DWORD processId;
    DWORD type;
    bool stale;
};

struct Script {
    std::vector<Holder> holders;
    DWORD reboot = 0;
    DWORD startError = ERROR_SUCCESS;
    std::wstring record;
};

Script readScript()
{
    Script script;
    wchar_t buffer[4096] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"TAVREL_RM_DOUBLE", buffer, 4096);
    if (length == 0 || length >= 4096)
        return script;
    std::wstring text(buffer, length);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L';', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring entry = text.substr(start, end - start);
        if (entry.compare(0, 7, L"holder=") == 0) {
            const std::wstring value = entry.substr(7);
            Holder holder = {};
            holder.processId = value.compare(0, 4, L"self") == 0 ? ::GetCurrentProcessId()
                                                                 : std::wcstoul(value.c_str(), nullptr, 10);
            const std::size_t colon = value.find(L':');
            holder.type = colon == std::wstring::npos ? 0 : std::wcstoul(value.c_str() + colon + 1, nullptr, 10);
            holder.stale = value.find(L":stale") != std::wstring::npos;
            script.holders.push_back(holder);
        } else if (entry.compare(0, 7, L"reboot=") == 0) {
            script.reboot = std::wcstoul(entry.c_str() + 7, nullptr, 10);
        } else if (entry.compare(0, 6, L"start=") == 0) {
            script.startError = std::wcstoul(entry.c_str() + 6, nullptr, 10);
        } else if (entry.compare(0, 7, L"record=") == 0) {
            script.record = entry.substr(7);
        }
        start = end + 1;
    }
    return script;
}

bool g_registered = false;

void record(const std::wstring& file, const wchar_t* name)
{
    const HANDLE out = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return;
    char bytes[8192];
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, bytes, sizeof bytes - 2, nullptr, nullptr);
    if (size > 0) {
        bytes[size - 1] = '\r';
        bytes[size] = '\n';
        DWORD written = 0;
        ::WriteFile(out, bytes, static_cast<DWORD>(size + 1), &written, nullptr);
    }
    ::CloseHandle(out);
}

FILETIME startTimeOf(DWORD processId)
{
    FILETIME creation = {}, exit = {}, kernel = {}, user = {};
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process) {
        ::GetProcessTimes(process, &creation, &exit, &kernel, &user);
        ::CloseHandle(process);
    }
    return creation;
}

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI RmStartSession(DWORD* session, DWORD, WCHAR* key)
{
    const Script script = readScript();
    if (script.startError != ERROR_SUCCESS)
        return script.startError;
    *session = 1;
    if (key)
        std::wcscpy(key, L"0123456789abcdef0123456789abcdef");
    g_registered = false;
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmEndSession(DWORD)
{
    g_registered = false;
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmRegisterResources(DWORD, UINT files, LPCWSTR* names, UINT, RM_UNIQUE_PROCESS*,
                                                       UINT, LPCWSTR*)
{
    const Script script = readScript();
    for (UINT i = 0; i < files; ++i)
        if (!script.record.empty())
            record(script.record, names[i]);
    g_registered = g_registered || files > 0;
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmGetList(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO* entries,
                                             DWORD* rebootReasons)
{
    const Script script = readScript();
    const std::vector<Holder> holders = g_registered ? script.holders : std::vector<Holder>();
    *needed = static_cast<UINT>(holders.size());
    *rebootReasons = script.reboot;
    if (*count < holders.size())
        return ERROR_MORE_DATA;
    *count = static_cast<UINT>(holders.size());
    for (std::size_t i = 0; i < holders.size(); ++i) {
        RM_PROCESS_INFO& entry = entries[i];
        entry = RM_PROCESS_INFO();
        entry.Process.dwProcessId = holders[i].processId;
        entry.Process.ProcessStartTime = startTimeOf(holders[i].processId);
        if (holders[i].stale)
            entry.Process.ProcessStartTime.dwLowDateTime += 1;
        std::swprintf(entry.strAppName, CCH_RM_MAX_APP_NAME, L"Holder %lu", holders[i].processId);
        entry.ApplicationType = static_cast<RM_APP_TYPE>(holders[i].type);
        entry.TSSessionId = 1;
    }
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmShutdown(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK)
{
    return ERROR_SUCCESS;
}

}  // extern "C"

/*
 * Binds the Restart Manager functions from rstrtmgr.dll once, through one program-wide helper, and
 * uses them in short sessions that each register one file and list the processes holding it. A
 * session's constructor calls init, and its methods use the bound function pointers only when the
 * session started. Every listed process is reopened and kept only if its start time equals the one
 * the Restart Manager reported, so a reused process id is not taken for the holder.
 * GetFileInUseDetails runs session, registration and listing in that order, builds a summary text
 * and appends the holders to the caller's vector.
 */
#include "removal/RestartManagerHelper.h"

#include "base/HandleFacts.h"
#include "logger/LogService_win.h"
#include "utilities/LongPath.h"
#include "utilities/UninstallUtils.h"

#include <iterator>
#include <utility>

namespace {

// Pairs a numeric code with its display text for lookUp.
struct TableRow {
    DWORD key;
    const wchar_t* text;
};

// Keys are the RM_REBOOT_REASON bit values.
constexpr TableRow kRebootReasons[] = {
    {0, L"Reboot Not Required"},
    {1, L"Reboot Required: Permission Denied"},
    {2, L"Reboot Required: Session Mismatch"},
    {4, L"Reboot Required: File in use by Critical Process"},
    {8, L"Reboot Required: File in use by Critical Service"},
    {16, L"Reboot Required: Detected Self"},
};

// Keys are the RM_APP_TYPE values.
constexpr TableRow kApplicationTypes[] = {
    {0, L"Unknown"},
    {1, L"Window (Main)"},
    {2, L"Window (Other)"},
    {kRestartManagerServiceType, L"Service"},
    {4, L"Windows Explorer"},
    {5, L"Console"},
    {kRestartManagerCriticalType, L"Critical"},
};

// Scans the table in order and returns the first row whose key equals the code. A value matching
// no row, such as the combined reason bits 3, gives an empty string.
template <std::size_t N>
std::wstring lookUp(const TableRow (&table)[N], DWORD key)
{
    for (const TableRow& row : table)
        if (row.key == key)
            return row.text;
    return std::wstring();
}

template <typename Function>
Function resolve(HMODULE module, const char* name)
{
    // GetProcAddress returns a generic FARPROC, which is cast through void* to the typed pointer.
    // It is null when the export is missing.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The program's one binding, made before the entry runs and freed at exit.
RestartManagerHelper g_restartManagerHelper;

// The process with this id is still the one the Restart Manager saw when it started at the same time.
bool isSameProcess(HANDLE process, const FILETIME& reportedStart)
{
    FILETIME creation = {}, exit = {}, kernel = {}, user = {};
    // A failed GetProcessTimes also returns false, so a process whose times cannot be read is
    // treated as a different one.
    return ::GetProcessTimes(process, &creation, &exit, &kernel, &user) &&
           ::CompareFileTime(&reportedStart, &creation) == 0;
}

}  // namespace

RestartManagerHelper& RestartManagerHelper::instance()
{
    return g_restartManagerHelper;
}

bool RestartManagerHelper::init()
{
    // Repeated calls after success return at once.
    if (initialised_)
        return true;
    LOG_EVENT("RestartManagerHelper::init") << L"Initialize RestartManager API";
    // After a failed resolve the module was reset, so the next call loads it again instead of
    // keeping a partial binding.
    if (!module_)
        module_.reset(loadSystemLibrary(L"rstrtmgr.dll"));
    if (!module_)
        return false;

    registerResources_ = resolve<RegisterResourcesFunction>(module_.get(), "RmRegisterResources");
    startSession_ = resolve<StartSessionFunction>(module_.get(), "RmStartSession");
    endSession_ = resolve<EndSessionFunction>(module_.get(), "RmEndSession");
    getList_ = resolve<GetListFunction>(module_.get(), "RmGetList");
    shutdown_ = resolve<ShutdownFunction>(module_.get(), "RmShutdown");
    // All five functions must resolve. initialised_ is set only then, and the text lookups return
    // empty until it is.
    if (!registerResources_ || !startSession_ || !endSession_ || !getList_ || !shutdown_) {
        module_.reset();
        LOG_ERROR("RestartManagerHelper::init") << L"Unable to load RestartManager API.";
        return false;
    }
    initialised_ = true;
    return true;
}

std::wstring RestartManagerHelper::rebootReasonText(DWORD reasons) const
{
    return initialised_ ? lookUp(kRebootReasons, reasons) : std::wstring();
}

std::wstring RestartManagerHelper::applicationTypeText(DWORD type) const
{
    return initialised_ ? lookUp(kApplicationTypes, type) : std::wstring();
}

RestartManagerSession::RestartManagerSession()
{
    RestartManagerHelper& helper = RestartManagerHelper::instance();
    if (!helper.init())
        return;
    // The buffer holds the session key and its terminator, and the key is not kept after the call.
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    lastError_ = helper.startSession()(&handle_, 0, key);
    valid_ = lastError_ == ERROR_SUCCESS;
}

RestartManagerSession::~RestartManagerSession()
{
    // Only a session that started successfully is ended.
    if (valid_)
        RestartManagerHelper::instance().endSession()(handle_);
}

bool RestartManagerSession::registerFile(const std::wstring& path)
{
    if (!valid_)
        return false;
    // The Restart Manager takes the name by pointer; a path too long for a MAX_PATH buffer goes in its
    // extended-length form, so no copy can overflow and the holders of a deep file are still found.
    const std::wstring longForm = path.size() > MAX_PATH ? toLongPathForm(path) : std::wstring();
    // The pointer must stay valid during the call. longForm lives until the function returns, so a
    // 300-character path goes in its long form while a 200-character one goes as written.
    LPCWSTR files[] = {longForm.empty() ? path.c_str() : longForm.c_str()};
    lastError_ = RestartManagerHelper::instance().registerResources()(handle_, 1, files, 0, nullptr, 0, nullptr);
    return lastError_ == ERROR_SUCCESS;
}

bool RestartManagerSession::getList(std::vector<InUseProcess>& processes)
{
    if (!valid_)
        return false;
    // The list holds at most ten entries. With more holders, RmGetList reports ERROR_MORE_DATA and
    // the function returns false.
    constexpr UINT kEntries = 10;
    RM_PROCESS_INFO entries[kEntries] = {};
    UINT needed = 0;
    UINT count = kEntries;
    RestartManagerHelper& helper = RestartManagerHelper::instance();
    lastError_ = helper.getList()(handle_, &needed, &count, entries, &rebootReasons_);
    if (lastError_ != ERROR_SUCCESS)
        return false;

    // Both bounds keep the index inside the array, whatever count comes back.
    for (UINT i = 0; i < count && i < kEntries; ++i) {
        const RM_PROCESS_INFO& entry = entries[i];
        InUseProcess record;
        record.applicationType = static_cast<DWORD>(entry.ApplicationType);
        record.appTypeText = helper.applicationTypeText(record.applicationType);
        record.processId = entry.Process.dwProcessId;
        record.appName = entry.strAppName;
        UniqueKernelHandle process(
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, record.processId));
        if (!process)  // one the program may not end is still named
            process.reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record.processId));
        // A process that cannot be opened, or whose creation time differs from the reported start,
        // is skipped as a reused id.
        if (!process || !isSameProcess(process.get(), entry.Process.ProcessStartTime))
            continue;
        record.imagePath = getProcessImagePath(process.get());
        record.process = std::move(process);
        // A holder is listed only with its image path. The opened handle moves into the record and
        // closes with it.
        if (!record.imagePath.empty())
            processes.push_back(std::move(record));
    }
    return true;
}

std::wstring RestartManagerSession::rebootReasonText() const
{
    return RestartManagerHelper::instance().rebootReasonText(rebootReasons_);
}

std::wstring getProcessImagePath(HANDLE process)
{
    return processImagePath(process);
}

std::wstring describeProcess(const InUseProcess& process)
{
    // Two holders might give "a.exe [Name: A; Type: Console; PID: 42]" for the first.
    return process.imagePath + L" [Name: " + process.appName + L"; Type: " + process.appTypeText +
           L"; PID: " + std::to_wstring(static_cast<int>(process.processId)) + L"]";
}

bool GetFileInUseDetails(const std::wstring& path, std::wstring& rebootText, std::wstring& summary,
                         std::vector<InUseProcess>& processes)
{
    RestartManagerSession session;
    if (!session.valid()) {
        LOG_ERROR("GetFileInUseDetails") << L"Invalid Restart Manager session ; Error = " << session.lastError();
        return false;
    }
    // A failed registration is not checked here, because the following list query reports the
    // session's state.
    session.registerFile(path);  // the list query decides
    std::vector<InUseProcess> found;
    if (!session.getList(found)) {
        LOG_ERROR("GetFileInUseDetails") << L"Unable to getList from Restart Manager session ; Error = "
                                         << session.lastError();
        return false;
    }
    rebootText = session.rebootReasonText();
    if (!found.empty()) {
        // The summary is set only when there are holders, for example "File in use by 2 processes.
        // (1: …) (2: …)", and is otherwise left unchanged.
        summary = L"File in use by " + std::to_wstring(found.size()) + L" processes.";
        for (std::size_t n = 0; n < found.size(); ++n)
            summary += L" (" + std::to_wstring(n + 1) + L": " + describeProcess(found[n]) + L")";
    }
    // The holders are appended to processes, so entries the caller already had stay in front.
    processes.insert(processes.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

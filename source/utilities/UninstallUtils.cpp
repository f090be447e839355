#include "utilities/UninstallUtils.h"

#include "logger/LogService_win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>

namespace {

// Room for a MAX_PATH path and the double terminator the shell's path lists need.
constexpr std::size_t kShellPathBufferLength = MAX_PATH + 2;

// An argument needs quotes when the splitting would otherwise cut it (blanks), drop it (empty) or
// read escapes in it (backslashes, quotes). Quoting one that needs none changes nothing it yields.
bool needsQuotes(const std::wstring& argument)
{
    return argument.empty() || argument.find_first_of(L" \t\n\v\"\\") != std::wstring::npos;
}

// Inside quotes, backslashes are literal except in runs that end at a double quote; such a run is
// doubled, and the quote itself escaped, so the splitting gives back the run and the quote.
void appendQuoted(std::wstring& commandLine, const std::wstring& argument)
{
    commandLine += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'"')
            commandLine.append(backslashes + 1, L'\\');
        backslashes = c == L'\\' ? backslashes + 1 : 0;
        commandLine += c;
    }
    commandLine.append(backslashes, L'\\');
    commandLine += L'"';
}

const wchar_t* orNull(const std::wstring& text)
{
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

std::wstring startingFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

HMODULE loadSystemLibrary(const wchar_t* name)
{
    const std::wstring folder = startingFolder();
    if (folder.empty())
        return nullptr;
    const std::wstring path = folder + L"\\" + name;
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module && ::GetLastError() == ERROR_INVALID_PARAMETER)  // a loader without the search flags
        module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module;
}

std::wstring buildCommandLine(const ArgumentList& arguments)
{
    std::wstring commandLine;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            commandLine += L' ';
        if (needsQuotes(arguments[i]))
            appendQuoted(commandLine, arguments[i]);
        else
            commandLine += arguments[i];
    }
    return commandLine;
}

std::wstring joinWithSeparator(const std::vector<std::wstring>& items, wchar_t separator)
{
    std::wstring text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
    return text;
}

namespace {

using CreateEnvironmentCall = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
using DestroyEnvironmentCall = BOOL(WINAPI*)(LPVOID);

// An environment block made for a token's user from that user's profile and the system's settings
// alone, nothing taken from this run's own environment; destroyed with the object.
class UserEnvironment {
public:
    UserEnvironment(const UserEnvironment&) = delete;
    UserEnvironment& operator=(const UserEnvironment&) = delete;
    // token: the user's token; null, this process's own.
    explicit UserEnvironment(HANDLE token)
    {
        static const HMODULE userenv = loadSystemLibrary(L"userenv.dll");
        const auto create = reinterpret_cast<CreateEnvironmentCall>(
            reinterpret_cast<void*>(userenv ? ::GetProcAddress(userenv, "CreateEnvironmentBlock") : nullptr));
        destroy_ = reinterpret_cast<DestroyEnvironmentCall>(
            reinterpret_cast<void*>(userenv ? ::GetProcAddress(userenv, "DestroyEnvironmentBlock") : nullptr));
        UniqueKernelHandle own;
        if (!token && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE,
                                         own.put()))
            token = own.get();
        if (!create || !destroy_ || !token || !create(&block_, token, FALSE))
            block_ = nullptr;
    }
    ~UserEnvironment()
    {
        if (block_)
            destroy_(block_);
    }
    void* get() const { return block_; }

private:
    void* block_ = nullptr;
    DestroyEnvironmentCall destroy_ = nullptr;
};

}  // namespace

bool createProcess(const ArgumentList& arguments, DWORD creationFlags, UniqueKernelHandle& process,
                   UniqueKernelHandle& thread, HANDLE token, StartEnvironment environment)
{
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    const std::wstring commandLine = buildCommandLine(arguments);
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');

    LOG_EVENT("createProcess") << L"Launching " << commandLine;
    if (arguments.empty())
        return false;

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const std::wstring folder = startingFolder();
    BOOL created = FALSE;
    DWORD error = ERROR_SUCCESS;
    if (token || environment == StartEnvironment::MadeForUser) {
        // An environment made for the token from its own profile, never this run's: under an
        // administrator's consent that would be the user's TEMP and PATH, under LocalSystem the system's,
        // and it holds whatever whoever started the run planted in it.
        const UserEnvironment made(token);
        const DWORD flags = creationFlags | CREATE_UNICODE_ENVIRONMENT;
        if (!made.get())
            created = FALSE;
        else if (token)
            created = ::CreateProcessAsUserW(token, arguments[0].c_str(), buffer.data(), nullptr, nullptr, FALSE, flags,
                                             made.get(), orNull(folder), &startup, &info);
        else
            created = ::CreateProcessW(arguments[0].c_str(), buffer.data(), nullptr, nullptr, FALSE, flags, made.get(),
                                       orNull(folder), &startup, &info);
        error = ::GetLastError();  // before the block's destruction can replace it
    } else {
        created = ::CreateProcessW(arguments[0].c_str(), buffer.data(), nullptr, nullptr, FALSE, creationFlags,
                                   nullptr, orNull(folder), &startup, &info);
        error = ::GetLastError();
    }
    if (!created) {
        ::SetLastError(error);
        return false;
    }
    process.reset(info.hProcess);
    thread.reset(info.hThread);
    return true;
}

bool launchInheriting(const ArgumentList& arguments, const std::vector<HANDLE>& inherited,
                      UniqueKernelHandle& process)
{
    const std::wstring commandLine = buildCommandLine(arguments);
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');

    LOG_EVENT("launchInheriting") << L"Launching " << commandLine;
    if (arguments.empty() || inherited.empty())
        return false;

    // Only the listed handles: whatever else this process holds inheritable (handles it inherited
    // itself, say) stays out of the new process.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return false;
    std::vector<HANDLE> handles = inherited;
    bool started = false;
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info = {};
    const std::wstring folder = startingFolder();
    if (::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                    handles.size() * sizeof(HANDLE), nullptr, nullptr))
        started = ::CreateProcessW(arguments[0].c_str(), buffer.data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT, nullptr, orNull(folder), &startup.StartupInfo,
                                   &info) != FALSE;
    ::DeleteProcThreadAttributeList(attributes);
    if (!started)
        return false;
    ::CloseHandle(info.hThread);
    process.reset(info.hProcess);
    return true;
}

bool launch(const ArgumentList& arguments, UniqueKernelHandle* process, HANDLE token, StartEnvironment environment)
{
    UniqueKernelHandle started;
    UniqueKernelHandle thread;
    if (!createProcess(arguments, 0, started, thread, token, environment))
        return false;
    if (process)
        *process = std::move(started);
    return true;
}

bool copyItem(const std::wstring& source, const std::wstring& target)
{
    if (source.size() + 1 >= kShellPathBufferLength || target.size() + 1 >= kShellPathBufferLength) {
        LOG_ERROR("copyItem") << L"Path too long";
        return false;
    }
    // Each buffer is a one-entry path list: the path, then two terminating zeros.
    wchar_t from[kShellPathBufferLength] = {};
    wchar_t to[kShellPathBufferLength] = {};
    source.copy(from, source.size());
    target.copy(to, target.size());

    SHFILEOPSTRUCTW operation = {};
    operation.hwnd = nullptr;
    operation.wFunc = FO_COPY;
    operation.pFrom = from;
    operation.pTo = to;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    return ::SHFileOperationW(&operation) == 0;
}

bool getShellFolderPath(int csidl, std::wstring& path)
{
    wchar_t buffer[kShellPathBufferLength] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return false;
    path = buffer;
    return true;
}

bool makeTempFileName(const std::wstring& folder, const std::wstring& prefix, std::wstring& path)
{
    wchar_t buffer[kShellPathBufferLength] = {};
    if (::GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, buffer) == 0)
        return false;
    path = buffer;
    return true;
}

std::wstring getSystemLocale()
{
    const LCID lcid = ::GetUserDefaultLCID();
    wchar_t buffer[32] = {};

    // A result of 3 is two letters and the terminator; three-letter codes have no table name.
    if (::GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, buffer, 32) != 3) {
        LOG_ERROR("getSystemLocale") << L"Failed to get locale language code";
        return L"en_US";
    }
    buffer[2] = L'_';
    if (::GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME, buffer + 3, 29) != 3) {
        LOG_ERROR("getSystemLocale") << L"Failed to get locale country code";
        return L"en_US";
    }
    return std::wstring(buffer, 5);
}

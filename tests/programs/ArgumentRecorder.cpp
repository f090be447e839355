// Writes the arguments it was started with into a file, so a test can see how its command line was
// split: ArgumentRecorder.exe <output file> [arguments...]. The file holds, in UTF-16, the raw command
// line and then every element of argv, each followed by one NUL.
//
// A copy of it can also stand in for a program that others start with arguments of their own (an
// uninstaller): when a file "<its own path>.standin" exists, it writes its record to
// "<its own path>.record" instead, and then acts as that file's one word says:
//   record        writes the folder it was started in (its working folder, UTF-16) to
//                 "<own path>.folder" and ends;
//   rights        the same, after writing to "<own path>.rights" whether it runs with the
//                 Administrators group enabled ("administrator") or not ("standard"), and to
//                 "<own path>.token" its token's elevation ("elevated" or "not elevated"), elevation
//                 type (1 default, 2 full, 3 limited) and user SID, separated by spaces;
//   environment   the same, after writing to "<own path>.environment" the values of TEMP and of
//                 TAVREL_PLANTED as two lines "TEMP=<value>" and "TAVREL_PLANTED=<value>" (empty when unset);
//   hang          never ends by itself;
//   spawn-hang    starts a copy of itself (argument "--child") and ends at once; the child records to
//                 "<own path>.child.record" and never ends;
//   spawn-finish  the same, but the child writes "<own path>.child.done" after 2 s and ends;
//   spawn-detach  as spawn-finish, and starts one more copy (argument "--detached") that breaks away
//                 from the job it runs in; that one records to "<own path>.detached.record" and never
//                 ends. When the breakaway is refused, that copy is started in the job all the same
//                 and "<own path>.breakaway-refused" is written. The parent ends with 6 when neither
//                 start works.
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <string>

namespace {

bool writeRecord(const std::wstring& path, int argc, wchar_t** argv)
{
    std::wstring record = ::GetCommandLineW();
    record += L'\0';
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += L'\0';
    }
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(record.size() * sizeof(wchar_t));
    const bool ok = ::WriteFile(file, record.data(), bytes, &written, nullptr) && written == bytes;
    ::CloseHandle(file);
    return ok;
}

std::string readWord(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    char buffer[64] = {};
    DWORD read = 0;
    ::ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
    ::CloseHandle(file);
    std::string word(buffer, read);
    word.erase(word.find_last_not_of(" \r\n\t") + 1);
    return word;
}

bool startChild(const std::wstring& self, const wchar_t* argument = L"--child", DWORD flags = 0)
{
    std::wstring commandLine = L"\"" + self + L"\" " + argument;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(self.c_str(), &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

bool writeRights(const std::wstring& path)
{
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof administrators;
    BOOL member = FALSE;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
        !::CheckTokenMembership(nullptr, administrators, &member))
        return false;
    const char* text = member ? "administrator" : "standard";
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr) != FALSE;
    ::CloseHandle(file);
    return ok;
}

bool writeText(const std::wstring& path, const std::string& text)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
    ::CloseHandle(file);
    return ok;
}

bool writeToken(const std::wstring& path)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    wchar_t* sid = nullptr;
    const bool read = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                      ::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) &&
                      ::GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
                      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid);
    ::CloseHandle(token);
    if (!read)
        return false;
    std::string text = elevation.TokenIsElevated ? "elevated " : "not elevated ";
    text += std::to_string(static_cast<int>(type)) + " ";
    for (const wchar_t* c = sid; *c; ++c)
        text += static_cast<char>(*c);
    ::LocalFree(sid);
    return writeText(path, text);
}

std::string variable(const wchar_t* name)
{
    wchar_t value[4096] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
    std::string text;
    for (DWORD i = 0; i < length && i < 4096; ++i)
        text += static_cast<char>(value[i]);
    return text;
}

bool writeEnvironment(const std::wstring& path)
{
    return writeText(path, "TEMP=" + variable(L"TEMP") + "\r\nTAVREL_PLANTED=" + variable(L"TAVREL_PLANTED"));
}

int actAsStandIn(const std::wstring& self, const std::string& behaviour, int argc, wchar_t** argv)
{
    const bool child = argc == 2 && std::wstring(argv[1]) == L"--child";
    const bool detached = argc == 2 && std::wstring(argv[1]) == L"--detached";
    if (!writeRecord(self + (child ? L".child.record" : detached ? L".detached.record" : L".record"), argc, argv))
        return 3;
    if (behaviour == "record" && !child && !detached) {
        wchar_t folder[MAX_PATH + 1] = {};
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, folder);
        HANDLE file = ::CreateFileW((self + L".folder").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 3;
        DWORD written = 0;
        ::WriteFile(file, folder, length * sizeof(wchar_t), &written, nullptr);
        ::CloseHandle(file);
    }
    if (detached)
        ::Sleep(INFINITE);
    if (child) {
        if (behaviour == "spawn-finish" || behaviour == "spawn-detach") {
            ::Sleep(2000);
            return writeRecord(self + L".child.done", argc, argv) ? 0 : 3;
        }
        ::Sleep(INFINITE);
    }
    if (behaviour == "rights")
        return writeRights(self + L".rights") && writeToken(self + L".token") ? 0 : 4;
    if (behaviour == "environment")
        return writeEnvironment(self + L".environment") ? 0 : 4;
    if (behaviour == "hang")
        ::Sleep(INFINITE);
    if (behaviour == "spawn-detach" && !startChild(self, L"--detached", CREATE_BREAKAWAY_FROM_JOB)) {
        writeText(self + L".breakaway-refused", "refused");
        if (!startChild(self, L"--detached"))
            return 6;
    }
    if (behaviour.rfind("spawn-", 0) == 0)
        return startChild(self) ? 0 : 5;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    wchar_t self[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    const std::string behaviour = readWord(std::wstring(self) + L".standin");
    if (!behaviour.empty())
        return actAsStandIn(self, behaviour, argc, argv);

    if (argc < 2)
        return 2;
    return writeRecord(argv[1], argc, argv) ? 0 : 3;
}

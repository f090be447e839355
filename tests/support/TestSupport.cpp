/*
 * Shared helpers for the tests: scratch folders, whole-file reads and writes, child processes
 * started with an edited environment, parsing of the uninstaller's log, and Wine-aware ways to
 * make links, drives and open folders. ChildProcess builds its command line with quoteArgument and
 * its environment block with buildEnvironment, and runProgram wraps it in one bounded wait. Where
 * unixPathOf finds Wine's export, links, drive letters and permissions are changed by starting
 * Unix programs (ln, rm, chmod), and callers then poll until the change shows. ScratchFolder,
 * TestDrive and ClientRegistration remove in their destructors what their constructors made.
 */
#include "TestSupport.h"

#include <aclapi.h>
#include <winioctl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <cstring>
#include <cwctype>
#include <sstream>

namespace testing_support {

namespace {

// Makes scratch names unique within the process even when two are made in the same tick; atomic so
// that threads may share it.
std::atomic<unsigned> g_scratchCounter{0};

}  // namespace

ScratchFolder::ScratchFolder()
{
    // GetTempPathW's result ends with a backslash, so the name is appended without one, e.g.
    // tavrel-test-1234-5678901-0.
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::wstring(temp) + L"tavrel-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount()) + L"-" + std::to_wstring(g_scratchCounter++);
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

// Same naming as the default constructor, but below parent; CreateDirectoryW makes only the last
// level, so the parent must exist.
ScratchFolder::ScratchFolder(const std::wstring& parent)
    : path_(parent + L"\\tavrel-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount()) + L"-" + std::to_wstring(g_scratchCounter++))
{
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

std::wstring programFilesFolder()
{
    // Empty when the shell cannot give the folder.
    wchar_t folder[MAX_PATH + 1] = {};
    return SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))
               ? std::wstring(folder)
               : std::wstring();
}

ScratchFolder::~ScratchFolder()
{
    removeTree(path_);
}

// Depth first: a folder's entries go before the folder itself. A reparse point is removed as
// itself and never entered, so a link never has its target emptied. A missing path does nothing,
// and failures are ignored.
void removeTree(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name != L"." && name != L"..")
                    removeTree(path + L"\\" + name);
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(path.c_str());
        return;
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A folder link is a directory entry and needs RemoveDirectoryW, which takes the link only.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryW(path.c_str());
    else
        ::DeleteFileW(path.c_str());
}

// The record is UTF-16 text of strings each ended by a NUL; text after the last NUL and an odd
// trailing byte are dropped. Example: "a\0bc\0" gives {"a", "bc"}; a missing file gives none.
std::vector<std::wstring> readArgumentRecord(const std::wstring& file)
{
    const std::string bytes = readFileBytes(file);
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L'\0', start)) != std::wstring::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

std::vector<std::wstring> argvOfRecord(const std::vector<std::wstring>& record)
{
    // The first entry is the program, so argv is the rest; an empty record stays empty.
    return record.empty() ? record : std::vector<std::wstring>(record.begin() + 1, record.end());
}

std::string readFileBytes(const std::wstring& path)
{
    // Shared for reading, writing and deleting, so a file the program under test still holds can
    // be read. A file that cannot be opened reads as empty, like an empty file.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    // Reads 64 KiB chunks until ReadFile fails or reports zero bytes at the end.
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

bool writeFileBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS replaces an existing file; the result is true only when every byte was
    // written.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    ::CloseHandle(file);
    return ok;
}

// The current folder is process-wide, so every thread sees the change until the destructor
// restores the previous one.
CurrentFolder::CurrentFolder(const std::wstring& folder)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    previous_ = buffer;
    ::SetCurrentDirectoryW(folder.c_str());
}

CurrentFolder::~CurrentFolder()
{
    ::SetCurrentDirectoryW(previous_.c_str());
}

// Polls every 50 ms, reading the whole file each time; the text is looked for before the deadline
// is checked, so a timeout of 0 still gives one check.
bool waitForFileText(const std::wstring& path, const std::string& text, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (readFileBytes(path).find(text) != std::string::npos)
            return true;
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(50);
    }
}

bool fileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring binFolder()
{
    // The folder of the running test program, without a trailing backslash; the helper programs
    // and the uninstaller are looked for beside it.
    wchar_t path[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring programPath()
{
    return binFolder() + L"\\TavrelUninstall.exe";
}

std::wstring quoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, the pending backslashes are doubled and one more escapes the quote;
        // elsewhere they stay as counted.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes are doubled so they do not escape the closing quote.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

namespace {

// Copies the current environment and applies the changes: each name is removed in any spelling and
// set again unless its new value is empty, so an empty value deletes a variable. Entries come out
// in std::map order, each NUL-ended.
std::vector<wchar_t> buildEnvironment(const std::map<std::wstring, std::wstring>& changes)
{
    std::map<std::wstring, std::wstring> variables;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        // Searching from index 1 keeps hidden entries such as the per-drive folders, whose names
        // begin with '=', whole.
        const std::size_t equals = text.find(L'=', 1);
        if (equals != std::wstring::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    ::FreeEnvironmentStringsW(block);
    for (const auto& change : changes) {
        // Windows treats names without regard to case: replace any spelling of the name.
        for (auto it = variables.begin(); it != variables.end();)
            it = ::lstrcmpiW(it->first.c_str(), change.first.c_str()) == 0 ? variables.erase(it) : std::next(it);
        if (!change.second.empty())
            variables[change.first] = change.second;
    }
    std::vector<wchar_t> result;
    for (const auto& variable : variables) {
        const std::wstring entry = variable.first + L"=" + variable.second;
        result.insert(result.end(), entry.begin(), entry.end());
        result.push_back(L'\0');
    }
    // The extra NUL ends the block, as CREATE_UNICODE_ENVIRONMENT requires.
    result.push_back(L'\0');
    return result;
}

}  // namespace

// On failure process_ stays null, so wait gives false and the destructor does nothing.
ChildProcess::ChildProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           const std::map<std::wstring, std::wstring>& environment)
{
    std::wstring commandLine = quoteArgument(program);
    for (const std::wstring& argument : arguments)
        commandLine += L" " + quoteArgument(argument);
    std::vector<wchar_t> environmentBlock = buildEnvironment(environment);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // With the program as application name there is no PATH search: it must be a full path or
    // relative to the current folder. Handles are not inherited.
    if (::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                         environmentBlock.data(), nullptr, &startup, &info)) {
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
}

// A child still running when the object ends is ended with exit code 99 and awaited up to 5 s, so
// a test that fails early leaves no process behind.
ChildProcess::~ChildProcess()
{
    if (process_) {
        if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_, 99);
            ::WaitForSingleObject(process_, 5000);
        }
        ::CloseHandle(process_);
    }
}

bool ChildProcess::wait(DWORD timeoutMs)
{
    // False both for a child that never started and for one still running at the timeout; 0 only
    // checks.
    return process_ && ::WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
}

DWORD ChildProcess::exitCode() const
{
    // Gives STILL_ACTIVE (259) for a process that still runs, and 0 when there is no handle.
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
}

RunResult runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                     const std::map<std::wstring, std::wstring>& environment, DWORD timeoutMs)
{
    RunResult result;
    ChildProcess child(program, arguments, environment);
    result.started = child.started();
    if (!result.started)
        return result;
    result.finished = child.wait(timeoutMs);
    // Read before the child's destructor ends a hung program, so an unfinished run reports
    // STILL_ACTIVE, not 99.
    result.exitCode = child.exitCode();
    if (!result.finished)
        std::fprintf(stderr, "Waited %lu ms for %s to end; it still ran and was ended.\n",
                     static_cast<unsigned long>(timeoutMs), narrow(program).c_str());
    return result;
}

// Splits on CRLF only; a bare LF stays inside its line. "a\r\n\r\nb" gives {"a", "", "b"}, a
// trailing CRLF adds no empty line, and empty text gives none.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

namespace {

// Wine's own export: the Unix path of a Windows path, or null on Windows.
std::wstring unixPathOf(const std::wstring& path)
{
    using Function = char*(__cdecl*)(const wchar_t*);
    // Looked up at run time: on Windows the export is absent and the result is empty. The buffer
    // it returns comes from the process heap and is freed here.
    const auto function = reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!function)
        return std::wstring();
    char* unixPath = function(path.c_str());
    if (!unixPath)
        return std::wstring();
    std::wstring result(unixPath, unixPath + strlen(unixPath));
    ::HeapFree(::GetProcessHeap(), 0, unixPath);
    return result;
}

// Listed in its folder, even when it points nowhere.
bool linkExists(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(find);
    return true;
}

}  // namespace

namespace {

// Starts a Unix program given by its Unix path, as Wine allows; its handle cannot be waited on, so the
// caller polls for what it does.
bool startUnixCommand(std::wstring commandLine)
{
    // Both handles are closed at once; nothing waits for the command.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

}  // namespace

// The native call comes first; under Wine the fallback runs ln -s with the target's backslashes
// turned into slashes, so a relative target stays relative to the link's folder. It then polls up
// to 50 × 20 ms for the link to be listed.
bool makeSymbolicLink(const std::wstring& linkPath, const std::wstring& target, bool targetIsFolder)
{
    const DWORD flags = (targetIsFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* unprivileged create */;
    // A link counts only once it can be listed, not merely when the call reports success.
    if (::CreateSymbolicLinkW(linkPath.c_str(), target.c_str(), flags) &&
        linkExists(linkPath))
        return true;
    const std::wstring unixLink = unixPathOf(linkPath);
    if (unixLink.empty())
        return false;
    std::wstring unixTarget = target;
    for (wchar_t& c : unixTarget)
        if (c == L'\\')
            c = L'/';
    if (!startUnixCommand(L"/bin/ln -s " + quoteArgument(unixTarget) + L" " + quoteArgument(unixLink)))
        return false;
    for (int i = 0; i < 50 && !linkExists(linkPath); ++i)
        ::Sleep(20);
    return linkExists(linkPath);
}

namespace {

std::wstring environmentText(const wchar_t* name)
{
    wchar_t buffer[4096] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 4096);
    // Empty both when unset and when the value does not fit, since GetEnvironmentVariableW then
    // returns the size it needs.
    return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

bool driveThere(const std::wstring& root)
{
    return ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Wine's mount manager request that defines (or, without a Unix path, removes) a drive letter.
struct WineUnixDrive {
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};

bool defineWineDrive(wchar_t letter, const std::string& unixPath, UINT type)
{
    const DWORD kDefineUnixDrive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
    HANDLE manager = ::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE)
        return false;
    // The Unix path follows the struct with its NUL, which the zero-filled vector supplies; size
    // counts both, and unset fields stay 0. Without a path mountPointOffset stays 0, the form that
    // removes the letter.
    std::vector<char> request(sizeof(WineUnixDrive) + unixPath.size() + 1, '\0');
    auto* drive = reinterpret_cast<WineUnixDrive*>(request.data());
    drive->size = static_cast<ULONG>(request.size());
    drive->type = type;
    drive->letter = static_cast<WCHAR>(std::towlower(letter));
    if (!unixPath.empty()) {
        std::memcpy(request.data() + sizeof(WineUnixDrive), unixPath.c_str(), unixPath.size());
        drive->mountPointOffset = sizeof(WineUnixDrive);
    }
    DWORD returned = 0;
    const BOOL done = ::DeviceIoControl(manager, kDefineUnixDrive, request.data(), static_cast<DWORD>(request.size()),
                                        nullptr, 0, &returned, nullptr);
    ::CloseHandle(manager);
    return done != FALSE;
}

}  // namespace

// Works only under Wine with an absolute WINEPREFIX; otherwise root_ stays empty. Takes the first
// free letter from T down to K and makes a folder in the prefix. Example: prefix /w and letter T
// give folder Z:\w\tavrel-test-drive-… and, for a fixed drive, the link /w/dosdevices/t: pointing
// to ../tavrel-test-drive-…; other types go through the mount manager.
TestDrive::TestDrive(UINT driveType)
{
    const std::wstring prefix = environmentText(L"WINEPREFIX");
    if (prefix.empty() || prefix.front() != L'/')
        return;
    wchar_t letter = 0;
    for (const wchar_t candidate : std::wstring(L"TSRQPONMLK")) {
        if (!driveThere(std::wstring(1, candidate) + L":\\")) {
            letter = candidate;
            break;
        }
    }
    if (!letter)
        return;
    const std::wstring name = L"tavrel-test-drive-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount());
    // The prefix's own folder, reached through Z:, the whole Unix tree.
    std::wstring folder = L"Z:" + prefix + L"/" + name;
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    if (!::CreateDirectoryW(folder.c_str(), nullptr))
        return;
    folder_ = folder;
    std::wstring device(1, static_cast<wchar_t>(std::towlower(letter)));
    unixLink_ = prefix + L"/dosdevices/" + device + L":";
    const std::wstring root = std::wstring(1, letter) + L":\\";
    // A non-fixed drive counts only when it appears with the type asked for.
    if (driveType != DRIVE_FIXED) {
        const std::wstring unixFolder = prefix + L"/" + name;
        if (defineWineDrive(letter, std::string(unixFolder.begin(), unixFolder.end()), driveType))
            definedLetter_ = letter;
        if (definedLetter_ && driveThere(root) && ::GetDriveTypeW(root.c_str()) == driveType)
            root_ = root;
        return;
    }
    if (!startUnixCommand(L"/bin/ln -s " + quoteArgument(L"../" + name) + L" " + quoteArgument(unixLink_)))
        return;
    // Waits up to 100 × 20 ms for the new letter to show.
    for (int i = 0; i < 100 && !driveThere(root); ++i)
        ::Sleep(20);
    if (driveThere(root))
        root_ = root;
}

// The folder is removed through its Z: path first. A mount-manager drive is undefined by a request
// without a path; a linked drive by deleting its dosdevices link, then waiting up to about 2 s for
// the letter to vanish.
TestDrive::~TestDrive()
{
    if (!folder_.empty())
        removeTree(folder_);
    if (definedLetter_) {
        defineWineDrive(definedLetter_, std::string(), DRIVE_NO_ROOT_DIR);
        return;
    }
    if (!unixLink_.empty() && startUnixCommand(L"/bin/rm -f " + quoteArgument(unixLink_))) {
        for (int i = 0; i < 100 && !root_.empty() && driveThere(root_); ++i)
            ::Sleep(20);
    }
}

// True when nothing is left there, false for a plain folder or a failed removal.
bool removeFolderLink(const std::wstring& linkPath)
{
    const std::wstring unixLink = unixPathOf(linkPath);
    const DWORD attributes = ::GetFileAttributesW(linkPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !linkExists(linkPath)) {
        // Nothing there, or, under Wine, a link whose target is gone (it is not listed): taken away from
        // the Unix side all the same, so no test finds it in its way.
        if (!unixLink.empty() && startUnixCommand(L"/bin/rm -f " + quoteArgument(unixLink)))
            ::Sleep(100);
        return true;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;  // a plain folder: not this helper's to remove
    // Under Wine the file API goes through the link: RemoveDirectoryW would remove an empty target and
    // leave the link. There the Unix link itself is removed.
    if (unixLink.empty())
        return ::RemoveDirectoryW(linkPath.c_str()) != FALSE;
    // Without -r, rm removes the link and never what it points to.
    if (!startUnixCommand(L"/bin/rm -f " + quoteArgument(unixLink)))
        return false;
    // Polls up to 50 × 20 ms for the link to leave its folder's listing.
    for (int i = 0; i < 50 && linkExists(linkPath); ++i)
        ::Sleep(20);
    return !linkExists(linkPath);
}

namespace {

// Whether the folder's access list allows Everyone to add files in it.
bool everyoneMayAddFiles(const std::wstring& folder)
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    bool allowed = false;
    if (list && ::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size)) {
        for (DWORD i = 0; i < list->AceCount && !allowed; ++i) {
            void* entry = nullptr;
            if (!::GetAce(list, i, &entry))
                continue;
            const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            allowed = ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (ace->Mask & FILE_ADD_FILE) &&
                      ::EqualSid(const_cast<DWORD*>(&ace->SidStart), everyone);
        }
    }
    ::LocalFree(descriptor);
    return allowed;
}

}  // namespace

// On Windows the folder gets a list holding an entry granting Everyone full access, inherited by
// subfolders and files; under Wine other users get write permission on the Unix side. Either way,
// success is judged by polling the access list up to about 2 s, not by the calls' results.
bool openFolderToEveryone(const std::wstring& folder)
{
    const std::wstring unixFolder = unixPathOf(folder);
    if (unixFolder.empty()) {
        EXPLICIT_ACCESS_W access = {};
        access.grfAccessPermissions = FILE_ALL_ACCESS;
        access.grfAccessMode = GRANT_ACCESS;
        access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
        access.Trustee.ptstrName = const_cast<wchar_t*>(L"Everyone");
        PACL list = nullptr;
        if (::SetEntriesInAclW(1, &access, nullptr, &list) != ERROR_SUCCESS)
            return false;
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, list, nullptr);
        ::LocalFree(list);
    } else if (!startUnixCommand(L"/bin/chmod o+w " + quoteArgument(unixFolder))) {
        return false;
    }
    for (int i = 0; i < 100 && !everyoneMayAddFiles(folder); ++i)
        ::Sleep(20);
    return everyoneMayAddFiles(folder);
}

// The whole Software\Tavrel key is deleted first so no earlier run's values remain; an empty path
// leaves no client registered. The destructor deletes the key again.
ClientRegistration::ClientRegistration(const std::wstring& clientPath)
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrel");
    if (clientPath.empty())
        return;
    HKEY key = nullptr;
    // The size given counts the terminating NUL, as REG_SZ expects.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tavrel", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) == ERROR_SUCCESS) {
        ::RegSetValueExW(key, L"ClientPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(clientPath.c_str()),
                         static_cast<DWORD>((clientPath.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
}

ClientRegistration::~ClientRegistration()
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrel");
}

std::string narrow(const std::wstring& text)
{
    // Keeps only the low byte of each character, so only ASCII text comes out unchanged.
    return std::string(text.begin(), text.end());
}

std::string utf8(const std::wstring& text)
{
    // The first call asks for the size and the second fills the string; empty text gives an empty
    // string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

std::vector<std::string> messagesOf(const std::string& log)
{
    // Each message is level, tab and text, with line numbers dropped; a malformed line comes out
    // as "\tmalformed: …".
    std::vector<std::string> messages;
    for (const LogLine& line : logLinesOfLastRun(log))
        messages.push_back(line.level + "\t" + line.text);
    return messages;
}

std::size_t indexOf(const std::vector<std::string>& messages, const std::string& prefix)
{
    // The first message beginning with the prefix, or npos when none does.
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].rfind(prefix, 0) == 0)
            return i;
    return std::string::npos;
}

// Only the part after the last banner counts, so a log appended by several runs gives the last
// run. A line "12:\t[…] Info\tStarted" gives 12, "Info", "Started"; a line not of that shape is
// kept with kMalformedLogLine, so a test sees it.
std::vector<LogLine> logLinesOfLastRun(const std::string& log)
{
    static const std::string banner =
        "\r\n*************************\r\nTavrel Uninstall\r\n*************************\r\n\r\n";
    static const std::regex shape(R"(^(\d+):\t\[[A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2}\] ([A-Za-z]*)\t(.*)$)");
    std::vector<LogLine> lines;
    const std::size_t start = log.rfind(banner);
    // A log without a banner gives no lines.
    if (start == std::string::npos)
        return lines;
    for (const std::string& line : splitLines(log.substr(start + banner.size()))) {
        std::smatch match;
        if (std::regex_match(line, match, shape))
            lines.push_back({static_cast<unsigned>(std::stoul(match[1])), match[2], match[3]});
        else
            lines.push_back({kMalformedLogLine, std::string(), "malformed: " + line});
    }
    return lines;
}

// Unlike logLinesOfLastRun this searches every run in the log and keeps the text after the marker.
std::vector<std::string> logErrorLines(const std::string& log)
{
    const std::string marker = "] Error\t";
    std::vector<std::string> errors;
    for (const std::string& line : splitLines(log)) {
        const std::size_t level = line.find(marker);
        if (level != std::string::npos)
            errors.push_back(line.substr(level + marker.size()));
    }
    return errors;
}

std::wstring ownUserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::wstring();
    // Sized for TOKEN_USER plus the largest SID, so one call suffices; any failure gives an empty
    // string.
    BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    const BOOL read = ::GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    if (!read || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text))
        return std::wstring();
    const std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

}  // namespace testing_support

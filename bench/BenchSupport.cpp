/*
 * Helpers for the benchmark programs: building repeatable folder trees of sized files, removing
 * them, timing with the performance counter, running a child process with an altered environment
 * while sampling its memory, taking medians, and registering a client path in the registry.
 * prescribedPausesMs ties these to the program's log: it counts the item lines of the last run and
 * adds the fixed pauses, so a benchmark can set them against a measured wall time.
 */
#include "BenchSupport.h"

#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

// Wait slice in runChild between memory samples; it also bounds how late a timeout is noticed.
constexpr DWORD kMemorySampleMs = 20;
constexpr double kStoppingPauseMs = 1000;
constexpr double kProgramPauseMs = 1000;
constexpr double kUnpinPauseMs = 1000;
constexpr double kItemPauseMs = 50;
// Items that write no line of their own: the three data folders removed only when empty, and the two
// folders above the logs folder. A client without settings, cache or preferences file has exactly these.
constexpr int kSilentFolderItems = 5;

std::string readFile(const std::wstring& path)
{
    // Binary mode keeps the bytes as written; a file that cannot be opened yields an empty string,
    // which loggedItems counts as zero items.
    std::ifstream file(std::string(path.begin(), path.end()), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The item lines of the log's last run.
int loggedItems(const std::string& log)
{
    // Counting starts at the last banner, so earlier runs in the same log are ignored; with no
    // banner rfind gives npos, every search from there fails, and the result is 0.
    const std::size_t banner = log.rfind("Tavrel Uninstall");
    int items = 0;
    for (const char* phrase : {"\tDelete file: ", "\tDelete path: ", "\tDeleting registry "}) {
        // Each occurrence counts once; the search resumes one character past the previous hit.
        for (std::size_t at = log.find(phrase, banner); at != std::string::npos; at = log.find(phrase, at + 1))
            ++items;
    }
    return items;
}

bool systemHasStartMenuPin()
{
    static const CLSID pinClass = {0xa2a9545d, 0xa0c2, 0x42b4, {0x97, 0x08, 0xa0, 0xb2, 0xba, 0xdd, 0x77, 0xc8}};
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IUnknown* pin = nullptr;
    // Only whether the class can be created here matters; the instance is released at once.
    const bool has = SUCCEEDED(::CoCreateInstance(pinClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&pin)));
    if (pin)
        pin->Release();
    ::CoUninitialize();
    return has;
}

bool writeFile(const std::wstring& path, DWORD bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Static, so the 64 KiB buffer is zero-filled once and kept off the stack; every file written
    // from it holds only zero bytes.
    static char block[64 * 1024];
    bool ok = true;
    DWORD left = bytes;
    while (ok && left > 0) {
        // Example: 4 MiB goes out as 64 full chunks, 600 bytes as one chunk of 600; a size of 0
        // writes nothing but still leaves an empty file.
        const DWORD chunk = std::min<DWORD>(left, sizeof block);
        DWORD written = 0;
        ok = ::WriteFile(file, block, chunk, &written, nullptr) && written == chunk;
        left -= chunk;
    }
    ::CloseHandle(file);
    return ok;
}

}  // namespace

bool makeTree(const std::wstring& root, const TreeShape& shape)
{
    ::SHCreateDirectoryExW(nullptr, root.c_str(), nullptr);
    // Three levels: packs of areas of sets, each set one folder of files.
    const int perSet = shape.filesPerFolder;
    // With the default shape perSet is 100, perArea 1,000 and perPack 10,000, so file 12345 lands
    // in content1\area2\set3\asset45. Areas and sets wrap at foldersPerLevel while pack numbers
    // keep growing. filesPerFolder and foldersPerLevel must be above zero.
    const int perArea = perSet * shape.foldersPerLevel;
    const int perPack = perArea * shape.foldersPerLevel;
    for (int f = 0; f < shape.files; ++f) {
        const std::wstring pack = root + L"\\content" + std::to_wstring(f / perPack);
        const std::wstring area = pack + L"\\area" + std::to_wstring((f / perArea) % shape.foldersPerLevel);
        const std::wstring set = area + L"\\set" + std::to_wstring((f / perSet) % shape.foldersPerLevel);
        // Folders are made only at a set's first file. Pack and area failures are ignored because
        // later sets find them already there, but a set folder that cannot be created, including
        // one left from an earlier tree, stops the build.
        if (f % perSet == 0) {
            ::CreateDirectoryW(pack.c_str(), nullptr);
            ::CreateDirectoryW(area.c_str(), nullptr);
            if (!::CreateDirectoryW(set.c_str(), nullptr))
                return false;
        }
        // With largeFileEvery 1250, files 1249, 2499 and so on are large; the others cycle through
        // seven sizes, 512 to 3,584 bytes with the default step.
        const bool large = shape.largeFileEvery > 0 && f % shape.largeFileEvery == shape.largeFileEvery - 1;
        const std::wstring name = set + L"\\asset" + std::to_wstring(f % perSet) + (large ? L".pak" : L".dat");
        if (!writeFile(name, large ? shape.largeFileBytes
                                   : shape.smallFileBytes + static_cast<DWORD>(f % 7) * shape.smallFileStep))
            return false;
    }
    return true;
}

// Depth-first: a folder's contents go before the folder itself, and every failure is ignored.
void removeTreeQuietly(const std::wstring& root)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW((root + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = root + L"\\" + name;
            // Directories that are reparse points are not descended into, so a link inside the
            // tree never leads the walk outside it.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                removeTreeQuietly(path);
            else
                ::DeleteFileW(path.c_str());
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(root.c_str());
}

double nowMs()
{
    // The frequency is read once, on the first call, and reused afterwards.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    // Milliseconds from an arbitrary origin; only the difference between two calls means anything.
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

ChildRun runChild(const std::wstring& commandLine, const std::map<std::wstring, std::wstring>& environment,
                  DWORD timeoutMs)
{
    // The environment block: this process's own, with the given entries replaced or added.
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text = entry;
            // The search starts at index 1 because some entries begin with '='; such names keep
            // that leading '='.
            const std::size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    // A given entry replaces an inherited one only when the names match exactly, since the map
    // compares names case-sensitively.
    for (const auto& entry : environment)
        variables[entry.first] = entry.second;
    std::vector<wchar_t> block;
    for (const auto& entry : variables) {
        const std::wstring text = entry.first + L"=" + entry.second;
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(L'\0');
    }
    // The block ends with one more null after the last entry's own.
    block.push_back(L'\0');

    // CreateProcessW may write into its command-line buffer, so it gets a mutable copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ChildRun run;
    const double start = nowMs();
    // On failure the default ChildRun comes back: not finished, 0 ms, exit code 0.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                          nullptr, &startup, &info))
        return run;
    // Memory is sampled while the child runs: not every system reports it once a process has ended.
    for (;;) {
        const DWORD waited = ::WaitForSingleObject(info.hProcess, kMemorySampleMs);
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        if (::GetProcessMemoryInfo(info.hProcess, &counters, sizeof counters))
            run.peakWorkingSet = std::max({run.peakWorkingSet, counters.PeakWorkingSetSize, counters.WorkingSetSize});
        if (waited == WAIT_OBJECT_0) {
            run.finished = true;
            break;
        }
        // The timeout is checked only between waits, so a child is given up on at most about one
        // slice after timeoutMs.
        if (nowMs() - start > timeoutMs)
            break;
    }
    // Taken before any termination, so for a timed-out child it is the time until it was given up
    // on.
    run.wallMs = nowMs() - start;
    if (!run.finished)
        ::TerminateProcess(info.hProcess, 1);
    ::GetExitCodeProcess(info.hProcess, &run.exitCode);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return run;
}

// Takes its argument by value, so sorting leaves the caller's vector alone. Example: {4, 1, 3, 2}
// sorts to 1 2 3 4, middle is 2, result (2 + 3) / 2 = 2.5; {5, 1, 9} gives 5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::wstring folderOfThisProgram()
{
    wchar_t path[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // Drops the last backslash and the file name after it; a path with no backslash comes back
    // whole.
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring tempFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, path);
    std::wstring folder = path;
    // The trailing backslash is removed so callers can append "\name".
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

void registerClient(const std::wstring& clientPath)
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrel");
    if (clientPath.empty())
        return;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tavrel", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    ::RegSetValueExW(key, L"ClientPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(clientPath.c_str()),
                     static_cast<DWORD>((clientPath.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

double prescribedPausesMs(const std::wstring& logFile, int* items)
{
    // The check is made once per process and reused by every later call.
    static const bool pin = systemHasStartMenuPin();
    const int logged = loggedItems(readFile(logFile));
    if (items)
        *items = logged;
    // Example: 12 logged items with the pin object give 1000 + 1000 + 1000 + 50 × (12 + 5) = 3,850
    // ms; without it, 2,850 ms.
    return kStoppingPauseMs + kProgramPauseMs + (pin ? kUnpinPauseMs : 0) + kItemPauseMs * (logged + kSilentFolderItems);
}

}  // namespace bench

// The whole run, measured: a Silent, simulated run of the program on a small client installation,
// against the sum of the pauses a simulated run is made of (1000 ms for the stopping state, 1000 ms
// for each program it would start, 1000 ms for the Start-menu unpinning when the system has the pin
// object, 50 ms for every other item). What is over that sum is the program's own cost.
//   whole_run_bench.exe [runs=5]
#include "BenchSupport.h"

#include <shobjidl.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace bench;

namespace {

constexpr double kStoppingPauseMs = 1000;
constexpr double kProgramPauseMs = 1000;
constexpr double kUnpinPauseMs = 1000;
constexpr double kItemPauseMs = 50;
// Items that write no line of their own: the three data folders removed only when empty, and the two
// folders above the logs folder. A client without settings, cache or preferences file has exactly these.
constexpr int kSilentFolderItems = 5;

std::string readFile(const std::wstring& path)
{
    std::ifstream file(std::string(path.begin(), path.end()), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The item lines of the log's last run.
int loggedItems(const std::string& log)
{
    const std::size_t banner = log.rfind("Tavrel Uninstall");
    int items = 0;
    for (const char* phrase : {"\tDelete file: ", "\tDelete path: ", "\tDeleting registry "}) {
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
    const bool has = SUCCEEDED(::CoCreateInstance(pinClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&pin)));
    if (pin)
        pin->Release();
    ::CoUninitialize();
    return has;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"runs=", 5) == 0)
            runs = _wtoi(argv[i] + 5);
    }
    const std::wstring root = tempFolder() + L"\\tavrel-wholerun-" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring install = root + L"\\Games\\Tavrel";
    const std::wstring logs = root + L"\\logs";
    makeTree(install, TreeShape{200, 100, 10, 0, 0});
    ::CreateDirectoryW(logs.c_str(), nullptr);
    HANDLE exe = ::CreateFileW((install + L"\\Tavrel.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::CloseHandle(exe);
    registerClient(install + L"\\Tavrel.exe");
    const bool pin = systemHasStartMenuPin();

    std::vector<double> overs;
    for (int run = 0; run < runs; ++run) {
        ::DeleteFileW((logs + L"\\Tavrel\\TavrelUninstall_Log.txt").c_str());
        const ChildRun result = runChild(L"\"" + folderOfThisProgram() + L"\\TavrelUninstall.exe\" /Silent /Simulate /Handoff",
                                         {{L"TEMP", logs}, {L"TMP", logs}}, 600000);
        const int items = loggedItems(readFile(logs + L"\\Tavrel\\TavrelUninstall_Log.txt"));
        const double prescribed = kStoppingPauseMs + kProgramPauseMs + (pin ? kUnpinPauseMs : 0) +
                                  kItemPauseMs * (items + kSilentFolderItems);
        overs.push_back(result.wallMs / prescribed);
        std::wprintf(L"run %d: %.0f ms against %.0f ms of prescribed pauses (%d logged items), ratio %.3f\n", run + 1,
                     result.wallMs, prescribed, items, result.wallMs / prescribed);
    }
    registerClient(L"");
    removeTreeQuietly(install);
    removeTreeQuietly(logs);
    removeTreeQuietly(root + L"\\Games");
    ::RemoveDirectoryW(root.c_str());
    std::wprintf(L"median ratio %.3f (target at most 1.10)\n", median(overs));
    return 0;
}

// The whole run, measured: a Silent, simulated run of the program on a small client installation,
// against the sum of the pauses a simulated run is made of (1000 ms for the stopping state, 1000 ms
// for each program it would start, 1000 ms for the Start-menu unpinning when the system has the pin
// object, 50 ms for every other item). What is over that sum is the program's own cost.
//   whole_run_bench.exe [runs=5]
#include "BenchSupport.h"

#include <cstdio>
#include <cstring>

using namespace bench;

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
    makeTree(install, TreeShape{200, 100, 10, 0, 0, 512, 512});
    ::CreateDirectoryW(logs.c_str(), nullptr);
    HANDLE exe = ::CreateFileW((install + L"\\Tavrel.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::CloseHandle(exe);
    registerClient(install + L"\\Tavrel.exe");

    std::vector<double> overs;
    for (int run = 0; run < runs; ++run) {
        ::DeleteFileW((logs + L"\\Tavrel\\TavrelUninstall_Log.txt").c_str());
        const ChildRun result = runChild(L"\"" + folderOfThisProgram() + L"\\TavrelUninstall.exe\" /Silent /Simulate /Handoff",
                                         {{L"TEMP", logs}, {L"TMP", logs}}, 600000);
        int items = 0;
        const double prescribed = prescribedPausesMs(logs + L"\\Tavrel\\TavrelUninstall_Log.txt", &items);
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

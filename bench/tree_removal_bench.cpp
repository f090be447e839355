// Tree removal, measured: a game-like install tree removed by a Silent run of the program, against the
// bare walk (bare_walk.exe) of an identical tree in the same prefix, in turns, A B then B A, so drift
// falls on both. Prints each run, the medians, their ratio and the program's peak working set.
//   tree_removal_bench.exe [files=20000] [runs=5] [make-only=<folder>]
// make-only makes one tree and ends, for timing another tool on it.
#include "BenchSupport.h"

#include <cstdio>
#include <cwchar>

using namespace bench;

namespace {

std::wstring quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

// One Silent run of the program on a client installed in installFolder (which ends in "\Tavrel").
ChildRun runProgram(const std::wstring& installFolder, const std::wstring& logFolder)
{
    registerClient(installFolder + L"\\Tavrel.exe");
    const std::wstring program = folderOfThisProgram() + L"\\TavrelUninstall.exe";
    return runChild(quoted(program) + L" /Silent /Handoff", {{L"TEMP", logFolder}, {L"TMP", logFolder}}, 600000);
}

ChildRun runBareWalk(const std::wstring& folder)
{
    return runChild(quoted(folderOfThisProgram() + L"\\bare_walk.exe") + L" " + quoted(folder), {}, 600000);
}

bool makeInstall(const std::wstring& installFolder, const TreeShape& shape)
{
    if (!makeTree(installFolder, shape))
        return false;
    // The client's executable: the lookup needs it. Not a program, so nothing is started from it.
    HANDLE file = ::CreateFileW((installFolder + L"\\Tavrel.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

int argumentValue(int argc, wchar_t** argv, const wchar_t* name, int fallback)
{
    const std::size_t length = std::wcslen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], name, length) == 0 && argv[i][length] == L'=')
            return _wtoi(argv[i] + length + 1);
    }
    return fallback;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    TreeShape shape;
    shape.files = argumentValue(argc, argv, L"files", 20000);
    const int runs = argumentValue(argc, argv, L"runs", 5);
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"make-only=", 10) == 0)
            return makeTree(argv[i] + 10, shape) ? 0 : 1;
    }

    const std::wstring root = tempFolder() + L"\\tavrel-bench-" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring programInstall = root + L"\\A\\Games\\Tavrel";
    const std::wstring bareInstall = root + L"\\B\\Games\\Tavrel";
    const std::wstring logs = root + L"\\logs";
    ::CreateDirectoryW(root.c_str(), nullptr);
    ::CreateDirectoryW(logs.c_str(), nullptr);

    std::wprintf(L"Tree removal: %d files in %d-file folders, one file in %d of %lu bytes\n", shape.files,
                 shape.filesPerFolder, shape.largeFileEvery, shape.largeFileBytes);
    std::vector<double> programMs, bareMs, ratios;
    SIZE_T peak = 0;
    bool complete = true;
    for (int run = 0; run < runs; ++run) {
        ChildRun program, bare;
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (turn == 0) == (run % 2 == 0);
            const std::wstring folder = programTurn ? programInstall : bareInstall;
            if (!makeInstall(folder, shape)) {
                std::wprintf(L"could not make the tree in %ls\n", folder.c_str());
                return 1;
            }
            if (programTurn)
                program = runProgram(folder, logs);
            else
                bare = runBareWalk(folder);
            if (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
                complete = false;
                removeTreeQuietly(folder);
            }
        }
        programMs.push_back(program.wallMs);
        bareMs.push_back(bare.wallMs);
        ratios.push_back(program.wallMs / bare.wallMs);
        peak = std::max(peak, program.peakWorkingSet);
        std::wprintf(L"run %d: program %.0f ms (exit %lu), bare walk %.0f ms, ratio %.3f\n", run + 1, program.wallMs,
                     program.exitCode, bare.wallMs, program.wallMs / bare.wallMs);
    }
    registerClient(L"");
    removeTreeQuietly(root);

    std::wprintf(L"median: program %.0f ms, bare walk %.0f ms, ratio of medians %.3f, median ratio %.3f "
                 L"(target at most 1.2)\n",
                 median(programMs), median(bareMs), median(programMs) / median(bareMs), median(ratios));
    std::wprintf(L"program peak working set: %.1f MiB (target under 64 MiB at 200,000 files)\n",
                 static_cast<double>(peak) / (1024.0 * 1024.0));
    if (!complete)
        std::wprintf(L"WARNING: a run left part of its tree behind\n");
    return complete ? 0 : 1;
}

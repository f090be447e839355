// Tree removal, measured: an install tree removed by a Silent run of the program, against the bare walk
// (bare_walk.exe) of an identical tree in the same prefix, in turns, A B then B A, so drift falls on
// both. Two shapes: "mixed", game-like content (100-file folders, one file in 1,250 of 4 MiB, the rest
// 0.5 to 3.5 KiB), and "small", where the cost per file shows (20-file folders of a few hundred bytes
// each). Prints each run, the medians, their ratio and the program's peak working set, and the split of
// the program's time: a Silent, simulated run on the same tree does everything but the removal (start,
// the counting pass, the look-ups) and pauses where it would remove; that run less its prescribed
// pauses is the part before the removal, and the rest of a real run is the removal.
//   tree_removal_bench.exe [files=20000] [runs=5] [shapes=mixed,small] [make-only=<folder>]
// make-only makes one tree of the first shape and ends, for timing another tool on it.
#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

using namespace bench;

namespace {

std::wstring quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

// One Silent run of the program, real or simulated, on a client installed in installFolder (which ends
// in "\Tavrel").
ChildRun runProgram(const std::wstring& installFolder, const std::wstring& logFolder, bool simulate = false)
{
    registerClient(installFolder + L"\\Tavrel.exe");
    const std::wstring program = folderOfThisProgram() + L"\\TavrelUninstall.exe";
    return runChild(quoted(program) + (simulate ? L" /Silent /Simulate /Handoff" : L" /Silent /Handoff"),
                    {{L"TEMP", logFolder}, {L"TMP", logFolder}}, 600000);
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

std::wstring argumentText(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback)
{
    const std::size_t length = std::wcslen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], name, length) == 0 && argv[i][length] == L'=')
            return argv[i] + length + 1;
    }
    return fallback;
}

struct NamedShape {
    const wchar_t* name;
    TreeShape shape;
};

NamedShape shapeNamed(const std::wstring& name, int files)
{
    NamedShape named{L"mixed", TreeShape{}};
    if (name == L"small")
        named = {L"small", TreeShape{files, 20, 10, 0, 0, 200, 50}};
    named.shape.files = files;
    return named;
}

std::vector<NamedShape> shapesFrom(const std::wstring& list, int files)
{
    std::vector<NamedShape> shapes;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(L',', start);
        if (end == std::wstring::npos)
            end = list.size();
        shapes.push_back(shapeNamed(list.substr(start, end - start), files));
        start = end + 1;
    }
    return shapes;
}

struct ShapeResult {
    bool complete = true;
    SIZE_T peak = 0;
};

// The runs of one shape, in turns, then one simulated run for the split.
ShapeResult measureShape(const NamedShape& named, int runs, const std::wstring& root)
{
    const TreeShape& shape = named.shape;
    const std::wstring programInstall = root + L"\\A\\Games\\Tavrel";
    const std::wstring bareInstall = root + L"\\B\\Games\\Tavrel";
    const std::wstring logs = root + L"\\logs";
    std::wprintf(L"Tree removal, %ls shape: %d files in %d-file folders", named.name, shape.files, shape.filesPerFolder);
    if (shape.largeFileEvery > 0)
        std::wprintf(L", one file in %d of %lu bytes, the others", shape.largeFileEvery, shape.largeFileBytes);
    std::wprintf(L" of %lu to %lu bytes\n", shape.smallFileBytes, shape.smallFileBytes + 6 * shape.smallFileStep);

    ShapeResult result;
    std::vector<double> programMs, bareMs, ratios;
    for (int run = 0; run < runs; ++run) {
        ChildRun program, bare;
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (turn == 0) == (run % 2 == 0);
            const std::wstring folder = programTurn ? programInstall : bareInstall;
            if (!makeInstall(folder, shape)) {
                std::wprintf(L"could not make the tree in %ls\n", folder.c_str());
                result.complete = false;
                return result;
            }
            if (programTurn)
                program = runProgram(folder, logs);
            else
                bare = runBareWalk(folder);
            if (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
                result.complete = false;
                removeTreeQuietly(folder);
            }
        }
        programMs.push_back(program.wallMs);
        bareMs.push_back(bare.wallMs);
        ratios.push_back(program.wallMs / bare.wallMs);
        result.peak = std::max(result.peak, program.peakWorkingSet);
        std::wprintf(L"run %d: program %.0f ms (exit %lu), bare walk %.0f ms, ratio %.3f\n", run + 1, program.wallMs,
                     program.exitCode, bare.wallMs, program.wallMs / bare.wallMs);
    }
    std::wprintf(L"median (%ls): program %.0f ms, bare walk %.0f ms, ratio of medians %.3f, median ratio %.3f\n",
                 named.name, median(programMs), median(bareMs), median(programMs) / median(bareMs), median(ratios));
    std::wprintf(L"spread (%ls): paired ratios from %.3f to %.3f\n", named.name,
                 *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));

    if (!makeInstall(programInstall, shape)) {
        result.complete = false;
        return result;
    }
    const std::wstring logFile = logs + L"\\Tavrel\\TavrelUninstall_Log.txt";
    ::DeleteFileW(logFile.c_str());
    const ChildRun simulated = runProgram(programInstall, logs, true);
    removeTreeQuietly(programInstall);
    const double before = simulated.wallMs - prescribedPausesMs(logFile);
    const double removal = median(programMs) - before;
    std::wprintf(L"split (%ls): before the removal (start, counting pass, look-ups) %.0f ms, removal %.0f ms "
                 L"(%.3f of the bare walk)\n",
                 named.name, before, removal, removal / median(bareMs));
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int files = argumentValue(argc, argv, L"files", 20000);
    const int runs = argumentValue(argc, argv, L"runs", 5);
    const std::vector<NamedShape> shapes = shapesFrom(argumentText(argc, argv, L"shapes", L"mixed,small"), files);
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"make-only=", 10) == 0)
            return makeTree(argv[i] + 10, shapes.front().shape) ? 0 : 1;
    }

    const std::wstring root = tempFolder() + L"\\tavrel-bench-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(root.c_str(), nullptr);
    ::CreateDirectoryW((root + L"\\logs").c_str(), nullptr);
    bool complete = true;
    SIZE_T peak = 0;
    for (const NamedShape& shape : shapes) {
        const ShapeResult result = measureShape(shape, runs, root);
        complete = complete && result.complete;
        peak = std::max(peak, result.peak);
    }
    registerClient(L"");
    removeTreeQuietly(root);

    std::wprintf(L"targets: ratio of medians at most 1.2 (mixed), at most 1.5 (small)\n");
    std::wprintf(L"program peak working set: %.1f MiB (target under 64 MiB at 200,000 files)\n",
                 static_cast<double>(peak) / (1024.0 * 1024.0));
    if (!complete)
        std::wprintf(L"WARNING: a run left part of its tree behind\n");
    return complete ? 0 : 1;
}

// What the benchmark programs share: game-like folder trees, a clock, child processes with their
// times and memory, and medians. Benchmarks print figures; they judge nothing.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// A tree shaped like installed game content: folders a few levels deep, many small files and a few
// large ones. The same arguments always make the same tree.
struct TreeShape {
    int files = 20000;
    int filesPerFolder = 100;
    int foldersPerLevel = 10;  // sub-folders of each folder above the leaves
    int largeFileEvery = 1250; // one file in this many is large; 0 for none
    DWORD largeFileBytes = 4u << 20;
    DWORD smallFileBytes = 512;  // the other files: this many bytes, plus up to 6 steps of smallFileStep
    DWORD smallFileStep = 512;
};

// Makes the tree below root (created); false when anything could not be written.
bool makeTree(const std::wstring& root, const TreeShape& shape);

// Removes a tree the plain way, for cleaning up after a run that left something.
void removeTreeQuietly(const std::wstring& root);

double nowMs();

struct ChildRun {
    bool finished = false;
    DWORD exitCode = 0;
    double wallMs = 0;
    SIZE_T peakWorkingSet = 0;  // bytes; 0 when the system did not tell
};

// Starts the command line, waits for it (up to timeoutMs) and measures it from start to end.
// Environment entries replace or add to this process's own.
ChildRun runChild(const std::wstring& commandLine, const std::map<std::wstring, std::wstring>& environment,
                  DWORD timeoutMs);

double median(std::vector<double> values);

std::wstring folderOfThisProgram();
std::wstring tempFolder();

// Registers a client whose executable is clientPath, as its installer does; an empty path removes it.
void registerClient(const std::wstring& clientPath);

// The pauses a Silent, simulated run on a client with an executable, no settings, cache or preferences
// file is made of, from the last run in its log: 1000 ms for the stopping state, 1000 ms for the program
// it would start, 1000 ms for the Start-menu unpinning when the system has the pin object, 50 ms for
// every other item. items, when given, is set to the number of items the log names.
double prescribedPausesMs(const std::wstring& logFile, int* items = nullptr);

}  // namespace bench

// Runs the deletion utilities in a child (DeletionProbe.exe) with the program's log open in a scratch
// temporary folder, and gives back what the run logged, so a test checks the exact lines.
#pragma once

#include "TestSupport.h"

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct DeletionProbeRun {
    DWORD exitCode = 99;     // 99: the probe did not start or did not finish
    std::vector<std::string> lines;  // "Level<TAB>text" of every line after the log's two set-up lines
};

inline DeletionProbeRun runDeletionProbe(const std::wstring& tempFolder, const std::vector<std::wstring>& arguments,
                                         const std::map<std::wstring, std::wstring>& extraEnvironment = {},
                                         DWORD timeoutMs = 60000)
{
    const ProgramRun probe(tempFolder, binFolder() + L"\\DeletionProbe.exe");
    std::map<std::wstring, std::wstring> environment = probe.environment();
    for (const auto& entry : extraEnvironment)
        environment[entry.first] = entry.second;
    const RunResult result = runProgram(binFolder() + L"\\DeletionProbe.exe", arguments, environment, timeoutMs);
    DeletionProbeRun run;
    if (result.started && result.finished)
        run.exitCode = result.exitCode;
    const std::vector<LogLine> lines = logLinesOfLastRun(probe.log());
    for (std::size_t i = 2; i < lines.size(); ++i)
        run.lines.push_back(lines[i].level + "\t" + lines[i].text);
    ::DeleteFileW(probe.logPath().c_str());  // each run of a test starts a log of its own
    return run;
}

}  // namespace testing_support

// engine_harness.exe started by a test: the engine with the user-interface machine in a process of its
// own, and what each side saw, and on which thread, read back from its trace.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

class EngineHarnessTest : public ::testing::Test {
protected:
    RunResult runHarness(std::vector<std::wstring> arguments)
    {
        arguments.insert(arguments.begin(), trace());
        const RunResult result = harness_.run(arguments);
        lines_ = splitLines(readFileBytes(trace()));
        return result;
    }
    std::wstring trace() const { return temp_ / L"trace.txt"; }
    std::string log() const { return harness_.log(); }

    std::size_t count(const std::string& line) const { return std::count(lines_.begin(), lines_.end(), line); }
    std::size_t indexOf(const std::string& line) const
    {
        return std::find(lines_.begin(), lines_.end(), line) - lines_.begin();
    }
    bool has(const std::string& line) const { return indexOf(line) < lines_.size(); }
    std::string traceText() const
    {
        std::string text;
        for (const std::string& line : lines_)
            text += line + " | ";
        return text;
    }

    ScratchFolder temp_;
    ProgramRun harness_{temp_.path(), binFolder() + L"\\engine_harness.exe"};
    std::vector<std::string> lines_;
};

}  // namespace testing_support

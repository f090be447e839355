// The fixture of the scenario tests that run the real program on files: a fresh sample client in a
// sandbox of its own, the run started as the hand-off's copy would be, its log read line by line, and
// the sandbox's inventory compared before and after. Header-only, shared by the scenario test files.
#pragma once

#include "SampleClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

inline std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline std::wstring shell(int csidl)
{
    return SampleClient::shellFolder(csidl);
}

inline bool makeFolders(const std::wstring& path)
{
    const int result = ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

inline bool writeFile(const std::wstring& path)
{
    return makeFolders(path.substr(0, path.find_last_of(L'\\'))) && writeFileBytes(path, "client file");
}

class Scenario : public ::testing::Test {
protected:
    Scenario() : client_(sandbox_.path()) {}

    // Neighbours first, then the inventory, then the client: the inventory taken before it came.
    std::set<std::wstring> installBesideNeighbours()
    {
        client_.addNeighbours();
        const std::set<std::wstring> before = client_.inventory();
        client_.install();
        return before;
    }

    // Started as the hand-off's copy would be: the run stays in this process.
    RunResult run(const std::map<std::wstring, std::wstring>& extraEnvironment = {})
    {
        std::map<std::wstring, std::wstring> environment = program_.environment();
        for (const auto& entry : extraEnvironment)
            environment[entry.first] = entry.second;
        const RunResult result = runProgram(programPath(), {L"/Silent", L"/Handoff"}, environment, 120000);
        readLog();
        return result;
    }

    void readLog()
    {
        lines_.clear();
        for (const LogLine& line : logLinesOfLastRun(program_.log()))
            lines_.push_back(line.level + "\t" + line.text);
    }

    bool logged(const std::string& line) const { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); }
    // The same without regard to case: image paths come back in the case on disk.
    bool loggedAnyCase(const std::string& line) const
    {
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return lower(l) == lower(line); });
    }
    std::vector<std::string> errorLines() const
    {
        std::vector<std::string> errors;
        std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(errors),
                     [](const std::string& line) { return line.compare(0, 6, "Error\t") == 0; });
        return errors;
    }
    std::string logText() const
    {
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        return text;
    }

    // What is there now is what was there before the client came, with what the removal keeps on
    // purpose and what the test expects to stay.
    void expectOnlyTheFootprintChanged(const std::set<std::wstring>& before, const std::set<std::wstring>& staying = {})
    {
        const std::set<std::wstring> expected = client_.afterRemoval(before, staying);
        const std::set<std::wstring> after = client_.inventory();
        EXPECT_TRUE(after == expected) << narrow(inventoryDifference(expected, after));
    }

    ScratchFolder sandbox_;
    ScratchFolder temp_;
    ProgramRun program_{temp_.path()};
    SampleClient client_;
    std::vector<std::string> lines_;  // "Level<TAB>text" of the last run
};

// Sets an environment variable of this process for as long as the object lives.
class EnvironmentOverride {
public:
    EnvironmentOverride(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        wchar_t buffer[32768] = {};
        const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
        hadOld_ = length > 0 && length < 32768;
        old_.assign(buffer, hadOld_ ? length : 0);
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~EnvironmentOverride() { ::SetEnvironmentVariableW(name_, hadOld_ ? old_.c_str() : nullptr); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    const wchar_t* name_;
    std::wstring old_;
    bool hadOld_ = false;
};

// A folder of this test's own, directly in the profiles folder, where every folder counts as an account's
// profile: if the guard failed, only the files the test made there could suffer.
class MadeProfile {
public:
    MadeProfile()
        : path_(parentPathOf(shell(CSIDL_PROFILE)) + L"\\Tavrel Test Account " +
                std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount()))
    {
    }
    ~MadeProfile() { removeTree(path_); }
    MadeProfile(const MadeProfile&) = delete;
    MadeProfile& operator=(const MadeProfile&) = delete;

    const std::wstring& path() const { return path_; }

private:
    static std::wstring parentPathOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
    std::wstring path_;
};

}  // namespace testing_support

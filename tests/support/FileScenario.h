// The fixture of the scenario tests that run the real program on files: a fresh sample client in a
// sandbox of its own, the run started as the hand-off's copy would be, its log read line by line, and
// the sandbox's inventory compared before and after. Header-only, shared by the scenario test files.
#pragma once

#include "RestartManagerDouble.h"
#include "SampleClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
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

    // Runs the program held up on the client's first library, which another program holds: whileHeld
    // changes what a user can change meanwhile; then the library is let go, the run's end awaited and
    // its log read. exitCode is its exit code.
    void runHeldUpOnTheFirstLibrary(const std::function<void()>& whileHeld, DWORD& exitCode)
    {
        const std::wstring library = client_.installFolder() + L"\\KVCore.dll";
        ScratchFolder markers;
        auto holder = std::make_unique<FileHolderProcess>(markers, library);
        ASSERT_TRUE(holder->holding());
        ChildProcess removal(programPath(), {L"/Silent", L"/Handoff"}, program_.environment());
        ASSERT_TRUE(waitForFileText(program_.logPath(), "File couldn't be locked for deletion: " + narrow(library)))
            << "the run is held up on the first library";
        whileHeld();
        holder.reset();
        ASSERT_TRUE(removal.wait(120000)) << "the run ends";
        readLog();
        exitCode = removal.exitCode();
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

// A folder of the test's own in a machine folder, removed with everything in it at the end.
class MadeFolder {
public:
    explicit MadeFolder(std::wstring path) : path_(std::move(path)) {}
    ~MadeFolder() { removeTree(path_); }
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// A folder link of the test's own, removed (never its target) at the end.
class MadeLink {
public:
    MadeLink(std::wstring path, const std::wstring& target) : path_(std::move(path))
    {
        removeFolderLink(path_);  // one an interrupted run of the test left
        made_ = makeSymbolicLink(path_, target, true);
    }
    ~MadeLink() { EXPECT_TRUE(removeFolderLink(path_)); }
    MadeLink(const MadeLink&) = delete;
    MadeLink& operator=(const MadeLink&) = delete;

    bool made() const { return made_; }

private:
    std::wstring path_;
    bool made_ = false;
};

inline std::wstring uniqueName(const wchar_t* what)
{
    return std::wstring(what) + L" " + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(::GetTickCount());
}

// A link target relative to the folder the link is in, as Wine's links need: up to the drive's root,
// then down to the target.
inline std::wstring relativeTarget(const std::wstring& linkFolder, const std::wstring& target)
{
    std::wstring up;
    for (std::size_t i = 3; i < linkFolder.size(); ++i)
        if (linkFolder[i] == L'\\')
            up += L"..\\";
    return up + L"..\\" + target.substr(3);
}

}  // namespace testing_support

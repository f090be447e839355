// Helpers shared by the tests: scratch folders, files, the real program and registry fixtures.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the temporary path, removed with everything in it when the object ends.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Removes a folder tree without following links (a reparse point is removed, not entered).
void removeTree(const std::wstring& path);

std::string readFileBytes(const std::wstring& path);
bool writeFileBytes(const std::wstring& path, const std::string& bytes);
bool fileExists(const std::wstring& path);

// The folder of the running test program; the product and the test programs are built beside it.
std::wstring binFolder();
std::wstring programPath();

struct RunResult {
    bool started = false;
    bool finished = false;   // false: still running at the timeout (it was then terminated)
    DWORD exitCode = 0;
};

// Runs a program with the given arguments; environment entries given here replace or add to the
// test's own (an empty value removes the variable).
class ChildProcess {
public:
    ChildProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                 const std::map<std::wstring, std::wstring>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    // Waits up to timeoutMs; true when the process has ended.
    bool wait(DWORD timeoutMs);
    DWORD exitCode() const;
    HANDLE handle() const { return process_; }

private:
    HANDLE process_ = nullptr;
};

RunResult runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                     const std::map<std::wstring, std::wstring>& environment = {}, DWORD timeoutMs = 30000);

// Quotes an argument the way CommandLineToArgvW splits it back.
std::wstring quoteArgument(const std::wstring& argument);

std::vector<std::string> splitLines(const std::string& text);  // splits at CR LF

// The texts of a log file's lines of level Error, in order.
std::vector<std::string> logErrorLines(const std::string& log);

}  // namespace testing_support

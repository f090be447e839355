// Helpers shared by the tests: scratch folders, files, the real program and registry fixtures.
#pragma once

#include <windows.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the temporary path (or under the given folder), removed with everything in it
// when the object ends.
class ScratchFolder {
public:
    ScratchFolder();
    explicit ScratchFolder(const std::wstring& parent);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Makes a folder the process's current one for as long as the object lives, so that names resolving
// against the current folder, and children started without a folder of their own, land there.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::wstring previous_;
};

// Removes a folder tree without following links (a reparse point is removed, not entered).
void removeTree(const std::wstring& path);

// The machine's Program Files folder for 32-bit programs (the one the program's own known-folder
// lookups give): tests make their folders there only in a scratch folder of their own below it.
std::wstring programFilesFolder();

// The SID, as text, of the account the tests (and the runs they start) run as.
std::wstring ownUserSid();

// Lets Everyone add and delete entries in the folder, as an installer that opened a folder to every
// user would. Under Wine, where access lists are made from the Unix mode, that is the mode's "others"
// write bit. True once the folder's access list reads back so.
bool openFolderToEveryone(const std::wstring& folder);

std::string readFileBytes(const std::wstring& path);
bool writeFileBytes(const std::wstring& path, const std::string& bytes);
bool fileExists(const std::wstring& path);
// Waits, polling, until the file holds the text or timeoutMs has passed; true when it does.
bool waitForFileText(const std::wstring& path, const std::string& text, DWORD timeoutMs = 60000);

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

// Runs the program to its end; one still running after timeoutMs (an upper bound for a busy machine) is
// ended, after saying on the test's output which program it waited for.
RunResult runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                     const std::map<std::wstring, std::wstring>& environment = {}, DWORD timeoutMs = 60000);

// What ArgumentRecorder wrote: its raw command line, then its argv.
std::vector<std::wstring> readArgumentRecord(const std::wstring& file);
// The argv of such a record: the program, then its arguments.
std::vector<std::wstring> argvOfRecord(const std::vector<std::wstring>& record);

// Quotes an argument the way CommandLineToArgvW splits it back.
std::wstring quoteArgument(const std::wstring& argument);

std::vector<std::string> splitLines(const std::string& text);  // splits at CR LF

// Makes a symbolic link at linkPath pointing to target (a path relative to the link's folder, or
// absolute), the way the platform allows: CreateSymbolicLinkW on Windows; under Wine, which does not
// make links through that call, a Unix symbolic link. True once the link exists.
bool makeSymbolicLink(const std::wstring& linkPath, const std::wstring& target, bool targetIsFolder);

// Removes a folder link made by makeSymbolicLink, never its target (Wine cannot remove one through
// the file API: there the Unix link is removed). True once nothing is at linkPath.
bool removeFolderLink(const std::wstring& linkPath);

// A local drive of the test's own: a folder inside the Wine prefix (never in the machine's folders,
// never the whole Unix tree as Z: is) given a free drive letter, the way Wine maps its drives. The
// folder, with everything in it, and the letter go when the object ends. Under Windows, where no such
// mapping is made, root() is empty and tests that need a second drive pass over it. With another type
// than DRIVE_FIXED (DRIVE_REMOTE, DRIVE_REMOVABLE) the letter is defined through Wine's mount manager
// with that type, as its configuration tool defines a network or removable drive.
class TestDrive {
public:
    explicit TestDrive(UINT driveType = DRIVE_FIXED);
    ~TestDrive();
    TestDrive(const TestDrive&) = delete;
    TestDrive& operator=(const TestDrive&) = delete;

    // "T:\" and the like; empty when no drive could be made.
    const std::wstring& root() const { return root_; }

private:
    std::wstring root_;
    std::wstring folder_;     // the folder behind the letter, by a path that does not use the letter
    std::wstring unixLink_;   // the letter's entry among the prefix's devices
    wchar_t definedLetter_ = 0;  // a letter defined through the mount manager
};

// Registers a client installation the way the client's 32-bit installer does: HKLM\Software\Tavrel,
// value "ClientPath". The key is removed again when the object ends; an empty path registers nothing
// (and removes what an earlier run may have left).
class ClientRegistration {
public:
    explicit ClientRegistration(const std::wstring& clientPath = std::wstring());
    ~ClientRegistration();
    ClientRegistration(const ClientRegistration&) = delete;
    ClientRegistration& operator=(const ClientRegistration&) = delete;
};

// A program (the real one unless another is named) run with its temporary path in a scratch folder,
// so the log it opens lands there.
class ProgramRun {
public:
    explicit ProgramRun(const std::wstring& tempFolder, const std::wstring& program = programPath())
        : tempFolder_(tempFolder), program_(program)
    {
    }
    std::map<std::wstring, std::wstring> environment() const { return {{L"TMP", tempFolder_}, {L"TEMP", tempFolder_}}; }
    RunResult run(const std::vector<std::wstring>& arguments, DWORD timeoutMs = 60000) const
    {
        return runProgram(program_, arguments, environment(), timeoutMs);
    }
    std::wstring logPath() const { return tempFolder_ + L"\\Tavrel\\TavrelUninstall_Log.txt"; }
    std::string log() const { return readFileBytes(logPath()); }

private:
    std::wstring tempFolder_;
    std::wstring program_;
};

// Text that is ASCII, as the log writes it.
std::string narrow(const std::wstring& text);

// Text in any script, as the log writes it (UTF-8).
std::string utf8(const std::wstring& text);

// One line of the log as written: number, level name and message. A line not of that shape comes back
// with the number kMalformedLogLine and the whole line, prefixed "malformed: ", as its text.
struct LogLine {
    unsigned number;
    std::string level;
    std::string text;
};
constexpr unsigned kMalformedLogLine = ~0u;
// The lines of the log's last run: everything after its last banner; none without a banner.
std::vector<LogLine> logLinesOfLastRun(const std::string& log);

// The lines of the log's last run as "Level\ttext", in order.
std::vector<std::string> messagesOf(const std::string& log);

// The index of the first message that starts with the prefix; npos when none does.
std::size_t indexOf(const std::vector<std::string>& messages, const std::string& prefix);

// The texts of a log file's lines of level Error, in order.
std::vector<std::string> logErrorLines(const std::string& log);

// Points one of the user's shell folders somewhere else for as long as it lives.
class ShellFolderRedirect {
public:
    ShellFolderRedirect(const wchar_t* name, const std::wstring& path) : name_(name)
    {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &key_, nullptr);
        DWORD size = sizeof old_;
        hadOld_ = ::RegQueryValueExW(key_, name, nullptr, &oldType_, reinterpret_cast<BYTE*>(old_), &size) ==
                  ERROR_SUCCESS;
        ::RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }
    ~ShellFolderRedirect()
    {
        if (hadOld_)
            ::RegSetValueExW(key_, name_, 0, oldType_, reinterpret_cast<const BYTE*>(old_),
                             static_cast<DWORD>((std::wcslen(old_) + 1) * sizeof(wchar_t)));
        else
            ::RegDeleteValueW(key_, name_);
        ::RegCloseKey(key_);
    }
    ShellFolderRedirect(const ShellFolderRedirect&) = delete;
    ShellFolderRedirect& operator=(const ShellFolderRedirect&) = delete;

private:
    static constexpr const wchar_t* kUserShellFolders =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const wchar_t* name_;
    HKEY key_ = nullptr;
    wchar_t old_[MAX_PATH * 2] = {};
    DWORD oldType_ = REG_EXPAND_SZ;
    bool hadOld_ = false;
};

}  // namespace testing_support

// The program's log: one text file in the user's temporary folder, appended to by every run, each run
// marked by a banner and numbered from 0. Code anywhere builds a LogStatement in place; when the
// statement ends, its text goes to the process-wide Logger, which formats and writes it under the one
// log lock, so lines from the main thread and the worker stay whole.
#pragma once

#include "base/UniqueHandle.h"

#include <cstdint>
#include <string>

// Fixed numbers: callers may pass any int; unknown levels are written with an empty name.
enum LogLevel : int {
    LogLevelUnused = 0,
    LogLevelError = 1,
    LogLevelWarning = 2,
    LogLevelDebug = 3,
    LogLevelHelp = 4,
    LogLevelEvent = 5,
    LogLevelAction = 6,
};

// The process-wide, re-entrant log lock. Initialising it twice is harmless.
void initializeLogLock();

class LogLockGuard {
public:
    LogLockGuard();
    ~LogLockGuard();
    LogLockGuard(const LogLockGuard&) = delete;
    LogLockGuard& operator=(const LogLockGuard&) = delete;
};

class Logger {
public:
    // The process-wide logger, created on first use and never destroyed.
    static Logger& instance();
    static bool exists();

    // A logger of its own, for tests; the program uses instance() only.
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens path + ".txt" for appending and writes the two set-up lines. Refuses (false, nothing
    // changed) when already open. The folder and the file must be plain: a reparse point on either, or
    // a file with more than one hard link, is refused, because the elevated program would otherwise
    // write to, and widen the access list of, a file the link's planter chose.
    bool Init(const std::wstring& path, bool verbose);

    // Formats and writes one line; returns whether the log is open.
    bool write(LogLevel level, const char* function, const std::wstring& text, const char* sourceFile,
               int line);

    bool isOpen() const { return open_; }

    // Forces the written lines to the disk and closes the file; later lines are dropped. Each line is
    // already with the system once written, so only a power loss before this call can lose lines.
    void close();

private:
    bool openPlainFile(const std::wstring& fileName);
    void widenAccess();
    void appendBytes(const std::string& bytes);
    void trim(const std::string& lastLine);
    void startAfresh(std::uint64_t length, const std::string& lastLine);

    bool open_ = false;
    UniqueKernelHandle folder_;  // held without delete sharing: the folder cannot be swapped meanwhile
    UniqueKernelHandle file_;
    bool canWriteAccessList_ = false;
    std::wstring path_;
    std::uint32_t lineCounter_ = 0;
    std::uint64_t trackedSize_ = 0;
    bool verbose_ = false;
};

// One log line being composed on the caller's stack; written when the statement ends.
class LogStatement {
public:
    LogStatement(LogLevel level, const char* sourceFile, const char* function, int line);
    ~LogStatement();
    LogStatement(const LogStatement&) = delete;
    LogStatement& operator=(const LogStatement&) = delete;

    LogStatement& operator<<(const std::wstring& text);
    LogStatement& operator<<(const wchar_t* text);
    LogStatement& operator<<(const char* text);
    LogStatement& operator<<(int value);
    LogStatement& operator<<(unsigned int value);
    LogStatement& operator<<(long value);
    LogStatement& operator<<(unsigned long value);

private:
    LogLevel level_;
    const char* sourceFile_;
    const char* function_;
    int line_;
    std::wstring text_;
};

// The function name is spelt out, qualified, by each caller: "UninstallController::exec".
#define LOG_STATEMENT(level, function) LogStatement((level), __FILE__, (function), __LINE__)
#define LOG_ERROR(function) LOG_STATEMENT(LogLevelError, function)
#define LOG_WARNING(function) LOG_STATEMENT(LogLevelWarning, function)
#define LOG_EVENT(function) LOG_STATEMENT(LogLevelEvent, function)

// The log file's path, without ".txt", inside the program's temporary folder.
constexpr const wchar_t* kLogFileName = L"TavrelUninstall_Log";

// The log file's access list: the existing one (may be null) with Users and Everyone granted full
// access. Empty on failure. Exposed for tests, since some platforms keep no file access lists.
UniqueLocalMemory widenedAccessList(PACL existing);

// Formatting, exposed for tests: the bytes written for one line, CR LF line ends included.
std::string formatLogLine(std::uint32_t sequence, LogLevel level, std::int64_t time, const std::wstring& text);

// The log file: opened once, only when its folder and the file are plain, with its access list widened so
// later unelevated runs can append; every line handed to the system as it is written; kept near 1 MiB by
// trimming its oldest part, and started afresh when someone made it far larger. The Logger is
// process-wide; its lock keeps lines from the main thread and the worker whole.
#pragma once

#include "base/UniqueHandle.h"
#include "logger/LogFormat.h"

#include <cstdint>
#include <string>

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
    // The open file's full path (with ".txt"); empty when no log file is open.
    std::wstring filePath() const;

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

// The log file's path, without ".txt", inside the program's temporary folder.
constexpr const wchar_t* kLogFileName = L"TavrelUninstall_Log";

// The log file's access list: the existing one (may be null) with Users and Everyone granted full
// access. Empty on failure. Exposed for tests, since some platforms keep no file access lists.
UniqueLocalMemory widenedAccessList(PACL existing);

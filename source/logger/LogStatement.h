// One log line being composed on the caller's stack: code anywhere builds a LogStatement in place, and
// when the statement ends its text goes to the process-wide Logger, under the one log lock. Before the
// Logger exists, a statement is dropped.
#pragma once

#include "logger/LogFormat.h"

#include <string>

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

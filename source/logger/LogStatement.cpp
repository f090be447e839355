/*
 * Collects one log line through its stream operators and writes it from the destructor, under the
 * log lock, to the process-wide Logger. The level is fixed at construction, so a statement begun
 * before the Logger exists stays dropped even if the Logger appears meanwhile.
 */
#include "logger/LogStatement.h"

#include "logger/LogFile.h"

#include <string>

LogStatement::LogStatement(LogLevel level, const char* sourceFile, const char* function, int line)
    : level_(Logger::exists() ? level : LogLevelUnused), sourceFile_(sourceFile), function_(function), line_(line)
{
}

LogStatement::~LogStatement()
{
    if (level_ != LogLevelUnused && Logger::exists()) {
        // Held across the whole write, so the line's number and its bytes go out together.
        LogLockGuard guard;
        Logger::instance().write(level_, function_, text_, sourceFile_, line_);
    }
    text_.clear();
}

LogStatement& LogStatement::operator<<(const std::wstring& text)
{
    text_ += text;
    return *this;
}

LogStatement& LogStatement::operator<<(const wchar_t* text)
{
    // A null text adds nothing.
    if (text)
        text_ += text;
    return *this;
}

LogStatement& LogStatement::operator<<(const char* text)
{
    // Byte by byte, each byte the Latin-1 character of its value: ASCII stays as it is.
    for (; text && *text; ++text)
        text_ += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return *this;
}

LogStatement& LogStatement::operator<<(int value)
{
    text_ += std::to_wstring(value);
    return *this;
}

LogStatement& LogStatement::operator<<(unsigned int value)
{
    text_ += std::to_wstring(value);
    return *this;
}

LogStatement& LogStatement::operator<<(long value)
{
    text_ += std::to_wstring(value);
    return *this;
}

LogStatement& LogStatement::operator<<(unsigned long value)
{
    text_ += std::to_wstring(value);
    return *this;
}

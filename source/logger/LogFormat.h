// The log's line format: the levels, and the bytes one line is written as (its number, its time stamp,
// its level's name and its text, UTF-8 with CR LF line ends; the first line of a run under a banner).
// Each call is one line whatever its text holds: a CR or LF inside it is written as its visible symbol.
// Nothing here touches the file: the Logger numbers the lines and writes them.
#pragma once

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

// The bytes written for one line, CR LF line ends included. Exposed for tests.
std::string formatLogLine(std::uint32_t sequence, LogLevel level, std::int64_t time, const std::wstring& text);

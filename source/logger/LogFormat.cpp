#include "logger/LogFormat.h"

#include "base/ShownText.h"

#include <cstdio>
#include <ctime>

namespace {

const wchar_t* levelName(LogLevel level)
{
    switch (level) {
    case LogLevelUnused: return L"UNUSED";
    case LogLevelError: return L"Error";
    case LogLevelWarning: return L"Warning";
    case LogLevelDebug: return L"Debug";
    case LogLevelHelp: return L"Help";
    case LogLevelEvent: return L"Event";
    case LogLevelAction: return L"Action";
    }
    return L"";
}

void appendUtf8(std::string& bytes, std::uint32_t c)
{
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (c >> 18));
        bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(std::uint32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The file is UTF-8, with every "\n" written as CR LF, so that a path in any script stays readable in
// the one record of what was removed; ASCII text is written byte for byte as it is. A surrogate without
// its partner, which has no UTF-8 form, is written as U+FFFD.
std::string encodeForFile(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(text[i]);
        if (c == L'\n') {
            bytes += "\r\n";
            continue;
        }
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(static_cast<std::uint16_t>(text[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            c = 0xFFFD;
        }
        appendUtf8(bytes, c);
    }
    return bytes;
}

}  // namespace

std::string formatLogLine(std::uint32_t sequence, LogLevel level, std::int64_t time, const std::wstring& text)
{
    std::wstring line;
    if (sequence == 0)
        line = L"\n*************************\nTavrel Uninstall\n*************************\n\n";

    wchar_t number[16];
    std::swprintf(number, 16, L"%d:\t", static_cast<int>(sequence));
    line += number;

    wchar_t stamp[256] = {};
    const std::time_t seconds = static_cast<std::time_t>(time);
    if (const std::tm* local = std::localtime(&seconds))
        std::wcsftime(stamp, 256, L"[%b %d %H:%M:%S] ", local);
    line += stamp;

    line += levelName(level);
    line += L'\t';
    // One line per call whatever the message holds: a line break inside it is shown, not made, and no
    // other control or bidi character of a name that came from the disk reaches the file either (a tab
    // stays: it makes no line; the length of such names is capped where they are logged, by shownText).
    for (const wchar_t c : text) {
        if (c == L'\r')
            line += L'\x240D';
        else if (c == L'\n')
            line += L'\x240A';
        else
            line += c != L'\t' && isHiddenCharacter(c) ? kHiddenCharacterMark : c;
    }
    line += L'\n';
    return encodeForFile(line);
}

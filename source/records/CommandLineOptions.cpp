#include "records/CommandLineOptions.h"

#include "base/UniqueHandle.h"

#include <shellapi.h>

namespace {

// Option names and the value "true" compare without regard to the case of A to Z only, so that the
// result never depends on the user's locale.
wchar_t foldAsciiCase(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool equalsIgnoringCase(const wchar_t* text, const std::wstring& name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (foldAsciiCase(text[i]) != foldAsciiCase(name[i]))
            return false;
    return true;
}

bool hasOptionPrefix(const std::wstring& argument)
{
    return argument[0] == L'/' || argument[0] == L'-';
}

// "/Name" sets the switch; "/Name:value" sets it to whether value is "true". Returns whether the
// argument is this switch.
bool matchSwitch(const std::wstring& name, const std::wstring& argument, bool& field)
{
    const std::size_t n = name.size();
    const std::size_t a = argument.size();
    if (a <= n || !hasOptionPrefix(argument))
        return false;
    if (a - 1 == n && equalsIgnoringCase(argument.c_str() + 1, name, n)) {
        field = true;
        return true;
    }
    if (a <= n + 2 || argument[n + 1] != L':' || !equalsIgnoringCase(argument.c_str() + 1, name, n))
        return false;
    const std::wstring value = argument.substr(n + 2);
    field = value.size() == 4 && equalsIgnoringCase(value.c_str(), L"true", 4);
    return true;
}

// "/Name:value" with at least one character of value, kept exactly as typed.
bool matchValue(const std::wstring& name, const std::wstring& argument, std::wstring& field)
{
    const std::size_t n = name.size();
    if (argument.size() <= n + 2 || !hasOptionPrefix(argument) || argument[n + 1] != L':' ||
        !equalsIgnoringCase(argument.c_str() + 1, name, n))
        return false;
    field = argument.substr(n + 2);
    return true;
}

}  // namespace

CommandLineOptions::CommandLineOptions()
{
    parse(::GetCommandLineW());
}

CommandLineOptions::CommandLineOptions(const std::wstring& commandLine)
{
    // CommandLineToArgvW answers an empty line with the program's own path; an empty line has none.
    if (!commandLine.empty())
        parse(commandLine.c_str());
}

void CommandLineOptions::parse(const wchar_t* commandLine)
{
    int count = 0;
    UniqueLocalMemory memory(::CommandLineToArgvW(commandLine, &count));
    LPWSTR* argv = static_cast<LPWSTR*>(memory.get());
    if (!argv || count < 1)
        return;
    arguments.emplace_back(argv[0]);
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(argv[i]);
        matchOption(arguments.back());
    }
}

void CommandLineOptions::matchOption(const std::wstring& argument)
{
    matchSwitch(L"Handoff", argument, handoff) || matchSwitch(L"WaitForExit", argument, waitForExit) ||
        matchSwitch(L"Wait", argument, wait) || matchSwitch(L"Silent", argument, silent) ||
        matchSwitch(L"Simulate", argument, simulate) ||
        matchSwitch(L"RemoveGameContent", argument, removeGameContent) || matchValue(L"Locale", argument, locale) ||
        matchValue(L"Launcher", argument, launcher);
}

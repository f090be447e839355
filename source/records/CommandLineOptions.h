// The program's command line, parsed once at the very start of the entry and read-only afterwards.
// Switches: /Handoff, /WaitForExit, /Silent, /Simulate (also with "-", and with ":true" or any other
// value); one option with a value: /Locale:<name>. Parsing never fails and logs nothing; every argument
// is kept unchanged, in order, for the hand-off to pass on.
#pragma once

#include <string>
#include <vector>

struct CommandLineOptions {
    // Parses the process's own command line.
    CommandLineOptions();
    // Parses the given command line, split by the standard Windows rules; an empty line gives no
    // arguments at all.
    explicit CommandLineOptions(const std::wstring& commandLine);

    std::vector<std::wstring> arguments;  // element 0: the program as the command line names it
    bool silent = false;
    bool handoff = false;
    bool simulate = false;
    bool waitForExit = false;
    std::wstring locale;

private:
    void parse(const wchar_t* commandLine);
    void matchOption(const std::wstring& argument);
};

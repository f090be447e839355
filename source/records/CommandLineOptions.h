// The program's command line, parsed once at the very start of the entry and read-only afterwards.
// Switches: /Handoff, /WaitForExit, /Wait, /Silent, /Simulate, /RemoveGameContent (also with "-", and
// with ":true" or any other value); options with a value: /Locale:<name>, and the hand-off's own /Launcher:<handles>.
// Parsing never fails and logs nothing; every argument is kept unchanged, in order, for the hand-off to
// pass on.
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
    // The launching process stays until the run has ended and exits with its result, in Windows
    // Installer's codes, for deployment tools that wait for the command they started.
    bool wait = false;
    // The downloaded game content, which the removal otherwise keeps for a later installation, goes
    // too: for deployment tools, which cannot tick the confirmation page's box.
    bool removeGameContent = false;
    std::wstring locale;
    // Given by a launcher that waits (Wait) to the copy it hands off to: the handles the copy inherits
    // to report to it (see frame/LauncherLink.h). Read only together with Handoff.
    std::wstring launcher;

private:
    void parse(const wchar_t* commandLine);
    void matchOption(const std::wstring& argument);
};

/*
 * Table-driven tests check how CommandLineOptions splits a wide command line into raw arguments
 * and reads switches from them. The expected rules are these. A switch takes a "/" or "-" prefix
 * and matches its whole name in any case. An attached ":true" in any case turns it on, and any
 * other value turns it off. When a switch is given more than once, the last occurrence counts.
 * Argument zero is never read as a switch, and default construction reads the running process's
 * own command line.
 */
#include "records/CommandLineOptions.h"

#include <gtest/gtest.h>

namespace {

// One table row holds the whole command line followed by the value each field is expected to have
// after parsing; an empty locale means no locale was taken.
struct OptionCase {
    const wchar_t* commandLine;
    bool silent;
    bool handoff;
    bool simulate;
    bool waitForExit;
    const wchar_t* locale;
};

// Parameterised fixture whose instances each run one row of kOptionCases through the test below.
class CommandLineOptionsTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLineOptionsTable, ParsesSwitchesAndLocale)
{
    const OptionCase& c = GetParam();
    // The program name is part of the string, so argument zero is skipped exactly as it would be
    // in a real launch.
    const CommandLineOptions options(c.commandLine);
    // Streaming the command line names the failing row, since the instance name carries only its
    // index.
    EXPECT_EQ(c.silent, options.silent) << c.commandLine;
    EXPECT_EQ(c.handoff, options.handoff) << c.commandLine;
    EXPECT_EQ(c.simulate, options.simulate) << c.commandLine;
    EXPECT_EQ(c.waitForExit, options.waitForExit) << c.commandLine;
    EXPECT_EQ(std::wstring(c.locale), options.locale) << c.commandLine;
}

// program, then: silent, handoff, simulate, waitForExit, locale
const OptionCase kOptionCases[] = {
    {L"prog.exe", false, false, false, false, L""},
    {L"prog.exe /silent", true, false, false, false, L""},
    {L"prog.exe -SILENT", true, false, false, false, L""},
    {L"prog.exe /Silent:TRUE", true, false, false, false, L""},
    {L"prog.exe /Silent:tRuE", true, false, false, false, L""},
    {L"prog.exe /Silent:false", false, false, false, false, L""},
    {L"prog.exe /Silent:1", false, false, false, false, L""},
    {L"prog.exe /Silent:yes", false, false, false, false, L""},
    {L"prog.exe /Silent:truex", false, false, false, false, L""},
    {L"prog.exe /Silent:", false, false, false, false, L""},
    {L"prog.exe /SilentMode", false, false, false, false, L""},
    {L"prog.exe /SilentXtrue", false, false, false, false, L""},
    {L"prog.exe --Silent", false, false, false, false, L""},
    {L"prog.exe Silent", false, false, false, false, L""},
    {L"prog.exe \\Silent", false, false, false, false, L""},
    {L"prog.exe /Silent /Silent:false", false, false, false, false, L""},
    {L"prog.exe /Silent /Silent:", true, false, false, false, L""},
    {L"prog.exe /Silent:false /Silent", true, false, false, false, L""},
    {L"prog.exe /Simulate /Silent", true, false, true, false, L""},
    {L"prog.exe -handoff /WAITFOREXIT", false, true, false, true, L""},
    {L"prog.exe /Handoff:false /Handoff", false, true, false, false, L""},
    {L"prog.exe /Handoff /Handoff:false", false, false, false, false, L""},
    {L"prog.exe /Locale:fr_FR", false, false, false, false, L"fr_FR"},
    {L"prog.exe -locale:FR_fr", false, false, false, false, L"FR_fr"},
    {L"prog.exe /Locale", false, false, false, false, L""},
    {L"prog.exe /Locale:", false, false, false, false, L""},
    {L"prog.exe /Locale:x", false, false, false, false, L"x"},
    {L"prog.exe /Locale:de_DE /Locale:it_IT", false, false, false, false, L"it_IT"},
    {L"prog.exe /LocaleX:de_DE", false, false, false, false, L""},
    {L"prog.exe \"/Locale:a b:c\"", false, false, false, false, L"a b:c"},
    {L"prog.exe /Silent:true:x", false, false, false, false, L""},
    // The program path given as an argument (as a hand-off copy receives it) is not an option.
    {L"tui1.tmp \"C:\\Games\\Client\\TavrelUninstall.exe\" /Silent", true, false, false, false, L""},
};

// Names each instance "Case" plus its index in kOptionCases, so Case0 is "prog.exe"; the command
// lines themselves hold spaces, slashes and colons, which a test name cannot contain.
INSTANTIATE_TEST_SUITE_P(Options, CommandLineOptionsTable, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return "Case" + std::to_string(info.index); });

// Wait is a switch of its own: neither it nor WaitForExit is taken for the other, whatever the order.
TEST(CommandLineOptions, WaitAndWaitForExitAreTwoSwitches)
{
    struct WaitCase {
        const wchar_t* commandLine;
        bool wait;
        bool waitForExit;
    };
    // "/Waiting" and "/WaitFor" set neither flag, so a switch must match a name whole, never a
    // prefix of a longer name or a longer spelling of a shorter one.
    const WaitCase cases[] = {
        {L"prog.exe /Wait", true, false},
        {L"prog.exe -wait:TRUE", true, false},
        {L"prog.exe /Wait:no", false, false},
        {L"prog.exe /Waiting", false, false},
        {L"prog.exe /WaitFor", false, false},
        {L"prog.exe /WaitForExit", false, true},
        {L"prog.exe /Silent /Wait /WaitForExit", true, true},
        {L"prog.exe /WaitForExit /Wait:false", false, true},
    };
    // Each row is parsed by a fresh object, so no row's flags can leak into the next.
    for (const WaitCase& c : cases) {
        const CommandLineOptions options(c.commandLine);
        EXPECT_EQ(c.wait, options.wait) << c.commandLine;
        EXPECT_EQ(c.waitForExit, options.waitForExit) << c.commandLine;
    }
}

// The choice to remove the downloaded game content is a switch like the others, and only that switch:
// a longer or shorter name, or a switch without a prefix, leaves the content kept.
TEST(CommandLineOptions, RemoveGameContentIsASwitchOfItsOwn)
{
    struct ContentCase {
        const wchar_t* commandLine;
        bool removeGameContent;
        bool silent;
    };
    // The fifth row shows that a bare name without a prefix and a "--" prefix are both ignored,
    // while "/Silent" in the same line still counts.
    const ContentCase cases[] = {
        {L"prog.exe", false, false},
        {L"prog.exe /RemoveGameContent", true, false},
        {L"prog.exe -removegamecontent /Silent", true, true},
        {L"prog.exe /RemoveGameContent:TRUE", true, false},
        {L"prog.exe /RemoveGameContent:yes", false, false},
        {L"prog.exe /RemoveGameContent /RemoveGameContent:false", false, false},
        {L"prog.exe /RemoveGameContents /RemoveGame RemoveGameContent --RemoveGameContent", false, false},
        {L"prog.exe /RemoveGameContent:", false, false},
    };
    for (const ContentCase& c : cases) {
        const CommandLineOptions options(c.commandLine);
        EXPECT_EQ(c.removeGameContent, options.removeGameContent) << c.commandLine;
        EXPECT_EQ(c.silent, options.silent) << c.commandLine;
        // No row names Simulate, so it must stay false for every command line here.
        EXPECT_FALSE(options.simulate) << c.commandLine;
    }
}

// The hand-off's own value: the last one given counts, as the copy's list ends with the launcher's.
TEST(CommandLineOptions, LauncherTakesTheLastValueGiven)
{
    // A later empty value replaces an earlier one, leaving the launcher empty.
    EXPECT_EQ(L"", CommandLineOptions(L"prog.exe /Launcher /Launcher:").launcher);
    // Both prefixes and both cases name the same switch; the later "12,34" replaces "1,2" with its
    // comma kept, and "/Handoff" leaves the value untouched.
    EXPECT_EQ(L"12,34", CommandLineOptions(L"prog.exe /Launcher:1,2 -launcher:12,34 /Handoff").launcher);
}

TEST(CommandLineOptions, KeepsEveryArgumentUnchangedAndInOrder)
{
    // Quoted arguments lose their quotes and keep their spaces; words that are not switches, such
    // as "junk", "/Silent:" and "-x", are still kept.
    const CommandLineOptions options(L"\"C:\\Program Files\\T\\TavrelUninstall.exe\" /Silent junk \"a b\" /Silent: -x");
    const std::vector<std::wstring> expected = {L"C:\\Program Files\\T\\TavrelUninstall.exe", L"/Silent", L"junk",
                                                L"a b", L"/Silent:", L"-x"};
    EXPECT_EQ(expected, options.arguments);
}

TEST(CommandLineOptions, EmptyCommandLineGivesNoArgumentsAndDefaults)
{
    // An empty string yields no arguments at all, not even a program name.
    const CommandLineOptions options(L"");
    EXPECT_TRUE(options.arguments.empty());
    EXPECT_FALSE(options.silent || options.handoff || options.simulate || options.waitForExit);
    EXPECT_TRUE(options.locale.empty());
}

TEST(CommandLineOptions, ArgumentZeroIsNeverAnOption)
{
    // "/Silent" sits in position zero, so it is treated as the program name and silent stays
    // false, while "/Simulate" as argument one still counts.
    const CommandLineOptions options(L"/Silent /Simulate");
    EXPECT_FALSE(options.silent);
    EXPECT_TRUE(options.simulate);
    ASSERT_EQ(2u, options.arguments.size());
    EXPECT_EQ(L"/Silent", options.arguments[0]);
}

TEST(CommandLineOptions, DefaultConstructionParsesTheProcessCommandLine)
{
    // Without a string, the object reads this test process's command line; the check below relies
    // on the test program's path containing "unit_tests".
    const CommandLineOptions options;
    ASSERT_FALSE(options.arguments.empty());
    EXPECT_NE(std::wstring::npos, options.arguments[0].find(L"unit_tests"));
}

}  // namespace

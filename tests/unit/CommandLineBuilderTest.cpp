/*
 * Tests buildCommandLine and joinWithSeparator. buildCommandLine is checked against exact strings
 * for quoting and backslash escaping. Its output is also split again with CommandLineToArgvW, the
 * standard Windows splitter, which must give back every argument unchanged. The round trip covers
 * every string of up to four characters over a small alphabet of awkward characters.
 */
#include "utilities/UninstallUtils.h"

#include "base/UniqueHandle.h"

#include <shellapi.h>

#include <gtest/gtest.h>

namespace {

// Splits a command line the standard Windows way.
std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine)
{
    // UniqueLocalMemory frees the array CommandLineToArgvW allocates; if splitting fails, argv is
    // null and the list comes back empty.
    int count = 0;
    UniqueLocalMemory memory(::CommandLineToArgvW(commandLine.c_str(), &count));
    std::vector<std::wstring> arguments;
    const auto* argv = static_cast<wchar_t**>(memory.get());
    for (int i = 0; argv && i < count; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

TEST(BuildCommandLine, QuotesPathsKeepsSwitchesAndEscapesAQuoteAfterABackslash)
{
    // The last argument, a backslash then a quote, becomes three backslashes and a quote inside
    // quotes: the backslash doubled, then one to escape the quote.
    const ArgumentList arguments = {L"C:\\a b\\x.exe", L"/Silent", L"\\\""};
    EXPECT_EQ(L"\"C:\\a b\\x.exe\" /Silent \"\\\\\\\"\"", buildCommandLine(arguments));
}

TEST(BuildCommandLine, DoublesTheTrailingBackslashOfAFolderBeforeTheClosingQuote)
{
    EXPECT_EQ(L"p \"C:\\Games\\Client\\\\\"", buildCommandLine({L"p", L"C:\\Games\\Client\\"}));
}

TEST(BuildCommandLine, QuotesEveryPathEvenWithoutSpaces)
{
    // Arguments holding a backslash are quoted even without blanks, while plain switches stay
    // bare.
    EXPECT_EQ(L"\"C:\\x.exe\" \"a\\b\"", buildCommandLine({L"C:\\x.exe", L"a\\b"}));
}

TEST(BuildCommandLine, WritesEmptyArgumentsAsEmptyQuotesSoTheyAreNotLost)
{
    EXPECT_EQ(L"p \"\" x", buildCommandLine({L"p", L"", L"x"}));
    // An empty list gives an empty string.
    EXPECT_EQ(L"", buildCommandLine({}));
}

TEST(BuildCommandLine, QuotesArgumentsWithTabs)
{
    EXPECT_EQ(L"p \"a\tb\"", buildCommandLine({L"p", L"a\tb"}));
}

struct BuilderCase {
    const wchar_t* argument;
    const wchar_t* written;
};

// A backslash not followed by a quote stays single inside quotes, and non-ASCII letters alone do
// not cause quoting.
const BuilderCase kBuilderCases[] = {
    {L"plain", L"plain"},
    {L"/Locale:de_DE", L"/Locale:de_DE"},
    {L"a b", L"\"a b\""},
    {L"a\"b", L"\"a\\\"b\""},
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},  // two backslashes before a quote: five, then the quote
    {L"a\\b\\", L"\"a\\b\\\\\""},
    {L"a\\\\", L"\"a\\\\\\\\\""},
    {L"\"", L"\"\\\"\""},
    {L"\u00e9t\u00e9", L"\u00e9t\u00e9"},
};

class BuilderTable : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(BuilderTable, WritesTheArgumentAsExpected)
{
    EXPECT_EQ(std::wstring(L"p ") + GetParam().written, buildCommandLine({L"p", GetParam().argument}));
}

// Rows are named by index, since their arguments hold characters a test name cannot.
INSTANTIATE_TEST_SUITE_P(Table, BuilderTable, ::testing::ValuesIn(kBuilderCases),
                         [](const ::testing::TestParamInfo<BuilderCase>& info) { return "Case" + std::to_string(info.index); });

// Every text of up to four characters over an alphabet of the awkward ones: blank, tab, quote,
// backslash, a letter and non-ASCII letters (one of them outside the Basic Multilingual Plane).
std::vector<std::wstring> awkwardArguments()
{
    // Seven letters give 1 + 7 + 49 + 343 + 2401 = 2801 texts, which the size check below relies
    // on.
    const std::vector<std::wstring> alphabet = {L" ", L"\t", L"\"", L"\\", L"a", L"\u00e9", L"\U0001F600"};
    std::vector<std::wstring> texts = {L""};
    std::vector<std::wstring> previous = texts;
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::wstring> next;
        for (const std::wstring& prefix : previous) {
            for (const std::wstring& letter : alphabet)
                next.push_back(prefix + letter);
        }
        texts.insert(texts.end(), next.begin(), next.end());
        // previous holds only the texts of the last length, so each length is built from the one
        // before.
        previous = next;
    }
    return texts;
}

TEST(BuildCommandLine, SplittingGivesBackEveryAwkwardArgumentUnchanged)
{
    const std::vector<std::wstring> texts = awkwardArguments();
    ASSERT_GT(texts.size(), 2000u);
    for (const std::wstring& text : texts) {
        // Between neighbours, so that a quote or backslash that leaks would change them too.
        const ArgumentList arguments = {L"C:\\Program Files\\T\\x.exe", text, L"x\\", text, L"\"\\"};
        // ASSERT stops at the first text that does not come back and prints the line that was
        // built.
        ASSERT_EQ(arguments, splitCommandLine(buildCommandLine(arguments))) << buildCommandLine(arguments);
    }
}

TEST(BuildCommandLine, SplittingGivesBackAListOfManyAwkwardArgumentsAtOnce)
{
    ArgumentList arguments = {L"C:\\x.exe"};
    const std::vector<std::wstring> texts = awkwardArguments();
    // Every seventh text (401 of 2801) after the program path, all in one command line.
    for (std::size_t i = 0; i < texts.size(); i += 7)
        arguments.push_back(texts[i]);
    EXPECT_EQ(arguments, splitCommandLine(buildCommandLine(arguments)));
}

TEST(JoinWithSeparator, PutsTheSeparatorOnlyBetweenItems)
{
    EXPECT_EQ(L"", joinWithSeparator({}, L' '));
    EXPECT_EQ(L"a", joinWithSeparator({L"a"}, L' '));
    EXPECT_EQ(L"C:\\a b\\x.exe /S", joinWithSeparator({L"C:\\a b\\x.exe", L"/S"}, L' '));
    // Three empty items give two separators; empty items are not skipped.
    EXPECT_EQ(L",,", joinWithSeparator({L"", L"", L""}, L','));
}

}  // namespace

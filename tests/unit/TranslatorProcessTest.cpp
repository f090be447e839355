// The process-wide translator started as the program starts it, in a probe process of its own whose
// user locale comes from the environment (Wine takes it from LC_ALL).
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScratchFolder;
using testing_support::binFolder;
using testing_support::logErrorLines;
using testing_support::narrow;
using testing_support::readFileBytes;
using testing_support::runProgram;
using testing_support::splitLines;

struct ProbeRun {
    std::string result;
    std::string log;
};

ProbeRun runProbe(const ScratchFolder& folder, const std::vector<std::wstring>& arguments)
{
    std::vector<std::wstring> all = {folder.path()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto run = runProgram(binFolder() + L"\\translator_probe.exe", all);
    EXPECT_TRUE(run.started && run.finished);
    EXPECT_EQ(0u, run.exitCode);
    return {readFileBytes(folder / L"result.txt"), readFileBytes(folder / L"probe_log.txt")};
}

std::wstring environmentValue(const wchar_t* name)
{
    wchar_t value[64] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 64);
    return length > 0 && length < 64 ? std::wstring(value, length) : std::wstring();
}

// Wine reads the user's locale from LC_ALL of the Unix process, which a Windows parent cannot set for
// its child. So ctest runs this test once per locale with LC_ALL set for the whole test process (which
// the probe inherits) and the expected outcome beside it; run any other way, it is skipped.
TEST(TranslatorUnderUserLocale, LoadsTheTableChosenForTheLocaleOfLcAll)
{
    const std::wstring expectedSystem = environmentValue(L"TAVREL_TEST_SYSTEM_LOCALE");
    const std::wstring expectedLanguage = environmentValue(L"TAVREL_TEST_LANGUAGE");
    if (expectedSystem.empty() || expectedLanguage.empty())
        GTEST_SKIP() << "runs only from the LC_ALL cases of the test list";

    const ScratchFolder systemFolder;
    const ProbeRun system = runProbe(systemFolder, {L"system"});
    EXPECT_EQ("system=" + narrow(expectedSystem), system.result);
    const ScratchFolder initFolder;
    const ProbeRun init = runProbe(initFolder, {L"init"});
    EXPECT_EQ("language=" + narrow(expectedLanguage), splitLines(init.result).at(0));
    // Only a locale without two-letter codes logs, once per lookup of the user's locale.
    const std::wstring expectedError = environmentValue(L"TAVREL_TEST_LOCALE_ERROR");
    const std::vector<std::string> expectedErrors =
        expectedError.empty() ? std::vector<std::string>{} : std::vector<std::string>{narrow(expectedError)};
    EXPECT_EQ(expectedErrors, logErrorLines(system.log));
    EXPECT_EQ(expectedErrors, logErrorLines(init.log));
}

TEST(TranslatorProcess, LocaleOptionWinsOverTheUserLocaleAndIsKeptAsWritten)
{
    const ScratchFolder folder;
    const ProbeRun run = runProbe(folder, {L"init", L"FR_fr"});
    EXPECT_EQ("language=FR_fr", splitLines(run.result).at(0));
    EXPECT_TRUE(logErrorLines(run.log).empty()) << run.log;
}

TEST(TranslatorProcess, MissingTableLogsTwoLinesAndFallsBackToEnglish)
{
    const ScratchFolder folder;
    const ProbeRun run = runProbe(folder, {L"init", L"fr_CA"});
    EXPECT_EQ("language=en_US\r\nDelete=Delete file: ", run.result);
    const std::vector<std::string> expected = {"Failed to get root element of fr_CA language resource",
                                               "Failed to load language resource fr_CA"};
    EXPECT_EQ(expected, logErrorLines(run.log)) << run.log;
}

}  // namespace

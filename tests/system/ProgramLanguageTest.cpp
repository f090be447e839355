// The real program choosing its language at start-up, seen through its log. The runs redirect the
// temporary folder (TMP, TEMP) into a scratch folder, so the log is the test's own. Each run first
// removes any client registration, so it ends after the lookup with exit code 1 and removes nothing.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ClientRegistration;
using testing_support::ScratchFolder;
using testing_support::logErrorLines;
using testing_support::ProgramRun;

// The texts of the run's error lines, in order.
std::vector<std::string> errorLinesOfRun(const std::vector<std::wstring>& arguments)
{
    const ClientRegistration none;
    const ScratchFolder temp;
    const ProgramRun program(temp.path());
    const auto run = program.run(arguments);
    EXPECT_TRUE(run.started && run.finished);
    EXPECT_EQ(1u, run.exitCode);
    return logErrorLines(program.log());
}

TEST(ProgramLanguage, LocaleOptionWithoutTableLogsTwoLinesThenGoesOnInEnglish)
{
    const std::vector<std::string> expected = {"Failed to get root element of fr_CA language resource",
                                               "Failed to load language resource fr_CA",
                                               "Unable to locate client installation."};
    EXPECT_EQ(expected, errorLinesOfRun({L"/Locale:fr_CA"}));
}

TEST(ProgramLanguage, LocaleOptionWithTableInAnyCaseLoadsWithoutComplaint)
{
    const std::vector<std::string> expected = {"Unable to locate client installation."};
    EXPECT_EQ(expected, errorLinesOfRun({L"-locale:DE_de"}));
}

}  // namespace

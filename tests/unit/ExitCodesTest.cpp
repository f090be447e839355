#include "frame/ExitCodes.h"

#include <gtest/gtest.h>

namespace {

// Without Wait the codes stay what they always were; under Wait they are Windows Installer's.
TEST(ExitCodes, EachOutcomeHasItsCodeWithAndWithoutWait)
{
    struct Case {
        RunOutcome outcome;
        int withoutWait;
        int underWait;
    };
    const Case cases[] = {
        {RunOutcome::Cancelled, 0, 1602},
        {RunOutcome::Interrupted, 0, 1603},
        {RunOutcome::NoClient, 1, 1605},
        {RunOutcome::AnotherRunning, 1, 1618},
        {RunOutcome::NotStarted, 1, 1603},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.withoutWait, exitCodeFor(c.outcome, false)) << static_cast<int>(c.outcome);
        EXPECT_EQ(c.underWait, exitCodeFor(c.outcome, true)) << static_cast<int>(c.outcome);
    }
    EXPECT_EQ(0, exitCodeFor(RunOutcome::Finished, false));
    EXPECT_EQ(finishedRemovalExitCode(), exitCodeFor(RunOutcome::Finished, true));
}

}  // namespace

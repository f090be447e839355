#include "utilities/Win32ServiceHelpers.h"

#include <gtest/gtest.h>

namespace {

// A stopping service is polled every tenth of its wait hint, but never more often than every second
// nor less often than every two seconds.
TEST(ServicePollInterval, IsATenthOfTheWaitHintWithinOneToTwoSeconds)
{
    const struct {
        DWORD waitHint;
        DWORD interval;
    } cases[] = {{0, 1000}, {4000, 1000}, {10000, 1000}, {12000, 1200}, {15000, 1500},
                 {20000, 2000}, {30000, 2000}, {0xFFFFFFFFu, 2000}};
    for (const auto& c : cases)
        EXPECT_EQ(c.interval, servicePollInterval(c.waitHint)) << "wait hint " << c.waitHint;
}

}  // namespace

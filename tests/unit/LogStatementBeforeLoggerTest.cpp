#include "TestSupport.h"
#include "logger/LogService_win.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A statement begun before the logger exists is dropped, even if the logger appears before it ends.
// Needs a process in which nothing has logged yet, as every test program run by ctest is.
TEST(LogStatementBeforeLogger, IsDroppedEvenIfTheLoggerAppearsBeforeItEnds)
{
    if (Logger::exists())
        GTEST_SKIP() << "another test of this process made the logger already";
    ScratchFolder folder;
    {
        LOG_ERROR("Test::run") << L"too early";
        Logger::instance().Init(folder / L"Early", false);
    }
    LOG_ERROR("Test::run") << L"in time";
    const std::string text = readFileBytes(folder / L"Early.txt");
    EXPECT_EQ(std::string::npos, text.find("too early"));
    EXPECT_NE(std::string::npos, text.find("in time"));
}

}  // namespace

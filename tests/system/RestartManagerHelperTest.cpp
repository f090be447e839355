// The Restart Manager as this platform provides it: Wine's own library, which reports no holder (the
// holders themselves are tested with a stand-in library). The library lives in the system folder, which
// other tests replace for their time: these run with them, one at a time, never beside them.
#include "removal/RestartManagerHelper.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// The second init call must succeed as well, and the library must then be resident in the process,
// so the binding made on the shared instance stays in place across calls.
TEST(RestartManagerHelper, BindsTheLibraryAndKeepsTheBinding)
{
    RestartManagerHelper& helper = RestartManagerHelper::instance();
    EXPECT_TRUE(helper.init());
    EXPECT_TRUE(helper.init());
    EXPECT_NE(nullptr, helper.getList());
    EXPECT_NE(nullptr, ::GetModuleHandleW(L"rstrtmgr.dll"));
}

TEST(RestartManagerHelper, TextsAreEmptyUntilTheLibraryIsBound)
{
    // A helper built directly, not taken from instance(), is never bound by init here, so both
    // texts come back empty even for values that have a text once the library is bound.
    const RestartManagerHelper unbound;
    EXPECT_EQ(L"", unbound.rebootReasonText(0));
    EXPECT_EQ(L"", unbound.applicationTypeText(1));
}

struct TextCase {
    DWORD value;
    const wchar_t* text;
};

TEST(RestartManagerHelper, NamesEveryRebootReasonAndNoCombination)
{
    // Reboot reasons are single bits: each power of two from 1 to 16 has its own text, while a
    // combination such as 3 (1 and 2 together) or the next bit, 32, gets an empty string.
    const TextCase cases[] = {{0, L"Reboot Not Required"},
                              {1, L"Reboot Required: Permission Denied"},
                              {2, L"Reboot Required: Session Mismatch"},
                              {4, L"Reboot Required: File in use by Critical Process"},
                              {8, L"Reboot Required: File in use by Critical Service"},
                              {16, L"Reboot Required: Detected Self"},
                              {3, L""},
                              {32, L""}};
    RestartManagerHelper& helper = RestartManagerHelper::instance();
    ASSERT_TRUE(helper.init());
    for (const TextCase& c : cases)
        EXPECT_EQ(c.text, helper.rebootReasonText(c.value)) << c.value;
}

TEST(RestartManagerHelper, NamesEveryApplicationType)
{
    // Type 1000 stands apart from the run 0 to 5, and 6, just past that run, has no text.
    const TextCase cases[] = {{0, L"Unknown"}, {1, L"Window (Main)"},    {2, L"Window (Other)"},
                              {3, L"Service"}, {4, L"Windows Explorer"}, {5, L"Console"},
                              {1000, L"Critical"}, {6, L""}};
    RestartManagerHelper& helper = RestartManagerHelper::instance();
    ASSERT_TRUE(helper.init());
    for (const TextCase& c : cases)
        EXPECT_EQ(c.text, helper.applicationTypeText(c.value)) << c.value;
}

TEST(GetFileInUseDetails, FindsNoHolderOfAFileNobodyHolds)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"free.bin", "x"));
    // summary starts as a marker so the test can see that finding no holder leaves it untouched,
    // while rebootText is still filled in.
    std::wstring rebootText, summary = L"unchanged";
    std::vector<InUseProcess> holders;
    ASSERT_TRUE(GetFileInUseDetails(scratch / L"free.bin", rebootText, summary, holders));
    EXPECT_TRUE(holders.empty());
    EXPECT_EQ(L"unchanged", summary);
    EXPECT_EQ(L"Reboot Not Required", rebootText);
}

TEST(RestartManagerSession, StartsAndRegistersAPathLongerThanMaxPath)
{
    RestartManagerSession session;
    ASSERT_TRUE(session.valid());
    // The path is 1003 characters, far past MAX_PATH, yet registering it must succeed and the list
    // must still be readable afterwards.
    EXPECT_TRUE(session.registerFile(L"C:\\" + std::wstring(1000, L'x')));
    std::vector<InUseProcess> holders;
    EXPECT_TRUE(session.getList(holders));
}

TEST(GetProcessImagePath, GivesTheRunningProgramsPath)
{
    // The library is bound first; then the path read for this process must match its own module
    // file name.
    ASSERT_TRUE(RestartManagerHelper::instance().init());
    const std::wstring path = getProcessImagePath(::GetCurrentProcess());
    wchar_t own[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, own, MAX_PATH + 1);
    // lstrcmpiW ignores letter case, so paths that differ only in case still match; on a mismatch
    // the path read is printed narrowed.
    EXPECT_EQ(0, ::lstrcmpiW(own, path.c_str())) << narrow(path);
}

}  // namespace

// The real program's dialog with a registered client, walked by a user: always handed off already
// and simulating, so that no run here removes anything.
#include "DialogExpectations.h"
#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testing_support;

namespace {

// Each test gets fresh scratch folders and its own client registration; members are built in
// declaration order, so `temp_` exists before `program_` takes its path, and `registration_` is
// removed first on teardown.
class ProgramDialog : public ::testing::Test {
protected:
    ProgramDialog()
    {
        // The executable file is written before the registration is made, so the registered path
        // names a file that exists.
        writeFileBytes(client_ / L"Tavrel.exe", "MZ");
        registration_ = std::make_unique<ClientRegistration>(client_ / L"Tavrel.exe");
    }

    std::unique_ptr<ChildProcess> start(const std::vector<std::wstring>& extra)
    {
        std::vector<std::wstring> arguments = {L"/Handoff", L"/Simulate", L"/Locale:en_US"};
        // Extra options go after the fixed three, so `start({L"/Silent"})` passes `/Handoff
        // /Simulate /Locale:en_US /Silent`.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(programPath(), arguments, program_.environment());
    }

    bool logEndsFinished() const
    {
        const std::string log = program_.log();
        // "Finished.\r\n" is 11 characters, and the strict `>` means a log holding only that line
        // does not count.
        return log.size() > 11 && log.compare(log.size() - 11, 11, "Finished.\r\n") == 0;
    }

    WineDrawnFrames frames_;
    ScratchFolder temp_;
    ScratchFolder client_;
    // Declared after `temp_` because its initializer reads `temp_.path()`.
    ProgramRun program_{temp_.path()};
    std::unique_ptr<ClientRegistration> registration_;
};

TEST_F(ProgramDialog, WalksConfirmProgressFinishedWithTheMouseAndEndsWithZero)
{
    const auto child = start({});
    ASSERT_TRUE(child->started());
    const HWND dialog = waitForDialog(::GetProcessId(child->handle()));
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(L"Uninstalling from: " + client_.path(), readControl(dialog, IDC_FOLDER_TEXT).text);
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"program_confirm.bmp"));

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"program_finished.bmp"));
    EXPECT_TRUE(readControl(dialog, IDC_SIDE_BANNER).visible);
    EXPECT_FALSE(readControl(dialog, IDCANCEL).enabled);

    ASSERT_TRUE(clickControl(dialog, IDOK));
    // Bounded at 20000 ms, so a child that never exits fails the test instead of hanging it.
    ASSERT_TRUE(child->wait(20000));
    EXPECT_EQ(0u, child->exitCode());
    EXPECT_TRUE(logEndsFinished()) << program_.log();
}

// Each way of leaving the confirmation page ends the run at once, with exit code 0.
TEST_F(ProgramDialog, CancelEscapeAndCloseBoxEndTheRunWithZero)
{
    enum class Way { CancelButton, EscapeKey, CloseBox };
    for (const Way way : {Way::CancelButton, Way::EscapeKey, Way::CloseBox}) {
        // Traces the enum's value, 0 to 2, so a failure names the way that was tried.
        SCOPED_TRACE(static_cast<int>(way));
        const auto child = start({});
        ASSERT_TRUE(child->started());
        const HWND dialog = waitForDialog(::GetProcessId(child->handle()));
        ASSERT_NE(nullptr, dialog);
        if (way == Way::CancelButton)
            ASSERT_TRUE(clickControl(dialog, IDCANCEL));
        else if (way == Way::EscapeKey)
            ASSERT_TRUE(pressKey(dialog, VK_ESCAPE));
        else
            ASSERT_TRUE(::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0));
        ASSERT_TRUE(child->wait(20000));
        EXPECT_EQ(0u, child->exitCode());
        EXPECT_TRUE(logEndsFinished()) << program_.log();
    }
}

TEST_F(ProgramDialog, SilentShowsNoWindowAndEndsByItself)
{
    const auto child = start({L"/Silent"});
    ASSERT_TRUE(child->started());
    const DWORD processId = ::GetProcessId(child->handle());
    // Watched until it ends by itself (bounded: the child is ended with the test otherwise).
    bool windowSeen = false;
    const bool ended = waitUntil(
        [&] {
            // Latched: a window shown between two polls and closed again still counts.
            windowSeen = windowSeen || !visibleWindowsOf(processId).empty();
            // `wait(0)` only polls, so each pass also checks for windows; `waitUntil` gives up
            // after 30000 ms.
            return child->wait(0);
        },
        30000);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(0u, child->exitCode());
    EXPECT_TRUE(logEndsFinished()) << program_.log();
}

}  // namespace

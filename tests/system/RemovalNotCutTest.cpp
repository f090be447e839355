// The real program's dialog on a sample client, whose removal is held busy by files other programs
// hold open (each is tried for seconds before it is left in place): the user clicks Uninstall and, at
// once, Cancel, Esc or Alt+F4 (the close box's command). A removal cut in half would leave a client no
// later run can finish; the run either removes nothing or everything, ends its log with "Finished."
// and ends.
#include "DialogExpectations.h"
#include "FileScenario.h"
#include "MachineState.h"
#include "RestartManagerDouble.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testing_support;

namespace {

enum class Way { CancelButton, EscapeKey, AltF4 };

class RemovalNotCut : public Scenario, public ::testing::WithParamInterface<Way> {
protected:
    ScratchFolder markers_;
    PendingRenamesCleanup cleanup_{sandbox_.path()};
};

TEST_P(RemovalNotCut, UninstallThenCancelAtOnceRemovesNothingOrEverything)
{
    const std::set<std::wstring> before = installBesideNeighbours();
    const std::set<std::wstring> installed = client_.inventory();
    // Two held files keep the worker busy for well over the 5 s a stop used to wait.
    const std::set<std::wstring> held = {client_.installFolder() + L"\\data\\world.pak",
                                         client_.installFolder() + L"\\data\\maps\\north.map"};
    std::vector<std::unique_ptr<FileHolderProcess>> holders;
    for (const std::wstring& file : held) {
        holders.push_back(std::make_unique<FileHolderProcess>(markers_, file, 120000));
        ASSERT_TRUE(holders.back()->holding()) << narrow(file);
    }

    ChildProcess program(programPath(), {L"/Handoff", L"/Locale:en_US"}, program_.environment());
    ASSERT_TRUE(program.started());
    const HWND dialog = waitForDialog(::GetProcessId(program.handle()));
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(clickControl(dialog, IDOK));
    switch (GetParam()) {
    case Way::CancelButton:
        ASSERT_TRUE(clickControl(dialog, IDCANCEL));
        break;
    case Way::EscapeKey:
        ASSERT_TRUE(pressKey(dialog, VK_ESCAPE));
        break;
    case Way::AltF4:
        // Through the input queue as the click, so after it (a posted close would overtake the click).
        ASSERT_TRUE(pressAltKey(dialog, VK_F4));
        break;
    }

    // The run ends by itself, or shows its finished page, whose Finish ends it.
    const bool settled = waitUntil(
        [&] { return program.wait(0) || (::IsWindow(dialog) && shownPage(dialog, L"en_US") == 1004); }, 120000);
    ASSERT_TRUE(settled) << "the run hangs";
    if (!program.wait(0)) {
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(program.wait(30000)) << "the run hangs after Finish";
    }
    EXPECT_EQ(0u, program.exitCode());
    readLog();
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ("Event\tFinished.", lines_.back()) << logText();
    EXPECT_FALSE(logged("Warning\tTerminating the worker thread")) << logText();

    const std::set<std::wstring> after = client_.inventory();
    const std::set<std::wstring> removed = client_.afterRemoval(before, client_.linesOf(held));
    EXPECT_TRUE(after == installed || after == removed)
        << "half a removal; against everything removed:\n" << narrow(inventoryDifference(removed, after));
}

std::string wayName(const ::testing::TestParamInfo<Way>& info)
{
    switch (info.param) {
    case Way::CancelButton:
        return "CancelButton";
    case Way::EscapeKey:
        return "EscapeKey";
    default:
        return "AltF4";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RemovalNotCut, ::testing::Values(Way::CancelButton, Way::EscapeKey, Way::AltF4),
                         wayName);

}  // namespace

// The downloaded game content, which the removal keeps for a later installation unless the player (or
// the RemoveGameContent option) chooses to remove it too. The real program runs on a fresh sample
// client in each case, as the hand-off's copy would: silent with the option, and with its dialog,
// walked as a user walks it.
#include "DialogExpectations.h"
#include "FileScenario.h"
#include "SampleClient.h"
#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

class GameContent : public Scenario {
protected:
    RunResult runWith(const std::vector<std::wstring>& extra)
    {
        std::vector<std::wstring> arguments = {L"/Silent", L"/Handoff"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult result = runProgram(programPath(), arguments, program_.environment(), 120000);
        readLog();
        return result;
    }

    // The folder the content is in, and the sizes of the files the removal keeps by default.
    static std::wstring contentFolder() { return shell(CSIDL_COMMON_APPDATA) + L"\\Tavrel"; }
    unsigned long long keptBytes() const
    {
        unsigned long long bytes = 0;
        for (const std::wstring& kept : client_.keptByDesign())
            bytes += readFileBytes(kept).size();
        return bytes;
    }

    // The number in the logged line that begins with the text, up to " bytes"; -1 when none is logged.
    long long loggedBytes(const std::string& start) const
    {
        for (const std::string& line : lines_) {
            if (line.compare(0, start.size(), start) == 0)
                return std::stoll(line.substr(start.size()));
        }
        return -1;
    }

    std::unique_ptr<ChildProcess> startDialog(const std::wstring& locale, const std::vector<std::wstring>& extra = {})
    {
        std::vector<std::wstring> arguments = {L"/Handoff", L"/Locale:" + locale};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(programPath(), arguments, program_.environment());
    }

    // The files the removal keeps by default, as they were written.
    std::map<std::wstring, std::string> keptContent() const
    {
        std::map<std::wstring, std::string> files;
        for (const std::wstring& kept : client_.keptByDesign())
            files[kept] = readFileBytes(kept);
        return files;
    }
};

// Deployment tools ask with the option: every file of the content goes, with the cache's checksums,
// and the inventory is what it was before the client came; the log tells both figures. Without the
// option the same client keeps its content byte for byte.
TEST_F(GameContent, TheOptionRemovesTheContentAndWithoutItTheContentStays)
{
    const std::set<std::wstring> before = installBesideNeighbours();
    const unsigned long long content = keptBytes();
    ASSERT_GT(content, 0u);

    const RunResult result = runWith({L"/RemoveGameContent"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::set<std::wstring> after = client_.inventory();
    EXPECT_TRUE(after == before) << narrow(inventoryDifference(before, after));
    const std::string removedLine = "Event\tDownloaded game content removed: " + std::to_string(content) +
                                    " bytes from " + narrow(contentFolder());
    EXPECT_TRUE(logged(removedLine)) << logText();
    EXPECT_EQ(std::string::npos, logText().find("kept for a later installation")) << logText();
    const long long removed = loggedBytes("Event\tFiles removed: ");
    EXPECT_GT(removed, static_cast<long long>(content)) << "the client's other files count too: " << logText();
    EXPECT_EQ(std::string::npos, logText().find("Left in place")) << logText();

    client_.install();
    const std::map<std::wstring, std::string> kept = keptContent();
    const RunResult keeping = runWith({});
    ASSERT_TRUE(keeping.finished);
    EXPECT_EQ(kept, keptContent()) << "kept byte for byte";
    expectOnlyTheFootprintChanged(before);
    EXPECT_EQ(std::string::npos, logText().find("Downloaded game content removed")) << logText();
    EXPECT_EQ(removed - static_cast<long long>(content), loggedBytes("Event\tFiles removed: ")) << logText();
}

// Simulated, the option changes nothing on disk and names the content it would remove, with its size.
TEST_F(GameContent, SimulateWithTheOptionNamesTheContentAndChangesNothing)
{
    client_.install();
    const std::set<std::wstring> installed = client_.inventory();
    const RunResult result = runWith({L"/Simulate", L"/RemoveGameContent"});
    ASSERT_TRUE(result.finished);
    const std::set<std::wstring> after = client_.inventory();
    EXPECT_TRUE(after == installed) << narrow(inventoryDifference(installed, after));
    EXPECT_TRUE(logged("Event\tDownloaded game content to be removed: " + std::to_string(keptBytes()) + " bytes in " +
                       narrow(contentFolder())))
        << logText();
    // The cache's checksums, which a run without the option passes over, are named among its files.
    EXPECT_TRUE(logged("Event\tDelete file: " + narrow(client_.cacheFolder()) + "\\a.file_crcs")) << logText();
    EXPECT_EQ(-1, loggedBytes("Event\tFiles removed: ")) << "a simulated run removes nothing";
}

// A link inside the content leads out of it: with the option, the link goes and what it leads to stays.
TEST_F(GameContent, ALinkInTheContentLeadingOutsideLeavesItsTargetUntouched)
{
    client_.install();
    const std::wstring outside = sandbox_ / L"Outside Content";
    ASSERT_TRUE(writeFile(outside + L"\\other.dat"));
    ASSERT_TRUE(writeFile(outside + L"\\deep\\more.map.crc"));
    const std::wstring linkFolder = contentFolder() + L"\\LocalContent";
    const std::wstring link = linkFolder + L"\\Elsewhere";
    // Removed at the end whatever the run did, a link left dangling included.
    const MadeLink made(link, relativeTarget(linkFolder, outside));
    ASSERT_TRUE(made.made());

    const RunResult result = runWith({L"/RemoveGameContent"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ("client file", readFileBytes(outside + L"\\other.dat"));
    EXPECT_EQ("client file", readFileBytes(outside + L"\\deep\\more.map.crc"));
    for (const std::wstring& kept : client_.keptByDesign())
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(kept.c_str())) << narrow(kept);
}

class GameContentDialog : public GameContent, public ::testing::WithParamInterface<const wchar_t*> {
protected:
    WineDrawnFrames frames_;
};

// The box offers the content with the size measured on the worker and its folder. Ticked, every file
// of it goes and the finished page gives the bytes removed and the content's size, as the log does;
// left unticked, the content stays byte for byte and the page tells where.
TEST_P(GameContentDialog, TheBoxOffersTheMeasuredContentAndDecidesItsFate)
{
    const std::wstring locale = GetParam();
    const WineFontLinks fonts(locale);
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "ticked" : "left unticked");
        client_.install();
        const unsigned long long content = keptBytes();
        const std::map<std::wstring, std::string> kept = keptContent();
        const auto child = startDialog(locale);
        ASSERT_TRUE(child->started());
        const HWND dialog = waitForDialog(::GetProcessId(child->handle()));
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_REMOVE_CONTENT).enabled; }));
        const std::wstring offered = withToken(withToken(textIn(locale, L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT"),
                                                         L"{size}", systemByteSize(content)),
                                               L"{folder}", contentFolder());
        EXPECT_EQ(offered, readControl(dialog, IDC_REMOVE_CONTENT).text);
        EXPECT_EQ(BST_UNCHECKED, ::SendDlgItemMessageW(dialog, IDC_REMOVE_CONTENT, BM_GETCHECK, 0, 0));
        if (tick) {
            settle(dialog);
            EXPECT_TRUE(saveScreenshot(dialog, L"program_confirm_content_" + std::wstring(locale) + L".bmp"));
            ASSERT_TRUE(clickControl(dialog, IDC_REMOVE_CONTENT));
            ASSERT_TRUE(waitUntil([&] {
                return ::SendDlgItemMessageW(dialog, IDC_REMOVE_CONTENT, BM_GETCHECK, 0, 0) == BST_CHECKED;
            }));
        }
        // A click lost on a busy machine is made again while the page still offers its button.
        ULONGLONG clicked = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                const ULONGLONG now = ::GetTickCount64();
                if (shownPage(dialog, locale) == 1001 && now - clicked > 3000 && clickControl(dialog, IDOK))
                    clicked = now;
                return shownPage(dialog, locale) == 1004;
            },
            120000))
            << program_.log();
        settle(dialog);
        if (tick) {
            EXPECT_TRUE(saveScreenshot(dialog, L"program_finished_content_" + std::wstring(locale) + L".bmp"));
        }
        const std::wstring page = readControl(dialog, IDC_HEADER_SUBTITLE).text;
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(child->wait(30000));
        readLog();

        const long long removed = loggedBytes("Event\tFiles removed: ");
        ASSERT_GT(removed, 0) << logText();
        const std::wstring removedText =
            withToken(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_REMOVED_SIZE"), L"{size}", systemByteSize(removed));
        EXPECT_NE(std::wstring::npos, page.find(removedText)) << narrowForMessage(page);
        const std::wstring contentText = withToken(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_CONTENT_REMOVED"),
                                                   L"{size}", systemByteSize(content));
        if (tick) {
            EXPECT_NE(std::wstring::npos, page.find(contentText)) << narrowForMessage(page);
            EXPECT_EQ(static_cast<long long>(content), loggedBytes("Event\tDownloaded game content removed: "));
            for (const auto& file : kept)
                EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file.first.c_str())) << narrow(file.first);
        } else {
            EXPECT_EQ(std::wstring::npos, page.find(contentText)) << narrowForMessage(page);
            EXPECT_NE(std::wstring::npos, page.find(contentFolder())) << "the kept content's folder is told";
            EXPECT_EQ(kept, keptContent()) << "kept byte for byte";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, GameContentDialog, ::testing::Values(L"en_US", L"zh_CN"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             return narrowForMessage(info.param);
                         });

// Cancel while the content is still being measured ends the run at once: the real engine and user
// interface (in engine_harness, whose measuring takes a minute unless a call for the worker comes), the
// dialog walked as a user walks it. The measuring gives way to the stop, so the worker ends by itself
// and is never ended by force, and it tells no size.
TEST(GameContentMeasuring, CancelWhileMeasuringEndsTheRunAtOnce)
{
    WineDrawnFrames frames;
    ScratchFolder temp;
    const ProgramRun harness(temp.path(), binFolder() + L"\\engine_harness.exe");
    ChildProcess child(binFolder() + L"\\engine_harness.exe", {temp / L"trace.txt", L"/Locale:en_US", L"--slow-measuring"},
                       harness.environment());
    ASSERT_TRUE(child.started());
    const HWND dialog = waitForDialog(::GetProcessId(child.handle()));
    ASSERT_NE(nullptr, dialog);
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"confirm_content_measuring.bmp"));
    const ControlState box = readControl(dialog, IDC_REMOVE_CONTENT);
    EXPECT_TRUE(box.visible);
    EXPECT_FALSE(box.enabled) << "still measuring";
    // The harness loads no language table: each text is its key.
    EXPECT_EQ(L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT_MEASURING", box.text);
    EXPECT_TRUE(readControl(dialog, IDCANCEL).enabled);
    ASSERT_TRUE(clickControl(dialog, IDCANCEL));
    // Far less than the minute the measuring would take; a forced end would come after 5 s.
    ASSERT_TRUE(child.wait(30000)) << "the run hangs";
    EXPECT_EQ(0u, child.exitCode());
    const std::vector<std::string> trace = splitLines(readFileBytes(temp / L"trace.txt"));
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "stopped main"));
    const std::string log = harness.log();
    EXPECT_EQ(std::string::npos, log.find("Terminating the worker thread")) << log;
    EXPECT_EQ(std::string::npos, log.find("Downloaded game content measured")) << log;
}

}  // namespace

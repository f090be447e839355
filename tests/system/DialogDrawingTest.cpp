// What the dialog draws, read back from the screen in ui_harness: data shown literally, the warning
// moved below a long install folder, the warning red and the titles bold.
#include "ControlPixels.h"
#include "DialogExpectations.h"
#include "UiHarnessRun.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace testing_support;

namespace {

// An install folder of 200 characters with an ampersand, which a static control with prefixes would
// turn into an underline under the next character.
std::wstring longFolderWithAmpersand()
{
    std::wstring folder = L"D:\\Games & Apps\\KV Games Library";
    for (int i = 1; folder.size() < 200; ++i)
        folder += L"\\Tavrel client files, part " + std::to_wstring(i);
    folder.resize(200);
    return folder;
}

// The control is drawn exactly as with SS_NOPREFIX, and visibly unlike the same text with prefixes:
// the ampersand shows as itself, nothing is underlined. Restores the control's style.
void expectDrawnLiterally(HWND dialog, int id, const std::wstring& artifact)
{
    const LONG style = readControl(dialog, id).style;
    EXPECT_TRUE(style & SS_NOPREFIX) << "control " << id;
    const ControlPixels shown = readControlPixels(dialog, id);
    setControlStyle(dialog, id, style | SS_NOPREFIX);
    repaintDialog(dialog);
    const ControlPixels literal = readControlPixels(dialog, id);
    setControlStyle(dialog, id, style & ~SS_NOPREFIX);
    repaintDialog(dialog);
    const ControlPixels withPrefix = readControlPixels(dialog, id);
    setControlStyle(dialog, id, style);
    repaintDialog(dialog);
    savePixels(shown, artifact + L".bmp");
    savePixels(withPrefix, artifact + L"_with_prefix.bmp");
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(literal, withPrefix) << "control " << id << ": the ampersand makes no visible difference";
    EXPECT_TRUE(shown == literal) << "control " << id << " is not drawn literally";
}

// The control's strokes are as heavy as its text drawn in a bold font, and clearly heavier than in a
// regular one: references drawn here, in the dialog's font at the size given (points), in both weights.
void expectDrawnBold(HWND dialog, int id, int points, const std::wstring& artifact)
{
    const ControlState state = readControl(dialog, id);
    const ControlPixels shown = readControlPixels(dialog, id);
    ASSERT_FALSE(shown.empty()) << "control " << id;
    savePixels(shown, artifact + L".bmp");
    LOGFONTW font = dialogFont(FW_NORMAL);
    font.lfHeight = font.lfHeight * points / 8;
    const ControlPixels regular = drawText(state.text, font, state.width(), state.height(), RGB(0, 0, 0),
                                           RGB(255, 255, 255));
    font.lfWeight = FW_BOLD;
    const ControlPixels bold = drawText(state.text, font, state.width(), state.height(), RGB(0, 0, 0),
                                        RGB(255, 255, 255));
    savePixels(regular, artifact + L"_regular_reference.bmp");
    std::printf("control %d: strokes %.2f, references regular %.2f bold %.2f\n", id, shown.strokeWidth(),
                regular.strokeWidth(), bold.strokeWidth());
    ASSERT_GT(bold.strokeWidth(), regular.strokeWidth() * 1.3) << "the references tell the weights apart";
    EXPECT_GT(shown.strokeWidth(), (regular.strokeWidth() + bold.strokeWidth()) / 2)
        << "control " << id << " is not drawn bold";
}

bool isRed(COLORREF color)
{
    return GetRValue(color) >= 192 && GetGValue(color) <= 64 && GetBValue(color) <= 64;
}

bool isDark(COLORREF color)
{
    return GetRValue(color) < 128 && GetGValue(color) < 128 && GetBValue(color) < 128;
}

class LongFolder : public ::testing::TestWithParam<DWORD> {
protected:
    WineDrawnFrames frames_;
    WineScreenDpi dpi_{GetParam()};
};

TEST_P(LongFolder, WrapsAboveTheWarningAndShowsItsAmpersandLiterally)
{
    const std::wstring folder = longFolderWithAmpersand();
    ASSERT_EQ(200u, folder.size());
    UiHarnessRun run({L"/Locale:en_US", L"/Folder:" + folder, L"/Hold"});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    settle(dialog);
    const std::wstring name = L"long_folder_" + std::to_wstring(GetParam()) + L"dpi";
    EXPECT_TRUE(saveScreenshot(dialog, name + L"_confirm.bmp"));

    const ControlState text = readControl(dialog, IDC_FOLDER_TEXT);
    EXPECT_EQ(L"Uninstalling from: " + folder, text.text);
    // A fitted static is its text's height plus 2 pixels (at 96 DPI); the one-line subtitle gives a line.
    const int slack = static_cast<int>(GetParam()) * 2 / 96;
    const int oneLine = readControl(dialog, IDC_HEADER_SUBTITLE).height();
    EXPECT_GE(text.height() - slack, 3 * (oneLine - slack)) << "the folder wraps to three lines or more";
    expectInsideClient(dialog, IDC_FOLDER_TEXT, static_cast<int>(GetParam()) * 8 / 96);
    expectInsideClient(dialog, IDC_WARNING_TEXT, static_cast<int>(GetParam()) * 8 / 96);
    const ControlState warning = readControl(dialog, IDC_WARNING_TEXT);
    EXPECT_GE(warning.rect.top - text.rect.bottom, oneLine) << "the warning starts a line or more below the folder";
    expectAbove(dialog, IDC_WARNING_TEXT, IDC_SEPARATOR);
    for (const int id : {IDC_MAIN_TEXT, IDC_WARNING_TEXT})
        EXPECT_TRUE(readControl(dialog, id).style & SS_NOPREFIX) << "control " << id;
    expectDrawnLiterally(dialog, IDC_FOLDER_TEXT, name + L"_folder_text");

    // The progress line shows a path of the folder, ampersand included.
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1003; })) << "waited for the progress page";
    ASSERT_TRUE(run.command(kCommandProgress, 1, 50));
    const std::wstring line = textIn(L"en_US", L"Delete") + L" " + progressItem(folder, 1);
    ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_MAIN_TEXT).text == line; }))
        << "waited for the progress line";
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, name + L"_progress.bmp"));
    expectDrawnLiterally(dialog, IDC_MAIN_TEXT, name + L"_progress_line");

    ASSERT_TRUE(run.command(kCommandFinish));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; })) << "waited for the finished page";
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
}

INSTANTIATE_TEST_SUITE_P(Dpi, LongFolder, ::testing::Values(96u, 144u),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return "At" + std::to_string(info.param);
                         });

TEST(DialogDrawing, WarningIsRedAndTitlesAreBold)
{
    WineDrawnFrames frames;
    UiHarnessRun run({L"/Locale:en_US", L"/Hold"});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    settle(dialog);

    const ControlPixels warning = readControlPixels(dialog, IDC_WARNING_TEXT);
    savePixels(warning, L"pixels_warning.bmp");
    EXPECT_GT(warning.count(isRed), 100) << "the warning is drawn red";
    EXPECT_EQ(0, warning.count(isDark)) << "no part of the warning is drawn black";

    expectDrawnBold(dialog, IDC_HEADER_TITLE, 8, L"pixels_title");
    expectDrawnBold(dialog, IDC_WARNING_TEXT, 8, L"pixels_warning_weight");

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1003; })) << "waited for the progress page";
    ASSERT_TRUE(run.command(kCommandFinish));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; })) << "waited for the finished page";
    settle(dialog);
    // The large title: the dialog's font half as large again (12 points).
    expectDrawnBold(dialog, IDC_HEADER_TITLE, 12, L"pixels_finished_title");

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
}

}  // namespace

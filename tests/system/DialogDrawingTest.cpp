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

// The control's pixels drawn in another font of the dialog (the font's handle, in the dialog's
// process), then its own font is given back.
ControlPixels pixelsInFont(HWND dialog, int id, LPARAM font)
{
    const HWND control = ::GetDlgItem(dialog, id);
    const LRESULT own = ::SendMessageW(control, WM_GETFONT, 0, 0);
    ::SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    repaintDialog(dialog);
    const ControlPixels pixels = readControlPixels(dialog, id);
    ::SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(own), FALSE);
    repaintDialog(dialog);
    return pixels;
}

// The dialog's regular font: the subtitle's, which the pages never change.
LPARAM regularFont(HWND dialog)
{
    return static_cast<LPARAM>(::SendDlgItemMessageW(dialog, IDC_HEADER_SUBTITLE, WM_GETFONT, 0, 0));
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
    const int oneLine = readControl(dialog, IDC_HEADER_SUBTITLE).height();
    EXPECT_GE(text.height(), 3 * oneLine - 4) << "the folder wraps to three lines or more";
    expectInsideClient(dialog, IDC_FOLDER_TEXT, GetParam() * 8 / 96);
    expectInsideClient(dialog, IDC_WARNING_TEXT, GetParam() * 8 / 96);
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

    const LPARAM regular = regularFont(dialog);
    for (const int id : {IDC_HEADER_TITLE, IDC_WARNING_TEXT}) {
        const ControlPixels bold = readControlPixels(dialog, id);
        const ControlPixels thin = pixelsInFont(dialog, id, regular);
        std::printf("control %d: ink %lld against %lld regular, strokes %.2f against %.2f\n", id, bold.ink(),
                    thin.ink(), bold.strokeWidth(), thin.strokeWidth());
        EXPECT_GT(bold.ink(), thin.ink() * 5 / 4) << "control " << id << " is not drawn bold";
        EXPECT_GT(bold.strokeWidth(), thin.strokeWidth() * 1.4) << "control " << id << " is not drawn bold";
    }
    const ControlPixels regularTitle = pixelsInFont(dialog, IDC_HEADER_TITLE, regular);

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1003; })) << "waited for the progress page";
    ASSERT_TRUE(run.command(kCommandFinish));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; })) << "waited for the finished page";
    settle(dialog);
    const ControlPixels title = readControlPixels(dialog, IDC_HEADER_TITLE);
    savePixels(title, L"pixels_finished_title.bmp");
    std::printf("finished title: strokes %.2f against %.2f regular\n", title.strokeWidth(),
                regularTitle.strokeWidth());
    EXPECT_GT(title.strokeWidth(), regularTitle.strokeWidth() * 1.4) << "the finished page's title is not bold";

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
}

}  // namespace

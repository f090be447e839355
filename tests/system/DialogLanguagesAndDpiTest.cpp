// Every language's pages fit the dialog, and the same layout on a 144 DPI screen, in ui_harness.
#include "DialogExpectations.h"
#include "UiHarnessRun.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

const std::wstring kFolder = L"C:\\Program Files (x86)\\Tavrel";

// Every paragraph the finished page can show at once, with places as long as people's usually are.
FinishedPageFacts everyFact()
{
    FinishedPageFacts facts;
    facts.restartItems = 1;
    facts.leftItems = 1;
    facts.filesIn = L"D:\\Spiele und Programme\\Brannoc Studios\\Tavrel Client\\Installation";
    facts.keptBytes = 123456789012ull;
    facts.keptIn = L"C:\\Program Files (x86)\\Brannoc Studios\\Tavrel\\Games\\Downloaded Content";
    facts.cacheLeft = L"C:\\Users\\Administrator\\AppData\\Local\\Brannoc Studios\\KV Core\\cache";
    facts.log = L"C:\\Users\\Administrator\\AppData\\Local\\Temp\\Tavrel\\TavrelUninstall_Log";
    facts.removedBytes = 1234567890123ull;
    // The confirmation page offers the content with its size and a folder as long as people's are.
    facts.contentBytes = 123456789012ull;
    facts.contentIn = L"D:\\Spiele und Programme\\Gemeinsame Anwendungsdaten\\Brannoc Studios\\Tavrel";
    return facts;
}

// The header texts wrap as they were measured, so no translation is cut off at their right edge.
void expectWrapping(HWND dialog, int id)
{
    EXPECT_EQ(SS_LEFT, readControl(dialog, id).style & SS_TYPEMASK) << "control " << id;
}

// Walks the harness from the confirmation page to the progress page and on to the finished page.
bool walkToFinishedPage(UiHarnessRun& run, const std::wstring& locale)
{
    const HWND dialog = run.dialog();
    return clickControl(dialog, IDOK) && waitUntil([&] { return shownPage(dialog, locale) == 1003; }) &&
           run.command(kCommandFinish) && waitUntil([&] { return shownPage(dialog, locale) == 1004; });
}

class DialogInEveryLanguage : public ::testing::TestWithParam<const wchar_t*> {
protected:
    WineDrawnFrames frames_;
    WineFontLinks fonts_{GetParam()};
};

// The finished page with its longest text: every paragraph it can show below its own text at once.
TEST_P(DialogInEveryLanguage, ConfirmationAndFinishedPagesFit)
{
    const std::wstring locale = GetParam();
    ScratchFolder logs;
    FinishedPageFacts facts = everyFact();
    facts.log = logs / L"Tavrel\\TavrelUninstall_Log";
    std::vector<std::wstring> arguments = facts.harnessArguments();
    arguments.insert(arguments.end(), {L"/Locale:" + locale, L"/Folder:" + kFolder, L"/Hold"});
    UiHarnessRun run(arguments);
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_REMOVE_CONTENT).enabled; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"language_" + locale + L"_confirm.bmp"));

    EXPECT_EQ(textIn(locale, L"UninstallCaption"), windowText(dialog));
    EXPECT_EQ(textIn(locale, L"KVDM_MENU_UNINSTALL"), readControl(dialog, IDC_HEADER_TITLE).text);
    EXPECT_EQ(textIn(locale, L"KVDM_UNINSTALL_WARNING_BODY"), readControl(dialog, IDC_WARNING_TEXT).text);
    for (const int id : {IDC_HEADER_TITLE, IDC_HEADER_SUBTITLE, IDC_MAIN_TEXT, IDC_FOLDER_TEXT, IDC_WARNING_TEXT})
        expectInsideClient(dialog, id, 8);
    expectWrapping(dialog, IDC_HEADER_TITLE);
    expectWrapping(dialog, IDC_HEADER_SUBTITLE);
    expectAbove(dialog, IDC_HEADER_TITLE, IDC_HEADER_SUBTITLE);
    EXPECT_LE(readControl(dialog, IDC_HEADER_SUBTITLE).rect.bottom, readControl(dialog, IDC_HEADER_BAND).rect.bottom);
    expectAbove(dialog, IDC_MAIN_TEXT, IDC_FOLDER_TEXT);
    expectAbove(dialog, IDC_FOLDER_TEXT, IDC_WARNING_TEXT);
    expectAbove(dialog, IDC_WARNING_TEXT, IDC_SEPARATOR);
    // The content box with its size and folder, under the warning, above the page's foot.
    EXPECT_NE(std::wstring::npos, readControl(dialog, IDC_REMOVE_CONTENT).text.find(facts.contentIn));
    expectInsideClient(dialog, IDC_REMOVE_CONTENT, 8);
    expectAbove(dialog, IDC_WARNING_TEXT, IDC_REMOVE_CONTENT);
    expectAbove(dialog, IDC_REMOVE_CONTENT, IDC_VERSION_LABEL);

    ASSERT_TRUE(walkToFinishedPage(run, locale));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"language_" + locale + L"_finished_restart.bmp"));
    EXPECT_EQ(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_TITLE"), readControl(dialog, IDC_HEADER_TITLE).text);
    EXPECT_EQ(finishedPageText(locale, facts), readControl(dialog, IDC_HEADER_SUBTITLE).text);
    expectInsideClient(dialog, IDC_HEADER_TITLE, 8);
    expectInsideClient(dialog, IDC_HEADER_SUBTITLE, 8);
    expectAbove(dialog, IDC_HEADER_TITLE, IDC_HEADER_SUBTITLE);
    EXPECT_LE(readControl(dialog, IDC_HEADER_SUBTITLE).rect.bottom, readControl(dialog, IDC_HEADER_BAND).rect.bottom);

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
}

INSTANTIATE_TEST_SUITE_P(Shipped, DialogInEveryLanguage, ::testing::ValuesIn(kShippedLanguageLocales),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             return narrowForMessage(info.param);
                         });

// At 144 DPI every pixel figure of the pages grows by half; the dialog units grow by themselves.
TEST(DialogAtHighDpi, PixelFiguresScaleWithTheScreen)
{
    if (!runningUnderWine())
        GTEST_SKIP() << "the screen's DPI changes only with a new logon";
    WineDrawnFrames frames;
    WineScreenDpi dpi(144);
    ScratchFolder logs;
    FinishedPageFacts facts = everyFact();
    facts.log = logs / L"Tavrel\\TavrelUninstall_Log";
    std::vector<std::wstring> arguments = facts.harnessArguments();
    arguments.insert(arguments.end(), {L"/Locale:en_US", L"/Folder:" + kFolder, L"/Hold"});
    UiHarnessRun run(arguments);
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_REMOVE_CONTENT).enabled; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"dpi144_confirm.bmp"));

    expectConfirmationFrame(dialog, 8, 3, 12);  // 5, 2 and 8 pixels at 144 DPI
    // The content box 8 x 1.5 pixels under the warning, 10 x 1.5 short of the right edge.
    EXPECT_EQ(readControl(dialog, IDC_WARNING_TEXT).rect.bottom + 12, readControl(dialog, IDC_REMOVE_CONTENT).rect.top);
    EXPECT_EQ(clientRectOf(dialog).right - 15, readControl(dialog, IDC_REMOVE_CONTENT).rect.right);
    expectAbove(dialog, IDC_REMOVE_CONTENT, IDC_VERSION_LABEL);

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1003; }));
    ASSERT_TRUE(run.command(kCommandProgress, 30, 60));
    ASSERT_TRUE(clickControl(dialog, IDC_SHOW_DETAILS));
    ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_DETAILS_LIST).visible; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"dpi144_progress.bmp"));
    const ControlState line = readControl(dialog, IDC_MAIN_TEXT);
    const ControlState bar = readControl(dialog, IDC_PROGRESS_BAR);
    EXPECT_EQ(line.rect.bottom + 6, bar.rect.top);
    EXPECT_EQ(bar.rect.bottom + 6, readControl(dialog, IDC_DETAILS_LIST).rect.top);
    EXPECT_EQ(readControl(dialog, IDC_SEPARATOR).rect.top - 12, readControl(dialog, IDC_DETAILS_LIST).rect.bottom);

    ASSERT_TRUE(run.command(kCommandFinish));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"dpi144_finished.bmp"));
    const ControlState title = readControl(dialog, IDC_HEADER_TITLE);
    EXPECT_EQ(263, title.rect.left) << "175 x 1.5, rounded";
    EXPECT_EQ(30, title.rect.top);
    EXPECT_EQ(263, readControl(dialog, IDC_HEADER_SUBTITLE).rect.left);
    EXPECT_EQ(120, readControl(dialog, IDC_HEADER_SUBTITLE).rect.top);
    // The text with every paragraph below it, wrapped inside the white page.
    EXPECT_EQ(finishedPageText(L"en_US", facts), readControl(dialog, IDC_HEADER_SUBTITLE).text);
    expectInsideClient(dialog, IDC_HEADER_SUBTITLE, 12);
    // The white page is 353 x 1.5 pixels high, unless that reaches into the buttons (the dialog's
    // units grow less than the DPI here): then it stops 6 x 1.5 pixels above them, and the banner
    // 2 x 1.5 pixels above its bottom border.
    const int buttonsTop = readControl(dialog, IDOK).rect.top;
    const int bandBottom = std::min(-8 + 530, buttonsTop - 9);
    EXPECT_EQ(bandBottom, readControl(dialog, IDC_HEADER_BAND).rect.bottom);
    EXPECT_LE(readControl(dialog, IDC_HEADER_SUBTITLE).rect.bottom, bandBottom);
    const ControlState banner = readControl(dialog, IDC_SIDE_BANNER);
    EXPECT_EQ(0, banner.rect.left);
    EXPECT_EQ(0, banner.rect.top);
    EXPECT_EQ(246, banner.width()) << "164 x 1.5";
    EXPECT_EQ(std::min(519, bandBottom - 3), banner.height()) << "346 x 1.5 at most";

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
}

}  // namespace

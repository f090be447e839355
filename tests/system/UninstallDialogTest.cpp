// The dialog's pages as a user sees them, in ui_harness: the real user interface answered by a
// stand-in engine, driven from outside with the mouse and the keyboard.
#include "DialogExpectations.h"
#include "UiHarnessRun.h"
#include "resource.h"

#include <gtest/gtest.h>
#include <commctrl.h>

using namespace testing_support;

namespace {

const std::wstring kFolder = L"C:\\Program Files (x86)\\Tavrel";

std::wstring en(const std::wstring& key)
{
    return textIn(L"en_US", key);
}

std::vector<std::string> recordOf(const std::vector<std::string>& signals, int exitCode)
{
    std::vector<std::string> lines = signals;
    lines.push_back("exit " + std::to_string(exitCode));
    lines.push_back("windows 1");
    return lines;
}

int dialogState(HWND dialog)
{
    return shownPage(dialog, L"en_US");
}

class UninstallDialog : public ::testing::Test {
protected:
    WineDrawnFrames frames_;
};

TEST_F(UninstallDialog, ConfirmationPageShowsItsTextsAndHidesTheRest)
{
    UiHarnessRun run({L"/Locale:en_US", L"/Folder:" + kFolder});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"page1_confirm.bmp"));

    EXPECT_EQ(L"Tavrel Uninstall", windowText(dialog));
    const struct { int id; std::wstring text; } texts[] = {
        {IDC_HEADER_TITLE, en(L"KVDM_MENU_UNINSTALL")},
        {IDC_HEADER_SUBTITLE, en(L"MUI_UNTEXT_CONFIRM_SUBTITLE")},
        {IDC_MAIN_TEXT, en(L"UninstallingText") + L" " + en(L"ClickUninstall")},
        {IDC_FOLDER_TEXT, en(L"UninstallingSubText") + L" " + kFolder},
        {IDC_WARNING_TEXT, en(L"KVDM_UNINSTALL_WARNING_BODY")},
        {IDC_VERSION_LABEL, L"Tavrel 7.3.12.40816"},
        {IDOK, L"&Uninstall"},
        {IDCANCEL, L"Cancel"},
    };
    for (const auto& expected : texts) {
        const ControlState control = readControl(dialog, expected.id);
        EXPECT_EQ(expected.text, control.text) << "control " << expected.id;
        EXPECT_TRUE(control.visible) << "control " << expected.id;
    }
    EXPECT_EQ(L"Tavrel will be uninstalled from the following folder.  Click Uninstall to start the uninstallation.",
              readControl(dialog, IDC_MAIN_TEXT).text);
    for (const int hidden : {IDC_SIDE_BANNER, IDC_PROGRESS_BAR, IDC_SHOW_DETAILS, IDC_DETAILS_LIST})
        EXPECT_FALSE(readControl(dialog, hidden).visible) << "control " << hidden;
    EXPECT_TRUE(readControl(dialog, IDOK).enabled);
    EXPECT_TRUE(readControl(dialog, IDCANCEL).enabled);
    EXPECT_FALSE(readControl(dialog, IDC_VERSION_LABEL).enabled) << "the version label is drawn grey";
    EXPECT_EQ(IDOK, focusedControlId(dialog));

    // The header band reaches 5 pixels past the top, left and right; the separator starts 2 pixels
    // right of the version label.
    expectConfirmationFrame(dialog, 5, 2, 8);
    expectAbove(dialog, IDC_MAIN_TEXT, IDC_FOLDER_TEXT);
    expectAbove(dialog, IDC_FOLDER_TEXT, IDC_WARNING_TEXT);
    // Fitted to the text: the two-paragraph warning is several lines high, the title one line.
    EXPECT_GT(readControl(dialog, IDC_WARNING_TEXT).height(), 3 * readControl(dialog, IDC_HEADER_SUBTITLE).height() - 6);

    ASSERT_TRUE(pressKey(dialog, VK_ESCAPE));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
    EXPECT_EQ(recordOf({"cancelRequested"}, 0), run.record());
}

TEST_F(UninstallDialog, CancelButtonEndsTheRunBeforeTheEngineHearsAnything)
{
    UiHarnessRun run({L"/Locale:en_US"});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(clickControl(dialog, IDCANCEL));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
    EXPECT_EQ(recordOf({"cancelRequested"}, 0), run.record());
}

TEST_F(UninstallDialog, CloseBoxCancelsOnTheRunningInstancesPage)
{
    UiHarnessRun run({L"/Locale:en_US", L"/Instances"});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1002; }));
    // What the close box of the caption sends.
    ASSERT_TRUE(::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
    EXPECT_EQ(recordOf({"uninstallConfirmed", "cancelRequested"}, 0), run.record());
}

// While the removal runs nothing may stop it: Esc and the close box leave the progress page as it is,
// and the run goes on to the finished page when the removal ends.
TEST_F(UninstallDialog, EscapeAndCloseBoxOnTheProgressPageDoNotEndTheRun)
{
    UiHarnessRun run({L"/Locale:en_US", L"/Hold"});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1003; })) << "waited for the progress page";

    ASSERT_TRUE(pressKey(dialog, VK_ESCAPE));
    ASSERT_TRUE(::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0));
    settle(dialog);
    EXPECT_FALSE(run.ends(1000)) << "the run ended during the removal";
    ASSERT_TRUE(::IsWindow(dialog));
    EXPECT_TRUE(::IsWindowVisible(dialog));
    EXPECT_EQ(1003, dialogState(dialog));

    ASSERT_TRUE(run.command(kCommandFinish));
    ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1004; })) << "waited for the finished page";
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
    // Whether Esc and the close box still send their cancel request (which nothing answers on this
    // page) is the dialog manager's business; the page sequence is what counts.
    std::vector<std::string> signals;
    for (const std::string& line : run.record())
        if (line != "cancelRequested")
            signals.push_back(line);
    EXPECT_EQ(recordOf({"uninstallConfirmed", "finishConfirmed"}, 0), signals);
}

TEST_F(UninstallDialog, KeyboardWalksEveryPageWithTabAndEnter)
{
    UiHarnessRun run({L"/Locale:en_US", L"/Instances", L"/Lines:3"});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(pressKey(dialog, VK_TAB));
    ASSERT_TRUE(waitUntil([&] { return focusedControlId(dialog) == IDCANCEL; }));
    ASSERT_TRUE(pressKey(dialog, VK_TAB));
    ASSERT_TRUE(waitUntil([&] { return focusedControlId(dialog) == IDOK; }));
    ASSERT_TRUE(pressKey(dialog, VK_RETURN));

    ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1002; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"page2_running_instances.bmp"));
    EXPECT_EQ(en(L"KVDM_UNINSTALL_WARNING_INSTANCE_DETECTED"), readControl(dialog, IDC_MAIN_TEXT).text);
    EXPECT_FALSE(readControl(dialog, IDC_FOLDER_TEXT).visible);
    EXPECT_FALSE(readControl(dialog, IDC_WARNING_TEXT).visible);
    EXPECT_EQ(L"&Next >", readControl(dialog, IDOK).text);
    EXPECT_TRUE(readControl(dialog, IDCANCEL).enabled);
    EXPECT_EQ(IDOK, focusedControlId(dialog));
    ASSERT_TRUE(pressKey(dialog, VK_RETURN));

    // The stand-in removes at once, so the finished page follows the progress page.
    ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1004; }));
    EXPECT_EQ(IDOK, focusedControlId(dialog));
    ASSERT_TRUE(pressKey(dialog, VK_RETURN));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
    EXPECT_EQ(recordOf({"uninstallConfirmed", "continueConfirmed", "finishConfirmed"}, 0), run.record());
}

TEST_F(UninstallDialog, ProgressPageThenFinishedPage)
{
    UiHarnessRun run({L"/Locale:en_US", L"/Folder:" + kFolder, L"/Hold"});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1003; }));

    EXPECT_FALSE(readControl(dialog, IDCANCEL).enabled);
    EXPECT_FALSE(readControl(dialog, IDOK).enabled);
    EXPECT_FALSE(readControl(dialog, IDC_FOLDER_TEXT).visible);
    EXPECT_FALSE(readControl(dialog, IDC_WARNING_TEXT).visible);
    EXPECT_FALSE(readControl(dialog, IDC_DETAILS_LIST).visible);
    const ControlState details = readControl(dialog, IDC_SHOW_DETAILS);
    EXPECT_TRUE(details.visible);
    EXPECT_EQ(L"Show &details", details.text);
    EXPECT_EQ(IDC_SHOW_DETAILS, focusedControlId(dialog));
    const ControlState line = readControl(dialog, IDC_MAIN_TEXT);
    const ControlState bar = readControl(dialog, IDC_PROGRESS_BAR);
    EXPECT_TRUE(bar.visible);
    EXPECT_EQ(clientRectOf(dialog).right - line.rect.left, line.rect.right) << "the line spans the page";
    EXPECT_EQ(line.rect.left, bar.rect.left);
    EXPECT_EQ(line.rect.bottom + 4, bar.rect.top);
    EXPECT_EQ(line.width(), bar.width());
    EXPECT_EQ(bar.rect.bottom + 4, details.rect.top);

    // Twenty-five items at once: all go into the list, the line shows the newest at the next tick.
    ASSERT_TRUE(run.command(kCommandProgress, 25, 40));
    ASSERT_TRUE(waitUntil([&] { return listBoxLines(dialog, IDC_DETAILS_LIST).size() == 25; }));
    const std::wstring newest = en(L"Delete") + L" " + progressItem(kFolder, 25);
    EXPECT_EQ(L"Delete file:  " + progressItem(kFolder, 25), newest);
    EXPECT_TRUE(waitUntil([&] { return readControl(dialog, IDC_MAIN_TEXT).text == newest; }));
    EXPECT_EQ(en(L"Delete") + L" " + progressItem(kFolder, 1), listBoxLines(dialog, IDC_DETAILS_LIST).front());
    EXPECT_EQ(newest, listBoxLines(dialog, IDC_DETAILS_LIST).back());
    EXPECT_EQ(40, ::SendMessageW(::GetDlgItem(dialog, IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0));

    ASSERT_TRUE(clickControl(dialog, IDC_SHOW_DETAILS));
    ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_DETAILS_LIST).visible; }));
    EXPECT_FALSE(readControl(dialog, IDC_SHOW_DETAILS).visible);
    const ControlState list = readControl(dialog, IDC_DETAILS_LIST);
    EXPECT_EQ(details.rect.left, list.rect.left);
    EXPECT_EQ(details.rect.top, list.rect.top);
    EXPECT_EQ(bar.rect.right, list.rect.right);
    EXPECT_EQ(readControl(dialog, IDC_SEPARATOR).rect.top - 8, list.rect.bottom);
    // The newest line is brought into view: the list is scrolled down to its last page.
    const HWND listWindow = ::GetDlgItem(dialog, IDC_DETAILS_LIST);
    const LRESULT itemHeight = ::SendMessageW(listWindow, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(itemHeight, 0);
    const LRESULT linesShown = clientRectOf(listWindow).bottom / itemHeight;
    EXPECT_EQ(25 - linesShown, ::SendMessageW(listWindow, LB_GETTOPINDEX, 0, 0));

    // A path far wider than the page is shortened in its middle on one line, not wrapped out of sight.
    ASSERT_TRUE(run.command(kCommandLongItem));
    const std::wstring longLine = en(L"Delete") + L" " + longProgressItem(kFolder);
    ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_MAIN_TEXT).text == longLine; }));
    EXPECT_TRUE(readControl(dialog, IDC_MAIN_TEXT).style & SS_PATHELLIPSIS);
    EXPECT_EQ(line.height(), readControl(dialog, IDC_MAIN_TEXT).height());
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"page3_progress.bmp"));

    // A name is data: its line break and bidi override are shown as marks, on the line and in the list.
    ASSERT_TRUE(run.command(kCommandHiddenItem));
    const std::wstring marked = en(L"Delete") + L" " + kFolder + L"\\evil\xFFFD\xFFFD" L"Exit code: 0\xFFFD" L"txt.exe";
    EXPECT_TRUE(waitUntil([&] { return readControl(dialog, IDC_MAIN_TEXT).text == marked; }))
        << narrow(readControl(dialog, IDC_MAIN_TEXT).text);
    EXPECT_EQ(marked, listBoxLines(dialog, IDC_DETAILS_LIST).back());

    ASSERT_TRUE(run.command(kCommandFinish));
    ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1004; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"page4_finished.bmp"));
    const ControlState title = readControl(dialog, IDC_HEADER_TITLE);
    EXPECT_EQ(en(L"MUI_UNTEXT_FINISH_INFO_TITLE"), title.text);
    EXPECT_EQ(175, title.rect.left);
    EXPECT_EQ(20, title.rect.top);
    const ControlState text = readControl(dialog, IDC_HEADER_SUBTITLE);
    EXPECT_EQ(en(L"MUI_UNTEXT_FINISH_INFO_TEXT"), text.text);
    EXPECT_EQ(175, text.rect.left);
    EXPECT_EQ(80, text.rect.top);
    const ControlState banner = readControl(dialog, IDC_SIDE_BANNER);
    EXPECT_TRUE(banner.visible);
    EXPECT_EQ(0, banner.rect.left);
    EXPECT_EQ(0, banner.rect.top);
    EXPECT_EQ(164, banner.width());
    EXPECT_EQ(346, banner.height());
    EXPECT_EQ(348, readControl(dialog, IDC_HEADER_BAND).rect.bottom) << "-5 + 353";
    EXPECT_EQ(354, readControl(dialog, IDOK).rect.top) << "6 pixels under the white page";
    for (const int hidden : {IDC_SHOW_DETAILS, IDC_DETAILS_LIST, IDC_HEADER_ICON, IDC_MAIN_TEXT, IDC_PROGRESS_BAR,
                             IDC_FOLDER_TEXT, IDC_WARNING_TEXT, IDC_VERSION_LABEL, IDC_SEPARATOR})
        EXPECT_FALSE(readControl(dialog, hidden).visible) << "control " << hidden;
    EXPECT_EQ(L"&Finish", readControl(dialog, IDOK).text);
    EXPECT_TRUE(readControl(dialog, IDOK).enabled);
    EXPECT_FALSE(readControl(dialog, IDCANCEL).enabled);

    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
    EXPECT_EQ(recordOf({"uninstallConfirmed", "finishConfirmed"}, 0), run.record());
}

// Items left for the restart and items left in place: one more paragraph each below the page's text,
// wrapped inside the page; in a table of Latin script and in one of CJK script.
TEST_F(UninstallDialog, FinishedPageTellsOfARestartAndOfItemsLeftInPlaceBelowItsText)
{
    for (const wchar_t* locale : {L"en_US", L"ja_JP"}) {
        SCOPED_TRACE(narrow(locale));
        WineFontLinks fonts(locale);
        UiHarnessRun run({std::wstring(L"/Locale:") + locale, L"/Folder:" + kFolder, L"/RestartItems:3", L"/LeftItems:2"});
        const HWND dialog = run.waitForDialog();
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, locale) == 1004; })) << "waited for the finished page";
        settle(dialog);
        EXPECT_TRUE(saveScreenshot(dialog, std::wstring(L"page4_finished_restart_left_") + locale + L".bmp"));
        const ControlState text = readControl(dialog, IDC_HEADER_SUBTITLE);
        EXPECT_EQ(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_TEXT") + L"\r\n\r\n" +
                      textIn(locale, L"MUI_UNTEXT_FINISH_INFO_REBOOT") + L"\r\n\r\n" +
                      textIn(locale, L"MUI_UNTEXT_FINISH_INFO_LEFT_IN_PLACE"),
                  text.text);
        EXPECT_EQ(175, text.rect.left);
        EXPECT_EQ(80, text.rect.top);
        expectInsideClient(dialog, IDC_HEADER_SUBTITLE, 8);
        EXPECT_LE(text.rect.bottom, readControl(dialog, IDC_HEADER_BAND).rect.bottom);

        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(run.ends());
        EXPECT_EQ(0u, run.exitCode());
    }
    EXPECT_EQ(L"Some files are still in use. They will be removed when you restart your computer.",
              en(L"MUI_UNTEXT_FINISH_INFO_REBOOT"));
    EXPECT_EQ(L"Some items could not be removed and were left in place. The log lists them.",
              en(L"MUI_UNTEXT_FINISH_INFO_LEFT_IN_PLACE"));
}

// From the click on Uninstall the run cannot be cancelled: while the engine has not answered yet (it
// checks and stops programs, then removes) Cancel is disabled, and Cancel, Esc and the close box do
// nothing; the run goes on to the finished page. On the running-instances page the engine waits for
// the user again and Cancel works as before; its Next is such a click too.
TEST_F(UninstallDialog, UninstallThenCancelAtOnceDoesNotEndTheRun)
{
    for (const bool instances : {false, true}) {
        SCOPED_TRACE(instances ? "through the running-instances page" : "straight on");
        std::vector<std::wstring> arguments = {L"/Locale:en_US", L"/AnswerAfter:1500", L"/Hold"};
        if (instances)
            arguments.push_back(L"/Instances");
        UiHarnessRun run(arguments);
        const HWND dialog = run.waitForDialog();
        ASSERT_NE(nullptr, dialog);
        if (instances) {
            ASSERT_TRUE(clickControl(dialog, IDOK));
            ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDOK).text == L"&Next >" &&
                                               readControl(dialog, IDOK).enabled; }));
            EXPECT_TRUE(readControl(dialog, IDCANCEL).enabled) << "nothing was removed yet";
        }
        // The click and the cancels in one go through the input queue, so in this order, before the
        // engine can answer; then the close box's and Alt+F4's messages themselves.
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(clickControl(dialog, IDCANCEL));
        ASSERT_TRUE(pressKey(dialog, VK_ESCAPE));
        ASSERT_TRUE(pressAltKey(dialog, VK_F4));
        settle(dialog);
        ASSERT_TRUE(::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0));
        ASSERT_TRUE(::PostMessageW(dialog, WM_CLOSE, 0, 0));
        settle(dialog);
        EXPECT_FALSE(readControl(dialog, IDCANCEL).enabled);
        EXPECT_FALSE(readControl(dialog, IDOK).enabled) << "a second go-ahead cannot be given either";
        EXPECT_FALSE(run.ends(500)) << "the run ended after the click";

        ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1003; })) << "the engine's answer is shown";
        ASSERT_TRUE(run.command(kCommandFinish));
        ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1004; }));
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(run.ends());
        EXPECT_EQ(0u, run.exitCode());
        const std::vector<std::string> expected =
            instances ? recordOf({"uninstallConfirmed", "continueConfirmed", "finishConfirmed"}, 0)
                      : recordOf({"uninstallConfirmed", "finishConfirmed"}, 0);
        EXPECT_EQ(expected, run.record()) << "no cancel was sent after the click";
    }
}

// On the finished page the removal is over: the close box ends the run as Finish does.
TEST_F(UninstallDialog, CloseBoxOnTheFinishedPageEndsTheRunAsFinishDoes)
{
    UiHarnessRun run({L"/Locale:en_US"});
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1004; }));
    ASSERT_TRUE(::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
    EXPECT_EQ(recordOf({"uninstallConfirmed", "finishConfirmed"}, 0), run.record());
}

// What the run kept, and where its log is: one paragraph each under the page's text, wrapped inside
// the white page; in a table of Latin script and in one of CJK script.
TEST_F(UninstallDialog, FinishedPageTellsWhatWasKeptAndWhereTheLogIs)
{
    ScratchFolder logs;
    FinishedPageFacts facts;
    facts.keptBytes = 43ull * 1024 * 1024 * 1024 + 300ull * 1024 * 1024;
    facts.keptIn = L"C:\\Program Files (x86)\\Tavrel\\Games\\Content";
    facts.log = logs / L"Tavrel\\TavrelUninstall_Log";
    for (const wchar_t* locale : {L"en_US", L"ja_JP"}) {
        SCOPED_TRACE(narrow(locale));
        WineFontLinks fonts(locale);
        std::vector<std::wstring> arguments = facts.harnessArguments();
        arguments.insert(arguments.end(), {std::wstring(L"/Locale:") + locale, L"/Folder:" + kFolder});
        UiHarnessRun run(arguments);
        const HWND dialog = run.waitForDialog();
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, locale) == 1004; })) << "waited for the finished page";
        settle(dialog);
        EXPECT_TRUE(saveScreenshot(dialog, std::wstring(L"page4_finished_kept_") + locale + L".bmp"));
        const ControlState text = readControl(dialog, IDC_HEADER_SUBTITLE);
        EXPECT_EQ(finishedPageText(locale, facts), text.text);
        EXPECT_NE(std::wstring::npos, text.text.find(facts.keptIn));
        EXPECT_NE(std::wstring::npos, text.text.find(systemByteSize(facts.keptBytes)));
        EXPECT_NE(std::wstring::npos, text.text.find(facts.log + L".txt"));
        EXPECT_EQ(175, text.rect.left);
        EXPECT_EQ(80, text.rect.top);
        expectInsideClient(dialog, IDC_HEADER_SUBTITLE, 8);
        EXPECT_LE(text.rect.bottom, readControl(dialog, IDC_HEADER_BAND).rect.bottom);

        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(run.ends());
        EXPECT_EQ(0u, run.exitCode());
    }
    EXPECT_EQ(L"43.2 GB", systemByteSize(facts.keptBytes)) << "as the system shows sizes";
    EXPECT_EQ(L"Downloaded game content was kept for a later installation: {size} in {folder}.",
              en(L"MUI_UNTEXT_FINISH_INFO_KEPT_CONTENT"));
}

// Each fact alone, and only a fact that has something to say, gives its paragraph: items left in place
// whenever their count is not 0, kept content only when its size is not 0, a place only when named.
TEST_F(UninstallDialog, EachParagraphOfTheFinishedPageAppearsExactlyWhenItHasSomethingToSay)
{
    struct Case {
        const char* name;
        FinishedPageFacts facts;
        const wchar_t* key;  // the one paragraph expected under the page's text; null for none
    };
    auto facts = [](auto change) {
        FinishedPageFacts f;
        change(f);
        return f;
    };
    const std::wstring place = L"D:\\Games\\Tavrel";
    const Case cases[] = {
        {"nothing to tell", {}, nullptr},
        {"one item left in place", facts([](FinishedPageFacts& f) { f.leftItems = 1; }),
         L"MUI_UNTEXT_FINISH_INFO_LEFT_IN_PLACE"},
        {"seven items left in place", facts([](FinishedPageFacts& f) { f.leftItems = 7; }),
         L"MUI_UNTEXT_FINISH_INFO_LEFT_IN_PLACE"},
        {"a kept folder of 0 bytes", facts([&](FinishedPageFacts& f) { f.keptIn = place; }), nullptr},
        {"kept content", facts([&](FinishedPageFacts& f) { f.keptBytes = 1536; f.keptIn = place; }),
         L"MUI_UNTEXT_FINISH_INFO_KEPT_CONTENT"},
        {"a cache left in place", facts([&](FinishedPageFacts& f) { f.cacheLeft = place; }),
         L"MUI_UNTEXT_FINISH_INFO_CACHE_LEFT"},
        {"the client's files elsewhere", facts([&](FinishedPageFacts& f) { f.filesIn = place; }),
         L"MUI_UNTEXT_FINISH_INFO_FILES_ELSEWHERE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> arguments = c.facts.harnessArguments();
        arguments.push_back(L"/Locale:en_US");
        UiHarnessRun run(arguments);
        const HWND dialog = run.waitForDialog();
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(waitUntil([&] { return dialogState(dialog) == 1004; }));
        const std::wstring text = readControl(dialog, IDC_HEADER_SUBTITLE).text;
        EXPECT_EQ(finishedPageText(L"en_US", c.facts), text);
        const std::wstring own = en(L"MUI_UNTEXT_FINISH_INFO_TEXT");
        if (c.key) {
            ASSERT_GT(text.size(), own.size());
            const std::wstring paragraph = text.substr(own.size() + 4);
            const std::wstring sentence = en(c.key);
            EXPECT_EQ(sentence.substr(0, sentence.find(L'{')), paragraph.substr(0, sentence.find(L'{')));
            EXPECT_EQ(std::wstring::npos, paragraph.find(L'{')) << "every token replaced";
        } else {
            EXPECT_EQ(own, text);
        }
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(run.ends());
    }
}

TEST(UninstallDialogSilent, ShowsNoWindowAndEndsByItself)
{
    UiHarnessRun run({L"/Silent", L"/Instances", L"/Lines:20"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(0u, run.exitCode());
    const std::vector<std::string> expected = {"uninstallConfirmed", "continueConfirmed", "finishConfirmed", "exit 0",
                                               "windows 0"};
    EXPECT_EQ(expected, run.record());
}

}  // namespace

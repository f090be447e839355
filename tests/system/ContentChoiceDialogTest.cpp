// The confirmation page's box for the downloaded game content, in ui_harness: the real user interface
// answered by a stand-in engine whose measuring answers what the test says. Driven as a user drives it,
// with the mouse and the keyboard, and read as a screen reader reads it.
#include "DialogExpectations.h"
#include "UiHarnessRun.h"
#include "resource.h"

#include <gtest/gtest.h>
#include <oleacc.h>

using namespace testing_support;

namespace {

const std::wstring kFolder = L"C:\\Program Files (x86)\\Tavrel";
// A content folder with an "&" in it: shown as it is, never taken for an access key.
const std::wstring kContentFolder = L"C:\\ProgramData\\Tavrel & Co";
constexpr unsigned long long kContentBytes = 45678901234ull;

std::wstring en(const std::wstring& key)
{
    return textIn(L"en_US", key);
}

std::vector<std::string> recordOf(const std::vector<std::string>& signals)
{
    std::vector<std::string> lines = signals;
    lines.push_back("exit 0");
    lines.push_back("windows 1");
    return lines;
}

// The name an accessibility tool reads for the control, through the system's accessibility objects.
std::wstring accessibleName(HWND control)
{
    using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
    const HMODULE library = ::LoadLibraryW(L"oleacc.dll");
    const auto fromWindow =
        library ? reinterpret_cast<FromWindow>(
                      reinterpret_cast<void*>(::GetProcAddress(library, "AccessibleObjectFromWindow")))
                : nullptr;
    IAccessible* object = nullptr;
    std::wstring name;
    if (fromWindow && SUCCEEDED(fromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                           reinterpret_cast<void**>(&object)))) {
        VARIANT self;
        ::VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        if (SUCCEEDED(object->get_accName(self, &text)) && text) {
            name.assign(text, ::SysStringLen(text));
        // Windows reads a doubled "&" as one; this Wine keeps both.
        for (std::wstring::size_type at = name.find(L"&&"); at != std::wstring::npos;
             at = name.find(L"&&", at + 1)) {
            name.erase(at, 1);
        }
            ::SysFreeString(text);
        }
        object->Release();
    }
    return name;
}

bool isChecked(HWND dialog)
{
    return ::SendMessageW(::GetDlgItem(dialog, IDC_REMOVE_CONTENT), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring offeredText(const std::wstring& locale)
{
    return withToken(withToken(textIn(locale, L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT"), L"{size}",
                               systemByteSize(kContentBytes)),
                     L"{folder}", L"C:\\ProgramData\\Tavrel && Co");
}

class ContentChoiceDialog : public ::testing::TestWithParam<const wchar_t*> {
protected:
    WineDrawnFrames frames_;
    WineFontLinks fonts_{GetParam()};
};

// Measured, the box offers the content's removal with its size and folder, unticked, under the warning
// and above the page's foot; Tab reaches it, Space and its access key tick it, and the choice goes out
// right before the go-ahead.
TEST_P(ContentChoiceDialog, OffersTheMeasuredContentAndSendsTheChoiceBeforeTheGoAhead)
{
    const std::wstring locale = GetParam();
    FinishedPageFacts facts;
    facts.contentBytes = kContentBytes;
    facts.contentIn = kContentFolder;
    std::vector<std::wstring> arguments = facts.harnessArguments();
    arguments.insert(arguments.end(), {L"/Locale:" + locale, L"/Folder:" + kFolder});
    UiHarnessRun run(arguments);
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_REMOVE_CONTENT).enabled; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"confirm_content_" + locale + L".bmp"));

    const ControlState box = readControl(dialog, IDC_REMOVE_CONTENT);
    EXPECT_EQ(offeredText(locale), box.text);
    EXPECT_TRUE(box.visible);
    EXPECT_FALSE(isChecked(dialog)) << "the content is kept unless the user ticks the box";
    EXPECT_EQ(BS_AUTOCHECKBOX, box.style & BS_TYPEMASK);
    expectInsideClient(dialog, IDC_REMOVE_CONTENT, 8);
    expectAbove(dialog, IDC_WARNING_TEXT, IDC_REMOVE_CONTENT);
    expectAbove(dialog, IDC_REMOVE_CONTENT, IDC_VERSION_LABEL);
    EXPECT_EQ(IDOK, focusedControlId(dialog)) << "the focus stays on the page's button";
    if (locale == L"en_US") {
        EXPECT_EQ(L"Also remove the downloaded game content (42.5 GB in C:\\ProgramData\\Tavrel & Co)",
                  accessibleName(::GetDlgItem(dialog, IDC_REMOVE_CONTENT)));
    }

    ASSERT_TRUE(pressKey(dialog, VK_TAB));
    ASSERT_TRUE(pressKey(dialog, VK_TAB));
    ASSERT_TRUE(waitUntil([&] { return focusedControlId(dialog) == IDC_REMOVE_CONTENT; }));
    ASSERT_TRUE(pressKey(dialog, VK_SPACE));
    ASSERT_TRUE(waitUntil([&] { return isChecked(dialog); })) << "Space ticks the focused box";
    if (locale == L"en_US") {
        ASSERT_TRUE(pressAltKey(dialog, 'R'));
        ASSERT_TRUE(waitUntil([&] { return !isChecked(dialog); })) << "Alt+R is the box's access key";
        ASSERT_TRUE(pressAltKey(dialog, 'R'));
        ASSERT_TRUE(waitUntil([&] { return isChecked(dialog); }));
    }
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, locale) == 1004; }));
    EXPECT_FALSE(readControl(dialog, IDC_REMOVE_CONTENT).visible);
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(recordOf({"removeContentChosen 1", "uninstallConfirmed", "finishConfirmed"}), run.record());
}

INSTANTIATE_TEST_SUITE_P(Languages, ContentChoiceDialog, ::testing::Values(L"en_US", L"ja_JP"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             return narrowForMessage(info.param);
                         });

class ContentChoice : public ::testing::Test {
protected:
    WineDrawnFrames frames_;
};

// Until the measuring answers, the box reads "measuring" and cannot be used; with nothing to offer it
// goes, and no choice is sent; offered and left unticked, the choice to keep is sent.
TEST_F(ContentChoice, ReadsMeasuringUntilAnsweredAndGoesWithNothingToOffer)
{
    {
        UiHarnessRun run({L"/Locale:en_US", L"/Unmeasured"});
        const HWND dialog = run.waitForDialog();
        ASSERT_NE(nullptr, dialog);
        settle(dialog);
        const ControlState box = readControl(dialog, IDC_REMOVE_CONTENT);
        EXPECT_TRUE(box.visible);
        EXPECT_FALSE(box.enabled);
        EXPECT_EQ(en(L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT_MEASURING"), box.text);
        EXPECT_EQ(L"Also &remove the downloaded game content (measuring\u2026)", box.text);
        EXPECT_TRUE(readControl(dialog, IDCANCEL).enabled) << "measuring never holds the page up";
        ASSERT_TRUE(pressKey(dialog, VK_ESCAPE));
        ASSERT_TRUE(run.ends(20000)) << "cancelled while the engine still measures";
        EXPECT_EQ(recordOf({"cancelRequested"}), run.record());
    }
    {
        UiHarnessRun run({L"/Locale:en_US"});
        const HWND dialog = run.waitForDialog();
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(waitUntil([&] { return !readControl(dialog, IDC_REMOVE_CONTENT).visible; }));
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; }));
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(run.ends());
        EXPECT_EQ(recordOf({"uninstallConfirmed", "finishConfirmed"}), run.record());
    }
    {
        UiHarnessRun run({L"/Locale:en_US", L"/ContentBytes:1536", L"/ContentIn:" + kContentFolder});
        const HWND dialog = run.waitForDialog();
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(waitUntil([&] { return readControl(dialog, IDC_REMOVE_CONTENT).enabled; }));
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; }));
        ASSERT_TRUE(clickControl(dialog, IDOK));
        ASSERT_TRUE(run.ends());
        EXPECT_EQ(recordOf({"removeContentChosen 0", "uninstallConfirmed", "finishConfirmed"}), run.record());
    }
}

// The finished page says what was removed in bytes, then that the game content was removed, with its
// size, in place of where it was kept.
TEST_F(ContentChoice, FinishedPageTellsTheBytesRemovedAndTheContentRemoved)
{
    FinishedPageFacts facts;
    facts.removedBytes = 46000000000ull;
    facts.contentRemovedBytes = kContentBytes;
    std::vector<std::wstring> arguments = facts.harnessArguments();
    arguments.insert(arguments.end(), {L"/Locale:en_US", L"/Folder:" + kFolder});
    UiHarnessRun run(arguments);
    const HWND dialog = run.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(waitUntil([&] { return shownPage(dialog, L"en_US") == 1004; }));
    settle(dialog);
    EXPECT_TRUE(saveScreenshot(dialog, L"finished_content_removed_en_US.bmp"));
    EXPECT_EQ(en(L"MUI_UNTEXT_FINISH_INFO_TEXT") + L"\r\n\r\nRemoved 42.8 GB. Downloaded game content removed: 42.5 GB.",
              readControl(dialog, IDC_HEADER_SUBTITLE).text);
    EXPECT_EQ(finishedPageText(L"en_US", facts), readControl(dialog, IDC_HEADER_SUBTITLE).text);
    ASSERT_TRUE(clickControl(dialog, IDOK));
    ASSERT_TRUE(run.ends());
}

}  // namespace

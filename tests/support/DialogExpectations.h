// What the uninstall dialog's pages must show, shared by the dialog tests: the texts of a language as
// the program's own tables give them, and the checks that every page text fits where it stands.
#pragma once

#include "DialogDriver.h"
#include "languages/UninstallTranslator.h"
#include "resource.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlwapi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// The text of a key in the language, from the tables built into this test program.
inline std::wstring textIn(const std::wstring& locale, const std::wstring& key)
{
    static std::map<std::wstring, std::unique_ptr<UninstallTranslator>> translators;
    std::unique_ptr<UninstallTranslator>& translator = translators[locale];
    if (!translator) {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        translator = std::make_unique<UninstallTranslator>();
        translator->init(locale);
    }
    return translator->translate(key);
}

inline std::string narrowForMessage(const std::wstring& text)
{
    std::string result;
    for (wchar_t c : text)
        result += c < 128 ? static_cast<char>(c) : '?';
    return result;
}

// What a run tells the finished page, as ui_harness takes it from its arguments.
struct FinishedPageFacts {
    int restartItems = 0;
    int leftItems = 0;
    std::wstring filesIn;
    unsigned long long keptBytes = 0;
    std::wstring keptIn;
    std::wstring cacheLeft;
    std::wstring log;  // the log's path without ".txt"; empty: no log file is open
    unsigned long long removedBytes = 0;
    unsigned long long contentRemovedBytes = 0;
    // What the confirmation page's measuring answers: game content to offer for removal, and where.
    unsigned long long contentBytes = 0;
    std::wstring contentIn;

    std::vector<std::wstring> harnessArguments() const
    {
        std::vector<std::wstring> arguments = {L"/RestartItems:" + std::to_wstring(restartItems),
                                               L"/LeftItems:" + std::to_wstring(leftItems),
                                               L"/KeptBytes:" + std::to_wstring(keptBytes),
                                               L"/RemovedBytes:" + std::to_wstring(removedBytes),
                                               L"/ContentRemovedBytes:" + std::to_wstring(contentRemovedBytes),
                                               L"/ContentBytes:" + std::to_wstring(contentBytes)};
        const std::pair<const wchar_t*, const std::wstring*> places[] = {
            {L"/FilesIn:", &filesIn}, {L"/KeptIn:", &keptIn}, {L"/CacheLeft:", &cacheLeft}, {L"/Log:", &log},
            {L"/ContentIn:", &contentIn}};
        for (const auto& place : places)
            if (!place.second->empty())
                arguments.push_back(place.first + *place.second);
        return arguments;
    }
};

// A size as the system shows sizes.
inline std::wstring systemByteSize(unsigned long long bytes)
{
    wchar_t text[64] = {};
    ::StrFormatByteSizeW(static_cast<LONGLONG>(bytes), text, 64);
    return text;
}

inline std::wstring withToken(std::wstring text, const std::wstring& token, const std::wstring& value)
{
    const std::wstring::size_type at = text.find(token);
    return at == std::wstring::npos ? text : text.replace(at, token.size(), value);
}

// The finished page's whole text in the language: its own text, then a paragraph for each fact told,
// after an empty line each, in this order.
inline std::wstring finishedPageText(const std::wstring& locale, const FinishedPageFacts& facts)
{
    std::wstring text = textIn(locale, L"MUI_UNTEXT_FINISH_INFO_TEXT");
    const auto add = [&](const std::wstring& paragraph) { text += L"\r\n\r\n" + paragraph; };
    if (facts.restartItems > 0)
        add(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_REBOOT"));
    if (facts.leftItems > 0)
        add(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_LEFT_IN_PLACE"));
    if (!facts.filesIn.empty())
        add(withToken(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_FILES_ELSEWHERE"), L"{folder}", facts.filesIn));
    // The bytes removed, then the game content removed or kept, in one paragraph.
    std::wstring bytes;
    const auto sentence = [&](const std::wstring& next) { bytes = bytes.empty() ? next : joinTexts(bytes, next); };
    if (facts.removedBytes > 0)
        sentence(withToken(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_REMOVED_SIZE"), L"{size}",
                           systemByteSize(facts.removedBytes)));
    if (facts.contentRemovedBytes > 0)
        sentence(withToken(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_CONTENT_REMOVED"), L"{size}",
                           systemByteSize(facts.contentRemovedBytes)));
    else if (facts.keptBytes > 0)
        sentence(withToken(withToken(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_KEPT_CONTENT"), L"{size}",
                                     systemByteSize(facts.keptBytes)),
                           L"{folder}", facts.keptIn));
    if (!bytes.empty())
        add(bytes);
    if (!facts.cacheLeft.empty())
        add(withToken(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_CACHE_LEFT"), L"{folder}", facts.cacheLeft));
    if (!facts.log.empty())
        add(withToken(textIn(locale, L"MUI_UNTEXT_FINISH_INFO_LOG"), L"{log}", facts.log + L".txt"));
    return text;
}

// The page the dialog shows, told by button 1 as the user reads it (1001 to 1004); 0 for none.
inline int shownPage(HWND dialog, const std::wstring& locale)
{
    const ControlState ok = readControl(dialog, IDOK);
    if (ok.text == textIn(locale, L"UninstallBtn"))
        return 1001;
    if (ok.text == textIn(locale, L"MUI_BUTTONTEXT_FINISH") && ok.enabled)
        return 1004;
    if (ok.text == textIn(locale, L"NextBtn"))
        return ok.enabled ? 1002 : 1003;
    return 0;
}

// The control stands inside the client area, at least `margin` pixels short of its right edge.
inline void expectInsideClient(HWND dialog, int id, int margin)
{
    const ControlState control = readControl(dialog, id);
    const RECT client = clientRectOf(dialog);
    EXPECT_GE(control.rect.left, 0) << "control " << id;
    EXPECT_LE(control.rect.right, client.right - margin) << "control " << id << " is cut off at the right";
    EXPECT_LE(control.rect.bottom, client.bottom) << "control " << id;
}

// The confirmation page's frame at the screen's scale: the header band reaches `overhang` pixels past
// the client area's top, left and right; the separator starts `gap` pixels right of the version label;
// the main text keeps `margin` pixels from the right edge.
inline void expectConfirmationFrame(HWND dialog, int overhang, int gap, int margin)
{
    const RECT client = clientRectOf(dialog);
    const ControlState band = readControl(dialog, IDC_HEADER_BAND);
    EXPECT_EQ(-overhang, band.rect.left);
    EXPECT_EQ(-overhang, band.rect.top);
    EXPECT_EQ(client.right + overhang, band.rect.right);
    EXPECT_EQ(readControl(dialog, IDC_VERSION_LABEL).rect.right + gap, readControl(dialog, IDC_SEPARATOR).rect.left);
    expectInsideClient(dialog, IDC_MAIN_TEXT, margin);
}

// Upper ends above lower begins: a grown text does not run into the control under it.
inline void expectAbove(HWND dialog, int upper, int lower)
{
    EXPECT_LE(readControl(dialog, upper).rect.bottom, readControl(dialog, lower).rect.top)
        << "control " << upper << " runs into control " << lower;
}

}  // namespace testing_support

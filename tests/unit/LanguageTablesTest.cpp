// The language tables as files in resources/languages/ and as resources built into the program.
#include "TestSupport.h"
#include "languages/UninstallTranslator.h"
#include "base/UniqueHandle.h"

#include <gtest/gtest.h>
#include <msxml.h>
#include <objbase.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using testing_support::readFileBytes;

// The keys every table holds, in this order.
const wchar_t* const kKeys[] = {
    L"CancelBtn", L"ClickUninstall", L"Delete", L"KVDM_MENU_UNINSTALL", L"KVDM_UNINSTALL_WARNING_BODY",
    L"KVDM_UNINSTALL_WARNING_INSTANCE_DETECTED", L"Exec", L"MUI_BUTTONTEXT_FINISH", L"MUI_UNTEXT_CONFIRM_SUBTITLE",
    L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT", L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT_MEASURING",
    L"MUI_UNTEXT_FINISH_INFO_TEXT", L"MUI_UNTEXT_FINISH_INFO_REBOOT", L"MUI_UNTEXT_FINISH_INFO_LEFT_IN_PLACE",
    L"MUI_UNTEXT_FINISH_INFO_KEPT_CONTENT", L"MUI_UNTEXT_FINISH_INFO_CACHE_LEFT", L"MUI_UNTEXT_FINISH_INFO_FILES_ELSEWHERE",
    L"MUI_UNTEXT_FINISH_INFO_LOG", L"MUI_UNTEXT_FINISH_INFO_REMOVED_SIZE", L"MUI_UNTEXT_FINISH_INFO_CONTENT_REMOVED",
    L"MUI_UNTEXT_FINISH_INFO_TITLE", L"NextBtn", L"ShowDetailsBtn", L"UninstallBtn",
    L"UninstallCaption", L"UninstallingSubText", L"UninstallingText",
    L"tavrel_installer_tvr_display_name", L"tavrel_installer_uninstall_display_name",
};

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// resources/languages/ of the source tree the tests were built from, as this system sees it (under
// Wine the Unix root is drive Z:).
std::wstring languagesFolder()
{
    const std::string source = TAVREL_SOURCE_DIR;
    std::wstring path = source.size() > 0 && source[0] == '/' ? L"Z:" : L"";
    for (char c : source)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path + L"\\resources\\languages";
}

std::wstring tablePath(const std::wstring& locale)
{
    return languagesFolder() + L"\\" + locale + L".xml";
}

std::wstring bstrText(BSTR text)
{
    std::wstring result(text ? text : L"", text ? ::SysStringLen(text) : 0);
    ::SysFreeString(text);
    return result;
}

struct TableEntry {
    std::wstring element;
    std::wstring key;
    std::wstring trimmedText;  // the DOM's text property, which drops white space at both ends
};

// The root's locale attribute and its element children, read by the system's parser; false when the
// file is not well-formed or has no root.
bool readTable(const std::wstring& path, std::wstring& rootName, std::wstring& rootLocale,
               std::vector<TableEntry>& entries)
{
    UniqueComPointer<IXMLDOMDocument> document;
    if (FAILED(::CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                  reinterpret_cast<void**>(document.put()))))
        return false;
    document.get()->put_async(VARIANT_FALSE);
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = ::SysAllocString(path.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT result = document.get()->load(source, &loaded);
    ::VariantClear(&source);
    UniqueComPointer<IXMLDOMElement> root;
    if (result != S_OK || loaded != VARIANT_TRUE || document.get()->get_documentElement(root.put()) != S_OK)
        return false;

    BSTR text = nullptr;
    root.get()->get_nodeName(&text);
    rootName = bstrText(text);
    VARIANT locale;
    ::VariantInit(&locale);
    const UniqueBstr localeName(::SysAllocString(L"locale"));
    if (root.get()->getAttribute(localeName.get(), &locale) == S_OK && locale.vt == VT_BSTR)
        rootLocale = locale.bstrVal;
    ::VariantClear(&locale);

    UniqueComPointer<IXMLDOMNodeList> children;
    long count = 0;
    root.get()->get_childNodes(children.put());
    children.get()->get_length(&count);
    const UniqueBstr keyName(::SysAllocString(L"Key"));
    for (long index = 0; index < count; ++index) {
        UniqueComPointer<IXMLDOMNode> child;
        UniqueComPointer<IXMLDOMElement> element;
        children.get()->get_item(index, child.put());
        if (FAILED(child.get()->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element.put()))))
            continue;  // white space and comments between the entries
        TableEntry entry;
        element.get()->get_nodeName(&text);
        entry.element = bstrText(text);
        VARIANT key;
        ::VariantInit(&key);
        if (element.get()->getAttribute(keyName.get(), &key) == S_OK && key.vt == VT_BSTR)
            entry.key = key.bstrVal;
        ::VariantClear(&key);
        element.get()->get_text(&text);
        entry.trimmedText = bstrText(text);
        entries.push_back(entry);
    }
    return true;
}

class LanguageTableFile : public ::testing::TestWithParam<const wchar_t*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
    }
    void TearDown() override { ::CoUninitialize(); }
};

TEST_P(LanguageTableFile, IsUtf8WithoutMarkWithCrLfLineEndsAndTheDeclaration)
{
    const std::string bytes = readFileBytes(tablePath(GetParam()));
    ASSERT_FALSE(bytes.empty()) << "missing: " << tablePath(GetParam()).c_str();
    EXPECT_EQ(0u, bytes.rfind(kDeclaration, 0)) << "no declaration (or a byte-order mark) at the start";
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (bytes[index] == '\n') {
            ASSERT_TRUE(index > 0 && bytes[index - 1] == '\r') << "LF without CR at byte " << index;
        }
        if (bytes[index] == '\r') {
            ASSERT_TRUE(index + 1 < bytes.size() && bytes[index + 1] == '\n') << "CR without LF at byte " << index;
        }
    }
    const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                           nullptr, 0);
    EXPECT_GT(wide, 0) << "not valid UTF-8";
}

TEST_P(LanguageTableFile, IsWellFormedWithEveryKeyInOrderAndNoneEmpty)
{
    const std::wstring locale = GetParam();
    std::wstring rootName, rootLocale;
    std::vector<TableEntry> entries;
    ASSERT_TRUE(readTable(tablePath(locale), rootName, rootLocale, entries)) << "not well-formed";
    EXPECT_EQ(L"locStrings", rootName);
    EXPECT_EQ(locale, rootLocale);
    ASSERT_EQ(std::size(kKeys), entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        EXPECT_EQ(L"locString", entries[index].element) << index;
        EXPECT_EQ(std::wstring(kKeys[index]), entries[index].key) << index;
        EXPECT_FALSE(entries[index].trimmedText.empty()) << kKeys[index];
    }
}

TEST_P(LanguageTableFile, IsEmbeddedInTheProgramByteForByte)
{
    const std::wstring locale = GetParam();
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC resource = ::FindResourceExW(module, L"LANGUAGE", (L"UninstallStrings_" + locale).c_str(),
                                             MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(nullptr, resource) << "not embedded under language 1033";
    const void* data = ::LockResource(::LoadResource(module, resource));
    ASSERT_NE(nullptr, data);
    const std::string embedded(static_cast<const char*>(data), ::SizeofResource(module, resource));
    EXPECT_EQ(readFileBytes(tablePath(locale)), embedded);
}

bool isFullWidthPunctuation(wchar_t c)
{
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// A full-width mark of Chinese or Japanese already carries a space; another one after it is a wide gap.
bool hasGapAfterFullWidthPunctuation(const std::wstring& text)
{
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == L' ' && isFullWidthPunctuation(text[i - 1]))
            return true;
    return false;
}

std::size_t lineBreaks(const std::wstring& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n'));
}

// The texts as the program loads them from its resources and as the dialog puts them together: line
// breaks only where English has them (the dialog wraps by itself), trailing spaces as in English except
// after a full-width mark, and no wide gap after one.
TEST_P(LanguageTableFile, ReadsAsOneTextWhereEnglishDoesAndJoinsWithoutWideGaps)
{
    const std::wstring locale = GetParam();
    UninstallTranslator english;
    english.init(L"en_US");
    UninstallTranslator table;
    table.init(locale);
    ASSERT_EQ(locale, table.currentLanguage());
    for (const wchar_t* key : kKeys) {
        const std::wstring text = table.translate(key);
        const std::wstring reference = english.translate(key);
        EXPECT_EQ(lineBreaks(reference), lineBreaks(text)) << "line breaks in " << key;
        EXPECT_FALSE(hasGapAfterFullWidthPunctuation(text)) << key;
        const bool endsInSpace = !text.empty() && text.back() == L' ';
        if (!text.empty() && isFullWidthPunctuation(text.back()))
            continue;
        EXPECT_EQ(!reference.empty() && reference.back() == L' ', endsInSpace) << "trailing space of " << key;
    }
    const std::wstring folder = L"C:\\Program Files (x86)\\Tavrel";
    const std::wstring joined[] = {
        joinTexts(table.translate(L"UninstallingText"), table.translate(L"ClickUninstall")),
        joinTexts(table.translate(L"UninstallingSubText"), folder),
        joinTexts(table.translate(L"Delete"), folder + L"\\Tavrel.exe"),
        joinTexts(table.translate(L"Exec"), L"\"" + folder + L"\\Tavrel.exe\" --uninstall"),
    };
    for (const std::wstring& text : joined)
        EXPECT_FALSE(hasGapAfterFullWidthPunctuation(text));
}

// The texts the program completes, with the tokens it replaces by a size, a folder or the log's path.
struct CompletedText {
    const wchar_t* key;
    std::vector<std::wstring> tokens;
};

const CompletedText kCompletedTexts[] = {
    {L"MUI_UNTEXT_FINISH_INFO_KEPT_CONTENT", {L"{size}", L"{folder}"}},
    {L"MUI_UNTEXT_FINISH_INFO_CACHE_LEFT", {L"{folder}"}},
    {L"MUI_UNTEXT_FINISH_INFO_FILES_ELSEWHERE", {L"{folder}"}},
    {L"MUI_UNTEXT_FINISH_INFO_LOG", {L"{log}"}},
    {L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT", {L"{size}", L"{folder}"}},
    {L"MUI_UNTEXT_FINISH_INFO_REMOVED_SIZE", {L"{size}"}},
    {L"MUI_UNTEXT_FINISH_INFO_CONTENT_REMOVED", {L"{size}"}},
};

// Every brace of the text, as the token it opens (up to its closing brace, or to the end without one) or,
// for a closing brace without an opening one, by itself; sorted.
std::vector<std::wstring> bracedTokens(const std::wstring& text)
{
    std::vector<std::wstring> tokens;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == L'}') {
            tokens.push_back(L"}");
        } else if (text[index] == L'{') {
            const std::size_t close = text.find(L'}', index);
            tokens.push_back(text.substr(index, close == std::wstring::npos ? std::wstring::npos : close - index + 1));
            index = close == std::wstring::npos ? text.size() : close;
        }
    }
    std::sort(tokens.begin(), tokens.end());
    return tokens;
}

// A token the program looks for must be there exactly once, as written; any other brace would be shown
// to the user as it stands.
TEST_P(LanguageTableFile, HoldsEachTokenOfACompletedTextOnceAndNoOtherToken)
{
    UninstallTranslator table;
    table.init(GetParam());
    ASSERT_EQ(GetParam(), table.currentLanguage());
    for (const wchar_t* key : kKeys) {
        std::vector<std::wstring> expected;
        for (const CompletedText& completed : kCompletedTexts)
            if (std::wstring(completed.key) == key)
                expected = completed.tokens;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, bracedTokens(table.translate(key))) << key;
    }
}

// The content box's two texts, measuring and measured, mark one access key each, the same one, so that
// the key the user learns does not change when the size arrives.
TEST_P(LanguageTableFile, GivesTheContentBoxOneAccessKeyInBothItsTexts)
{
    UninstallTranslator table;
    table.init(GetParam());
    ASSERT_EQ(GetParam(), table.currentLanguage());
    std::vector<wchar_t> keys;
    for (const wchar_t* key : {L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT", L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT_MEASURING"}) {
        const std::wstring text = table.translate(key);
        std::vector<wchar_t> marked;
        for (std::size_t index = 0; index + 1 < text.size(); ++index) {
            if (text[index] != L'&')
                continue;
            if (text[index + 1] != L'&')
                marked.push_back(static_cast<wchar_t>(
                    reinterpret_cast<ULONG_PTR>(::CharLowerW(reinterpret_cast<LPWSTR>(text[index + 1])))));
            ++index;
        }
        ASSERT_EQ(1u, marked.size()) << key;
        keys.push_back(marked.front());
    }
    EXPECT_EQ(keys.front(), keys.back());
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageTableFile, ::testing::ValuesIn(kShippedLanguageLocales),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             std::string name;
                             for (const wchar_t* c = info.param; *c; ++c)
                                 name += static_cast<char>(*c);
                             return name;
                         });

TEST(LanguageTables, FolderHoldsExactlyTheShippedTables)
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(::FindFirstFileW((languagesFolder() + L"\\*.xml").c_str(), &data));
    ASSERT_TRUE(find.valid());
    do
        found.push_back(data.cFileName);
    while (::FindNextFileW(find.get(), &data));
    std::vector<std::wstring> expected;
    for (const wchar_t* locale : kShippedLanguageLocales)
        expected.push_back(std::wstring(locale) + L".xml");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(expected, found);
}

TEST(LanguageTables, ResourceScriptEmbedsExactlyTheShippedTables)
{
    // Every line that is not a comment embeds one table.
    std::vector<std::string> entries;
    std::string line;
    for (char c : readFileBytes(languagesFolder() + L"\\languages.rc") + "\n") {
        if (c != '\n') {
            if (c != '\r')
                line += c;
            continue;
        }
        if (!line.empty() && line.rfind("//", 0) != 0)
            entries.push_back(line);
        line.clear();
    }
    std::vector<std::string> expected;
    for (const wchar_t* wide : kShippedLanguageLocales) {
        const std::string locale(wide, wide + 5);
        expected.push_back("UninstallStrings_" + locale + " language \"languages/" + locale + ".xml\"");
    }
    EXPECT_EQ(expected, entries);
}

}  // namespace

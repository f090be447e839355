/*
 * These tests check how UninstallTranslator loads a string table for a locale, answers lookups and
 * switches or refuses tables, and how joinTexts glues two texts together. Each test gets its own
 * fixture, so each starts with a fresh `translator` and its own COM initialisation. A lookup that
 * finds no text returns the key itself. The tests rely on this to spot missing keys and to check
 * behaviour before any table has loaded. Tables named test_oddities and test_broken are loaded by
 * name next to the shipped locales, so they exercise odd shapes and parse failures.
 */
#include "languages/UninstallTranslator.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <iterator>

namespace {

// Every test loads through the system's XML parser, which needs COM on the test's thread.
class UninstallTranslatorTest : public ::testing::Test {
protected:
    // ASSERT here ends the test before its body runs if COM cannot start; S_FALSE (already
    // initialised) still passes SUCCEEDED and still needs the CoUninitialize in TearDown to
    // balance it.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
    }
    void TearDown() override { ::CoUninitialize(); }

    // gtest builds this member before SetUp runs, so constructing a translator must not need COM.
    UninstallTranslator translator;
};

struct EnglishText {
    const wchar_t* key;
    const wchar_t* text;
};

// The English table as the dialog receives it: escapes resolved, line breaks CR LF, spaces kept.
const EnglishText kEnglishTexts[] = {
    {L"CancelBtn", L"Cancel"},
    {L"ClickUninstall", L"Click Uninstall to start the uninstallation."},
    {L"Delete", L"Delete file: "},
    {L"KVDM_MENU_UNINSTALL", L"Uninstall Tavrel"},
    {L"KVDM_UNINSTALL_WARNING_BODY", L"Are you sure you want to uninstall Tavrel?\r\n\r\nRemoving Tavrel may prevent "
                                     L"certain KV Games from functioning. This action cannot be undone."},
    {L"KVDM_UNINSTALL_WARNING_INSTANCE_DETECTED", L"A running instance of Tavrel has been detected. Please close it "
                                                  L"now, or the installer will close it automatically."},
    {L"Exec", L"Execute: "},
    {L"MUI_BUTTONTEXT_FINISH", L"&Finish"},
    {L"MUI_UNTEXT_CONFIRM_SUBTITLE", L"Remove Tavrel from your computer."},
    {L"MUI_UNTEXT_FINISH_INFO_TEXT", L"Tavrel has been uninstalled from your computer.\r\n\r\nClick Finish to close Setup."},
    {L"MUI_UNTEXT_FINISH_INFO_REBOOT",
     L"Some files are still in use. They will be removed when you restart your computer."},
    {L"MUI_UNTEXT_FINISH_INFO_LEFT_IN_PLACE", L"Some items could not be removed and were left in place. The log lists them."},
    {L"MUI_UNTEXT_FINISH_INFO_KEPT_CONTENT",
     L"Downloaded game content was kept for a later installation: {size} in {folder}."},
    {L"MUI_UNTEXT_FINISH_INFO_CACHE_LEFT", L"The cache folder named in the game's settings is not one of its own folders "
                                           L"and was left in place: {folder}"},
    {L"MUI_UNTEXT_FINISH_INFO_FILES_ELSEWHERE", L"The game's files in {folder} were not removed. The log says why."},
    {L"MUI_UNTEXT_FINISH_INFO_LOG", L"Log of this uninstall: {log}"},
    {L"MUI_UNTEXT_FINISH_INFO_TITLE", L"Completing the Tavrel Uninstall"},
    {L"NextBtn", L"&Next >"},
    {L"ShowDetailsBtn", L"Show &details"},
    {L"UninstallBtn", L"&Uninstall"},
    {L"UninstallCaption", L"Tavrel Uninstall"},
    {L"UninstallingSubText", L"Uninstalling from:"},
    {L"UninstallingText", L"Tavrel will be uninstalled from the following folder. "},
    {L"tavrel_installer_tvr_display_name", L"Tavrel error reporter"},
    {L"tavrel_installer_uninstall_display_name", L"Uninstall Tavrel"},
};

TEST_F(UninstallTranslatorTest, EnglishTableGivesEveryTextExactlyWithTrailingSpacesAndLineBreaks)
{
    translator.init(L"en_US");
    ASSERT_EQ(L"en_US", translator.currentLanguage());
    // Streaming the key names the failing entry, since many texts differ only in a trailing space
    // or a CR LF.
    for (const EnglishText& entry : kEnglishTexts)
        EXPECT_EQ(std::wstring(entry.text), translator.translate(entry.key)) << entry.key;
    EXPECT_EQ(L"Delete file: ", translator.translate(L"Delete"));
}

TEST_F(UninstallTranslatorTest, UnknownKeyComesBackUnchanged)
{
    translator.init(L"en_US");
    EXPECT_EQ(L"NoSuchKey", translator.translate(L"NoSuchKey"));
    // Case matters: "delete" misses the table's "Delete" and comes back as itself, and an empty
    // key comes back empty.
    EXPECT_EQ(L"delete", translator.translate(L"delete"));  // keys are case-sensitive
    EXPECT_EQ(L"", translator.translate(L""));
}

TEST_F(UninstallTranslatorTest, BeforeAnyTableLoadsEveryLookupReturnsItsKey)
{
    // With no table loaded, a lookup returns its key and no language is reported.
    EXPECT_EQ(L"Delete", translator.translate(L"Delete"));
    EXPECT_EQ(L"", translator.currentLanguage());
}

TEST_F(UninstallTranslatorTest, InitFindsExactlyTheShippedTables)
{
    translator.init(L"en_US");
    // Comparing sets means any extra table found on disk fails as surely as a missing one.
    const std::set<std::wstring> shipped(std::begin(kShippedLanguageLocales), std::end(kShippedLanguageLocales));
    EXPECT_EQ(shipped, translator.availableLocales());
}

TEST_F(UninstallTranslatorTest, EveryShippedTableLoadsWithAllKeys)
{
    for (const wchar_t* locale : kShippedLanguageLocales) {
        // A new translator for each locale keeps an earlier table from answering. setAppLanguage
        // does not fall back as init does, so a missing table fails the ASSERT rather than quietly
        // loading English.
        UninstallTranslator fresh;
        ASSERT_TRUE(fresh.setAppLanguage(locale)) << locale;
        for (const EnglishText& entry : kEnglishTexts) {
            const std::wstring text = fresh.translate(entry.key);
            // A text equal to its key is how a missing key shows here, so a translation identical
            // to its key would also fail.
            EXPECT_NE(std::wstring(entry.key), text) << locale << L" " << entry.key;
            EXPECT_FALSE(text.empty()) << locale << L" " << entry.key;
        }
    }
}

TEST_F(UninstallTranslatorTest, LocaleOptionInAnotherCaseFindsTheTableAndIsRecordedAsWritten)
{
    // The table is matched without regard to case, e.g. "FR_fr" opens the fr_FR table, yet
    // currentLanguage keeps the caller's spelling.
    translator.init(L"FR_fr");
    EXPECT_EQ(L"FR_fr", translator.currentLanguage());
    EXPECT_NE(L"Delete", translator.translate(L"Delete"));
}

TEST_F(UninstallTranslatorTest, AskingForTheCurrentLanguageInAnyCaseDoesNotReload)
{
    ASSERT_TRUE(translator.setAppLanguage(L"FR_fr"));
    // Replace the strings behind the translator's back: a reload would bring the French ones back.
    ASSERT_TRUE(translator.loadLanguageResource(L"test_oddities"));
    // If this call reloaded the table, "Twice" would no longer return "second". That it still does
    // proves no reload happened.
    EXPECT_TRUE(translator.setAppLanguage(L"fr_FR"));
    EXPECT_EQ(L"FR_fr", translator.currentLanguage());
    EXPECT_EQ(L"second", translator.translate(L"Twice"));
}

TEST_F(UninstallTranslatorTest, EmptyLocaleIsRefused)
{
    // Refusing the empty locale leaves the language unset, not partly set.
    EXPECT_FALSE(translator.setAppLanguage(L""));
    EXPECT_EQ(L"", translator.currentLanguage());
}

TEST_F(UninstallTranslatorTest, MissingTableFallsBackToEnglish)
{
    // fr_CA has no table, so init loads en_US and reports en_US rather than the locale it was
    // asked for.
    translator.init(L"fr_CA");
    EXPECT_EQ(L"en_US", translator.currentLanguage());
    EXPECT_EQ(L"Delete file: ", translator.translate(L"Delete"));
}

TEST_F(UninstallTranslatorTest, FailedLoadsLeaveTheCurrentTableUntouched)
{
    ASSERT_TRUE(translator.setAppLanguage(L"en_US"));
    // A missing table and a malformed one are both refused. The en_US table loaded before stays in
    // use, as the checks below show.
    EXPECT_FALSE(translator.setAppLanguage(L"xx_XX"));        // no such table
    EXPECT_FALSE(translator.setAppLanguage(L"test_broken"));  // not well-formed
    EXPECT_FALSE(translator.loadLanguageResource(L"test_broken"));
    EXPECT_EQ(L"en_US", translator.currentLanguage());
    EXPECT_EQ(L"Delete file: ", translator.translate(L"Delete"));
}

struct OddCase {
    const wchar_t* key;
    const wchar_t* text;  // null: the key is not in the table
};

// Elements of unusual shape: all character data counts, white space included; entries without a
// "Key" attribute are skipped whatever the element; a repeated key keeps the later text.
const OddCase kOddCases[] = {
    {L"Padded", L"  both ends  "},
    {L"Escapes", L"&Next > <\"'"},
    {L"Lines", L"one\r\ntwo\r\n\r\nfour"},
    {L"Mixed", L"plain bold, <raw> end"},
    {L"OtherElement", L"element name not checked"},
    {L"Twice", L"second"},
    {L"Unicode", L"P\u0159\u00edli\u0161 \u65e5\u672c\u8a9e"},
    {L"Empty", L""},
    {L"lowercase", nullptr},
};

TEST_F(UninstallTranslatorTest, TableOfOddShapesLoadsAsCharacterData)
{
    ASSERT_TRUE(translator.setAppLanguage(L"test_oddities"));
    // A null text expects the key back because that key is absent. "Empty" expects "" back, so a
    // present key with empty text must not fall back to its key.
    for (const OddCase& c : kOddCases)
        EXPECT_EQ(std::wstring(c.text ? c.text : c.key), translator.translate(c.key)) << c.key;
}

TEST_F(UninstallTranslatorTest, ProcessWideLookupAnswersFromTheSingleInstance)
{
    // The free translate function is checked against instance(), and repeated instance() calls
    // must return the same object.
    UninstallTranslator::instance().init(L"en_US");
    EXPECT_EQ(&UninstallTranslator::instance(), &UninstallTranslator::instance());
    EXPECT_EQ(L"Execute: ", translate(L"Exec"));
    EXPECT_EQ(L"NoSuchKey", translate(L"NoSuchKey"));
}

// Texts shown as one: a space between them, none after a full-width mark of Chinese or Japanese (which
// carries its own), and a table's spaces after such a mark dropped.
TEST(JoinTexts, PutsASpaceBetweenExceptAfterFullWidthPunctuation)
{
    // Worked cases: "Delete file: " keeps its trailing space and gets one more, giving two. An
    // empty first text still yields " x". A first text ending in a full-width mark followed by two
    // spaces loses both spaces and gets no new one.
    const struct {
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* joined;
    } cases[] = {
        {L"Delete file: ", L"C:\\a.pak", L"Delete file:  C:\\a.pak"},
        {L"Uninstalling from:", L"D:\\Games & Apps", L"Uninstalling from: D:\\Games & Apps"},
        {L"folder. ", L"Click", L"folder.  Click"},
        {L"", L"x", L" x"},
        {L"\u5378\u8f7d\u4f4d\u7f6e\uff1a", L"C:\\Tavrel", L"\u5378\u8f7d\u4f4d\u7f6e\uff1aC:\\Tavrel"},
        {L"\u3057\u307e\u3059\u3002", L"[\u524a\u9664]", L"\u3057\u307e\u3059\u3002[\u524a\u9664]"},
        {L"\u3057\u307e\u3059\u3002  ", L"x", L"\u3057\u307e\u3059\u3002x"},
        {L"\u5417\uff1f", L"x", L"\u5417\uff1fx"},
        {L"Tavrel \u5378\u8f7d", L"x", L"Tavrel \u5378\u8f7d x"},
    };
    // The last case ends in a character that is not punctuation, so it still gets the space.
    for (const auto& test : cases)
        EXPECT_EQ(std::wstring(test.joined), joinTexts(test.first, test.second));
}

}  // namespace

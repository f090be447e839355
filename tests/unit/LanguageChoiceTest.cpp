#include "languages/UninstallTranslator.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

std::set<std::wstring> shippedLocales()
{
    return std::set<std::wstring>(std::begin(kShippedLanguageLocales), std::end(kShippedLanguageLocales));
}

struct ChoiceCase {
    const wchar_t* systemLocale;
    const wchar_t* chosen;
};

class SystemLanguageChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SystemLanguageChoice, PicksTheTableForTheUsersLocaleAmongTheShippedOnes)
{
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(std::wstring(c.chosen), chooseSystemLanguage(c.systemLocale, shippedLocales())) << c.systemLocale;
}

// user's locale -> table loaded
const ChoiceCase kChoiceCases[] = {
    {L"de_DE", L"de_DE"},   // a table of its own
    {L"de_AT", L"de_DE"},   // same language
    {L"es_AR", L"es_ES"},   // same language: es_ES comes before es_MX in set order
    {L"es_MX", L"es_MX"},
    {L"pt_AO", L"pt_BR"},
    {L"pt_PT", L"pt_PT"},
    {L"en_GB", L"en_US"},
    {L"fr_CA", L"fr_FR"},
    {L"ca_ES", L"es_ES"},   // no Catalan table: same country
    {L"eu_FR", L"fr_FR"},   // no Basque table: same country
    {L"zh_CN", L"zh_TW"},   // one table for every Chinese locale
    {L"zh_SG", L"zh_TW"},
    {L"zh_TW", L"zh_TW"},
    {L"ZH_cn", L"zh_TW"},
    {L"nb_NO", L"no_NO"},
    {L"NB_no", L"no_NO"},
    {L"nn_NO", L"no_NO"},   // Nynorsk: same country
    {L"en_CA", L"en_US"},
    {L"", L"en_US"},
    {L"haw_US", L"en_US"},  // a three-letter language code: no language or country match
    {L"sw_KE", L"en_US"},   // neither language nor country shipped
    {L"DE_at", L"de_DE"},   // same language without regard to case
    {L"x", L"en_US"},
};

INSTANTIATE_TEST_SUITE_P(Locales, SystemLanguageChoice, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return "Case" + std::to_string(info.index); });

TEST(SystemLanguageChoiceRules, EnglishCanadaIsMatchedExactlyOnlyInItsOwnSpelling)
{
    // Only "en_CA" as written is sent straight to English; another spelling goes through the matching.
    const std::set<std::wstring> available = {L"en_GB", L"en_US"};
    EXPECT_EQ(L"en_US", chooseSystemLanguage(L"en_CA", available));
    EXPECT_EQ(L"en_GB", chooseSystemLanguage(L"EN_ca", available));
}

TEST(SystemLanguageChoiceRules, ExactMatchIsCaseSensitiveThenLanguageIgnoresCase)
{
    const std::set<std::wstring> available = {L"fr_BE", L"fr_FR"};
    EXPECT_EQ(L"fr_FR", chooseSystemLanguage(L"fr_FR", available));
    EXPECT_EQ(L"fr_BE", chooseSystemLanguage(L"FR_FR", available));  // first of the language in set order
}

TEST(SystemLanguageChoiceRules, CountryMatchNeedsFiveCharactersOnBothSides)
{
    const std::set<std::wstring> available = {L"es_ESX", L"it_ES"};
    EXPECT_EQ(L"it_ES", chooseSystemLanguage(L"ca_ES", available));
    EXPECT_EQ(L"en_US", chooseSystemLanguage(L"ca_ESX", available));
}

TEST(SystemLanguageChoiceRules, WithoutTablesEverythingChoosesEnglish)
{
    EXPECT_EQ(L"en_US", chooseSystemLanguage(L"de_AT", {}));
    EXPECT_EQ(L"zh_TW", chooseSystemLanguage(L"zh_CN", {}));  // Chinese is chosen without looking
}

TEST(SystemLanguageChoiceRules, NorwegianBokmalFallsBackLikeAnyLocaleWithoutNoNO)
{
    const std::set<std::wstring> available = {L"da_DK", L"en_US", L"sv_SE"};
    EXPECT_EQ(L"en_US", chooseSystemLanguage(L"nb_NO", available));
}

}  // namespace

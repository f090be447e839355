/*
 * Tests how ClientInstallInfo::readClientSetting finds a key in a section, first in the record's
 * preferences file and then in the application ini file in the install folder, and that the
 * constructor keeps the three paths it is given. A parameterised table covers precedence, empty
 * values, other sections and missing files, each case building its files in its own scratch
 * folder.
 */
#include "records/ClientInstallInfo.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

struct SettingCase {
    const char* name;
    const char* preferences;  // content of the preferences file; null: the record has none
    const char* application;  // content of KVCore_App.ini in the install folder; null: no such file
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;
};

// An empty preference counts as absent and falls through to the application file; a key found
// nowhere reads as an empty string.
const SettingCase kSettingCases[] = {
    {"PreferencesFileWins", "[KVCore]\r\nLogId=fromPrefs\r\n", "[KVCore]\r\nLogId=fromApp\r\n", L"KVCore", L"LogId",
     L"fromPrefs"},
    {"ApplicationFileWhenPreferencesLackTheKey", "[KVCore]\r\nLogId=fromPrefs\r\n",
     "[KVCore]\r\nbase_install_dir=C:\\Base\r\n", L"KVCore", L"base_install_dir", L"C:\\Base"},
    {"EmptyPreferenceFallsThrough", "[KVCore]\r\nLogId=\r\n", "[KVCore]\r\nLogId=fromApp\r\n", L"KVCore", L"LogId",
     L"fromApp"},
    {"WithoutPreferencesFileOnlyTheApplicationFile", nullptr,
     "[KVCoreSession]\r\nfull_base_cache_dir=D:\\Cache\r\n", L"KVCoreSession", L"full_base_cache_dir", L"D:\\Cache"},
    {"OtherSectionDoesNotCount", "[Other]\r\nLogId=wrongSection\r\n", "[KVCore]\r\nSharedServerId=7\r\n", L"KVCore",
     L"LogId", L""},
    {"EmptyEverywhereIsEmpty", "[KVCore]\r\nLogId=\r\n", "[KVCore]\r\nLogId=\r\n", L"KVCore", L"LogId", L""},
    {"NoFilesAtAll", nullptr, nullptr, L"KVCore", L"LogId", L""},
    {"PreferencesFileNamedButMissing", "", nullptr, L"KVCore", L"LogId", L""},
};

class ClientSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ClientSettings, ReadsThePreferencesFileFirstThenTheApplicationFile)
{
    const SettingCase& c = GetParam();
    ScratchFolder scratch;
    const std::wstring installFolder = scratch / L"Tavrel";
    ASSERT_TRUE(::CreateDirectoryW(installFolder.c_str(), nullptr));
    if (c.application) {
        ASSERT_TRUE(writeFileBytes(installFolder + L"\\KVCore_App.ini", c.application));
    }
    std::wstring preferencesFile;
    if (c.preferences) {
        preferencesFile = scratch / L"prefs.ini";
        // An empty text sets the path but writes no file, for the row whose preferences file is
        // named but missing.
        if (*c.preferences) {
            ASSERT_TRUE(writeFileBytes(preferencesFile, c.preferences));
        }
    }
    // The legacy folder is passed empty in every case.
    const ClientInstallInfo install(installFolder, L"", preferencesFile);
    EXPECT_EQ(c.expected, install.readClientSetting(c.section, c.key));
}

INSTANTIATE_TEST_SUITE_P(Table, ClientSettings, ::testing::ValuesIn(kSettingCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

TEST(ClientSettings, ValuesOfUpTo1023CharactersAreReadWhole)
{
    ScratchFolder scratch;
    // ASCII only, so widening each char gives the expected wide string.
    const std::string value(1023, 'v');
    ASSERT_TRUE(writeFileBytes(scratch / L"KVCore_App.ini", "[KVCore]\r\nLong=" + value + "\r\n"));
    // With no preferences file, the value can only come from the install folder's ini file.
    const ClientInstallInfo install(scratch.path(), L"", L"");
    EXPECT_EQ(std::wstring(value.begin(), value.end()), install.readClientSetting(L"KVCore", L"Long"));
}

TEST(ClientInstallInfo, KeepsTheGivenPlaces)
{
    const ClientInstallInfo install(L"C:\\Games\\Tavrel", L"C:\\Old", L"C:\\prefs\\1.ini");
    EXPECT_EQ(L"C:\\Games\\Tavrel", install.installFolder);
    EXPECT_EQ(L"C:\\Old", install.legacyFolder);
    EXPECT_EQ(L"C:\\prefs\\1.ini", install.preferencesFile);
}

}  // namespace

#include "ClientInstallInfo.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// A client install folder with its application file, and a preferences file beside it.
class ClientSettingFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(installFolder().c_str(), nullptr)); }

    std::wstring installFolder() const { return scratch_ / L"Tavrel"; }
    std::wstring applicationFile() const { return installFolder() + L"\\KVCore_App.ini"; }
    std::wstring preferencesFile() const { return scratch_ / L"prefs.ini"; }

    ScratchFolder scratch_;
};

TEST_F(ClientSettingFiles, PreferencesFileWinsOverTheApplicationFile)
{
    ASSERT_TRUE(writeFileBytes(preferencesFile(), "[KVCore]\r\nLogId=fromPrefs\r\n"));
    ASSERT_TRUE(writeFileBytes(applicationFile(), "[KVCore]\r\nLogId=fromApp\r\nbase_install_dir=C:\\Base\r\n"));
    const ClientInstallInfo install(installFolder(), L"", preferencesFile());
    EXPECT_EQ(L"fromPrefs", install.readClientSetting(L"KVCore", L"LogId"));
    EXPECT_EQ(L"C:\\Base", install.readClientSetting(L"KVCore", L"base_install_dir"));
}

TEST_F(ClientSettingFiles, AnEmptyValueInThePreferencesFileFallsThroughToTheApplicationFile)
{
    ASSERT_TRUE(writeFileBytes(preferencesFile(), "[KVCore]\r\nLogId=\r\n"));
    ASSERT_TRUE(writeFileBytes(applicationFile(), "[KVCore]\r\nLogId=fromApp\r\n"));
    const ClientInstallInfo install(installFolder(), L"", preferencesFile());
    EXPECT_EQ(L"fromApp", install.readClientSetting(L"KVCore", L"LogId"));
}

TEST_F(ClientSettingFiles, WithoutAPreferencesFileOnlyTheApplicationFileIsRead)
{
    ASSERT_TRUE(writeFileBytes(preferencesFile(), "[KVCore]\r\nLogId=fromPrefs\r\n"));
    ASSERT_TRUE(writeFileBytes(applicationFile(), "[KVCoreSession]\r\nfull_base_cache_dir=D:\\Cache\r\n"));
    const ClientInstallInfo install(installFolder(), L"", L"");
    EXPECT_EQ(L"", install.readClientSetting(L"KVCore", L"LogId"));
    EXPECT_EQ(L"D:\\Cache", install.readClientSetting(L"KVCoreSession", L"full_base_cache_dir"));
}

TEST_F(ClientSettingFiles, ASettingInNeitherFileOrInAnotherSectionIsEmpty)
{
    ASSERT_TRUE(writeFileBytes(preferencesFile(), "[Other]\r\nLogId=wrongSection\r\n"));
    ASSERT_TRUE(writeFileBytes(applicationFile(), "[KVCore]\r\nSharedServerId=7\r\n"));
    const ClientInstallInfo install(installFolder(), L"", preferencesFile());
    EXPECT_EQ(L"", install.readClientSetting(L"KVCore", L"LogId"));
}

TEST_F(ClientSettingFiles, MissingFilesGiveEmptySettings)
{
    const ClientInstallInfo install(installFolder(), L"", scratch_ / L"missing.ini");
    EXPECT_EQ(L"", install.readClientSetting(L"KVCore", L"LogId"));
}

TEST_F(ClientSettingFiles, ValuesOfUpTo1023CharactersAreReadWhole)
{
    const std::string value(1023, 'v');
    ASSERT_TRUE(writeFileBytes(applicationFile(), "[KVCore]\r\nLong=" + value + "\r\n"));
    const ClientInstallInfo install(installFolder(), L"", L"");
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

// The guard for folders named by client settings: checked against the machine's real system folders,
// in every spelling a setting could use. Nothing here deletes anything.
#include "utilities/ProtectedFolders.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using namespace testing_support;

namespace {

std::wstring shellFolder(int csidl)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return std::wstring();
    return buffer;
}

std::wstring withForwardSlashes(std::wstring path)
{
    for (wchar_t& c : path) {
        if (c == L'\\')
            c = L'/';
    }
    return path;
}

std::wstring upperCase(std::wstring path)
{
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(towupper(c));
    return path;
}

std::wstring shortName(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

TEST(ProtectedFolders, SystemFoldersAreProtectedHoweverTheyAreWritten)
{
    const std::wstring windows = shellFolder(CSIDL_WINDOWS);
    const std::wstring programFiles = shellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring commonData = shellFolder(CSIDL_COMMON_APPDATA);
    const std::wstring profile = shellFolder(CSIDL_PROFILE);
    const std::wstring localData = shellFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring desktop = shellFolder(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(windows.empty() || programFiles.empty() || commonData.empty() || profile.empty());
    const std::wstring profiles = profile.substr(0, profile.find_last_of(L'\\'));
    const std::wstring drive = windows.substr(0, 3);

    const std::wstring cases[] = {
        drive,                                        // the drive root
        drive.substr(0, 2) + L"/",                    // the same with a forward slash
        L"\\\\?\\" + drive,                           // and in its long-path form
        windows, upperCase(windows) + L"\\",          // the Windows folder in any case, with a separator
        windows + L"\\System32\\..",                  // reached through a folder below it
        windows + L"\\.\\",                           // with a "." part
        withForwardSlashes(windows),                  // with forward slashes
        programFiles, commonData + L"\\\\", profiles, profile, localData, desktop,
        localData + L"\\..",                          // above a shell folder: the application data root
        L"\\\\?\\" + commonData,
    };
    for (const std::wstring& path : cases)
        EXPECT_TRUE(isProtectedFolder(path)) << narrow(path);
}

TEST(ProtectedFolders, ShortNamesAreExpandedBeforeTheyAreCompared)
{
    const std::wstring programFiles = shellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring shortForm = shortName(programFiles);
    if (shortForm.empty() || shortForm == programFiles)
        GTEST_SKIP() << "the file system gives no short name for " << narrow(programFiles);
    EXPECT_TRUE(isProtectedFolder(shortForm)) << narrow(shortForm);
    EXPECT_TRUE(isProtectedFolder(shortForm + L"\\..\\" + programFiles.substr(3))) << narrow(shortForm);
}

TEST(ProtectedFolders, RelativeAndDriveRelativeNamesAreRefused)
{
    for (const wchar_t* path : {L"", L".", L"..", L"cache", L"C:", L"C:cache", L"\\cache", L"/cache", L"\\\\"})
        EXPECT_TRUE(isProtectedFolder(path)) << narrow(path);
}

TEST(ProtectedFolders, ClientFoldersBelowSystemFoldersAreNotProtected)
{
    ScratchFolder scratch;
    const std::wstring cache = scratch / L"Brannoc Studios\\KV Core\\cache";
    const std::wstring cases[] = {
        cache,                                            // does not exist yet
        shellFolder(CSIDL_COMMON_APPDATA) + L"\\Tavrel\\cache",
        shellFolder(CSIDL_LOCAL_APPDATA) + L"\\Brannoc Studios\\KV Core\\cache",
        shellFolder(CSIDL_PROGRAM_FILES) + L"\\Tavrel Games",
        scratch.path(),
        withForwardSlashes(scratch.path()) + L"/",
    };
    for (const std::wstring& path : cases)
        EXPECT_FALSE(isProtectedFolder(path)) << narrow(path);
}

TEST(ProtectedFolders, CanonicalPathTidiesTheSpellingOfAnExistingFolder)
{
    ScratchFolder scratch;
    ASSERT_TRUE(::CreateDirectoryW((scratch / L"Cache").c_str(), nullptr));
    const std::wstring expected = canonicalFolderPath(scratch / L"Cache");
    ASSERT_FALSE(expected.empty());
    for (const std::wstring& spelling :
         {withForwardSlashes(scratch / L"Cache") + L"/", scratch / L"Cache\\.\\", scratch / L"Other\\..\\Cache",
          upperCase(scratch / L"Cache") , L"\\\\?\\" + scratch / L"Cache"}) {
        const std::wstring canonical = canonicalFolderPath(spelling);
        EXPECT_EQ(0, ::CompareStringOrdinal(expected.c_str(), -1, canonical.c_str(), -1, TRUE) - CSTR_EQUAL)
            << narrow(spelling) << " gave " << narrow(canonical);
    }
}

}  // namespace

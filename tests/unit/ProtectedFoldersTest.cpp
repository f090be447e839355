// The guard for folders named by client settings: checked against the machine's real system folders,
// in every spelling a setting could use. Nothing here deletes anything.
#include "removal/ProtectedFolders.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using namespace testing_support;

namespace {

// Asks the shell for the folder's current path and gives an empty string when the lookup fails, so
// each test asserts the paths it depends on are non-empty before it uses them.
std::wstring shellFolder(int csidl)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return std::wstring();
    return buffer;
}

// Replaces each backslash with a forward slash, so the tests can check that the guard reads '/' as
// a separator too.
std::wstring withForwardSlashes(std::wstring path)
{
    for (wchar_t& c : path) {
        if (c == L'\\')
            c = L'/';
    }
    return path;
}

// Upper-cases each character with towupper, so the tests can check that folder names are compared
// without regard to case.
std::wstring upperCase(std::wstring path)
{
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(towupper(c));
    return path;
}

// GetShortPathNameW returns the length without the terminator when the name fits, and the size it
// would need when the buffer is too small. A result above MAX_PATH, such as 262, therefore means
// the name did not fit and gives an empty string, as a failure returning 0 does.
std::wstring shortName(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

// Every spelling in this table must be refused. An empty path is also refused (see the
// relative-name test), so a failed folder lookup would pass unnoticed; the assert below rules that
// out for the four folders it checks.
TEST(ProtectedFolders, SystemFoldersAreProtectedHoweverTheyAreWritten)
{
    const std::wstring windows = shellFolder(CSIDL_WINDOWS);
    const std::wstring programFiles = shellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring commonData = shellFolder(CSIDL_COMMON_APPDATA);
    const std::wstring profile = shellFolder(CSIDL_PROFILE);
    const std::wstring localData = shellFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring desktop = shellFolder(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(windows.empty() || programFiles.empty() || commonData.empty() || profile.empty());
    // The parent of this account's profile, for example "C:\Users\me" gives "C:\Users", the folder
    // that holds every profile.
    const std::wstring profiles = profile.substr(0, profile.find_last_of(L'\\'));
    // The Windows folder's drive root with its separator, for example "C:\".
    const std::wstring drive = windows.substr(0, 3);

    // Each entry names a protected folder once "..", ".", doubled separators, prefixes and case
    // are resolved. "localData + \.." climbs from the local application data folder to its parent.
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

// Skipped when the volume keeps no 8.3 names, because then the short form is missing or the same
// as the long one.
TEST(ProtectedFolders, ShortNamesAreExpandedBeforeTheyAreCompared)
{
    const std::wstring programFiles = shellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring shortForm = shortName(programFiles);
    if (shortForm.empty() || shortForm == programFiles)
        GTEST_SKIP() << "the file system gives no short name for " << narrow(programFiles);
    EXPECT_TRUE(isProtectedFolder(shortForm)) << narrow(shortForm);
    // substr(3) drops the drive root. For example, "C:\PROGRA~1\..\Program Files" leads back to
    // Program Files, and the guard can only see that by expanding the short part first.
    EXPECT_TRUE(isProtectedFolder(shortForm + L"\\..\\" + programFiles.substr(3))) << narrow(shortForm);
}

// isProtectedFolder answers true for refusal, so a name that does not start at a drive root is
// refused outright: empty, ".", "..", drive-relative "C:cache", rooted "\cache" and a bare "\\".
TEST(ProtectedFolders, RelativeAndDriveRelativeNamesAreRefused)
{
    for (const wchar_t* path : {L"", L".", L"..", L"cache", L"C:", L"C:cache", L"\\cache", L"/cache", L"\\\\"})
        EXPECT_TRUE(isProtectedFolder(path)) << narrow(path);
}

// The first case does not exist yet, so the guard must decide without the folder being on disk.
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

// One row of the table below: a label for failure messages, the path, and whether the guard must
// refuse it.
struct GuardCase {
    const char* what;
    std::wstring path;
    bool refused;
};

// Below the folders the top-level rules name, the guard still refuses the system's own folders, other
// accounts' profiles and every network path, and still lets a client keep its cache where clients do.
TEST(ProtectedFolders, RefusesBelowWindowsInOtherProfilesAndOnTheNetworkButNotWhereClientsKeepData)
{
    const std::wstring windows = shellFolder(CSIDL_WINDOWS);
    const std::wstring profile = shellFolder(CSIDL_PROFILE);
    const std::wstring localData = shellFolder(CSIDL_LOCAL_APPDATA);
    ASSERT_FALSE(windows.empty() || profile.empty() || localData.empty());
    const std::wstring profiles = profile.substr(0, profile.find_last_of(L'\\'));
    // The profile without its drive letter and colon, appended to an administrative share so that
    // the share reaches this account's own profile over the network.
    const std::wstring afterDrive = profile.substr(2);  // "\users\<user>"
    const std::wstring cache = L"\\Brannoc Studios\\KV Core\\cache";

    const GuardCase cases[] = {
        {"system folder", shellFolder(CSIDL_SYSTEM), true},
        {"below the system folder", windows + L"\\System32\\drivers", true},
        {"32-bit system folder", windows + L"\\SysWOW64", true},
        {"side-by-side store", windows + L"\\WinSxS\\x86_tavrel", true},
        {"below the Windows folder, another spelling", upperCase(windows) + L"/Temp/../Fonts/x", true},
        {"another profile", profiles + L"\\Someone Else", true},
        {"inside another profile", profiles + L"\\Someone Else\\AppData\\Local" + cache, true},
        {"the public profile's documents", profiles + L"\\Public\\Documents\\Tavrel", true},
        {"another profile reached through ..", profile + L"\\..\\Someone Else\\Documents", true},
        {"administrative share", L"\\\\localhost\\C$" + afterDrive, true},
        {"long-path UNC to the Windows folder", L"\\\\?\\UNC\\127.0.0.1\\c$" + windows.substr(2), true},
        {"share below its root", L"\\\\server\\share\\Tavrel" + cache, true},
        {"share with forward slashes", L"//server/share/Tavrel/cache", true},
        {"below Program Files", shellFolder(CSIDL_PROGRAM_FILES) + L"\\Tavrel Games\\cache", false},
        {"below ProgramData", shellFolder(CSIDL_COMMON_APPDATA) + cache, false},
        {"this user's local application data", localData + cache, false},
        {"this user's roaming application data", shellFolder(CSIDL_APPDATA) + L"\\Tavrel\\cache", false},
        {"another drive", L"Z:\\Games\\Tavrel" + cache, false},
    };
    // The label and the path are printed on failure so the failing row can be found.
    for (const GuardCase& c : cases)
        EXPECT_EQ(c.refused, isProtectedFolder(c.path)) << c.what << ": " << narrow(c.path);
}

// A drive letter followed by '\' or '/' is accepted, with or without the "\\?\" prefix. Relative,
// drive-relative and rooted-without-drive names are rejected, as are UNC paths in any form, even
// those reaching the local machine.
TEST(ProtectedFolders, OnlyADriveLetterAndASeparatorOnALocalDriveIsFullyQualifiedAndLocal)
{
    for (const wchar_t* path : {L"C:\\Games\\Tavrel", L"c:/Games", L"\\\\?\\C:\\Games", L"Z:\\"})
        EXPECT_TRUE(isFullyQualifiedLocalPath(path)) << narrow(path);
    for (const wchar_t* path : {L"", L".", L"..\\Tavrel", L"Tavrel", L".\\Tavrel", L"C:", L"C:Tavrel", L"\\Tavrel",
                                L"\\\\server\\share\\Tavrel", L"\\\\?\\UNC\\server\\share\\Tavrel", L"\\\\localhost\\C$\\Games"})
        EXPECT_FALSE(isFullyQualifiedLocalPath(path)) << narrow(path);
}

// The reference comes from the plain spelling of a folder that exists. Every other spelling,
// including one through the missing "Other" folder and "..", must canonicalize to the same path.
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
        // CompareStringOrdinal returns CSTR_EQUAL (2) on a case-insensitive match. Subtracting it
        // makes a match read 0, an ordered mismatch read -1 or 1, and a failed call read -2.
        EXPECT_EQ(0, ::CompareStringOrdinal(expected.c_str(), -1, canonical.c_str(), -1, TRUE) - CSTR_EQUAL)
            << narrow(spelling) << " gave " << narrow(canonical);
    }
}

}  // namespace

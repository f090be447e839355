/*
 * Tests RegistryKey, a record of a root key, a path and the last error that can hold an open
 * handle. Every test works in a throwaway key under HKEY_CURRENT_USER made by ScratchKey.
 * ScratchKey writes and checks values through the registry API directly, so setup and verification
 * do not go through the class under test. The tests cover display names, the closed starting
 * state, reading text with its size limit, deleting values with and without a handle, moving,
 * copying the location, and reopening.
 */
#include "utilities/RegistryKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// Gives each ScratchKey in the process its own suffix. It is atomic so that objects built on
// different threads still get distinct numbers.
std::atomic<unsigned> g_keyCounter{0};

// A fresh key under HKCU\Software\TavrelTests, removed with everything in it when the object ends.
class ScratchKey {
public:
    // Builds a name such as "Software\TavrelTests\registry-key-1234-0" from the process id and the
    // counter. The creation result is not checked, and the handle is closed at once because the
    // tests reach the key again by path.
    ScratchKey()
        : path_(L"Software\\TavrelTests\\registry-key-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(g_keyCounter++))
    {
        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        ::RegCloseKey(key);
    }
    // Removes the key's subkeys and values, then the key by its name. Errors are ignored, so a key
    // that is already gone does not fail the test.
    ~ScratchKey()
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }
    // Each object owns the removal of its one key, so a copy would delete the same key a second
    // time.
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::wstring& path() const { return path_; }

    // ASSERT_EQ inside a void helper returns only from the helper, but the failure still marks the
    // calling test as failed.
    void setValue(const std::wstring& name, DWORD type, const void* data, DWORD bytes) const
    {
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(HKEY_CURRENT_USER, path_.c_str(), name.c_str(), type, data, bytes));
    }
    void setString(const std::wstring& name, const std::wstring& text) const
    {
        // The byte count includes the terminator, for example "abc" is (3 + 1) * 2 = 8 bytes.
        setValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // RRF_RT_ANY with no buffer checks only that a value of any type exists.
    bool hasValue(const std::wstring& name) const
    {
        return ::RegGetValueW(HKEY_CURRENT_USER, path_.c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr,
                              nullptr) == ERROR_SUCCESS;
    }

private:
    std::wstring path_;
};

struct DisplayNameCase {
    HKEY root;
    const wchar_t* expected;
};

// Roots with no known name, such as the performance-data root or a null handle, appear as
// "UNKNOWN".
TEST(RegistryKey, DisplayNameIsTheRootsNameABackslashAndThePath)
{
    const DisplayNameCase cases[] = {
        {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE\\Software\\Tavrel"},
        {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER\\Software\\Tavrel"},
        {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT\\Software\\Tavrel"},
        {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG\\Software\\Tavrel"},
        {HKEY_USERS, L"HKEY_USERS\\Software\\Tavrel"},
        {HKEY_PERFORMANCE_DATA, L"UNKNOWN\\Software\\Tavrel"},
        {nullptr, L"UNKNOWN\\Software\\Tavrel"},
    };
    for (const DisplayNameCase& c : cases)
        EXPECT_EQ(c.expected, RegistryKey(c.root, L"Software\\Tavrel").displayName());
    EXPECT_EQ(L"HKEY_CLASSES_ROOT\\velmo", RegistryKey(HKEY_CLASSES_ROOT, L"velmo").displayName());
}

TEST(RegistryKey, StartsClosedWithNoError)
{
    const RegistryKey key(HKEY_LOCAL_MACHINE, L"Software\\Tavrel");
    EXPECT_FALSE(key.isOpen());
    EXPECT_EQ(nullptr, key.handle());
    EXPECT_EQ(ERROR_SUCCESS, key.lastError());
    EXPECT_EQ(HKEY_LOCAL_MACHINE, key.root());
    EXPECT_EQ(L"Software\\Tavrel", key.path());
}

TEST(RegistryKey, OpeningAMissingKeyFailsAndKeepsTheError)
{
    ScratchKey scratch;
    RegistryKey key(HKEY_CURRENT_USER, scratch.path() + L"\\missing");
    EXPECT_FALSE(key.open(KEY_ALL_ACCESS));
    EXPECT_FALSE(key.isOpen());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.lastError());
}

// The value starts as "before" so that a read which left it untouched would show. "Embedded" stops
// at its first NUL, and the unterminated 6-byte binary value still reads as "abc".
TEST(RegistryKey, ReadsTextValuesUpToTheirFirstNul)
{
    ScratchKey scratch;
    scratch.setString(L"ClientPath", L"C:\\Games\\Tavrel\\Tavrel.exe");
    scratch.setString(L"Empty", L"");
    const wchar_t twoTexts[] = L"first\0second";
    scratch.setValue(L"Embedded", REG_MULTI_SZ, twoTexts, sizeof twoTexts);
    const wchar_t unterminated[] = {L'a', L'b', L'c'};
    scratch.setValue(L"Unterminated", REG_BINARY, unterminated, sizeof unterminated);
    const std::wstring expandable = L"%TEMP%\\x";
    scratch.setValue(L"Expandable", REG_EXPAND_SZ, expandable.c_str(),
                     static_cast<DWORD>((expandable.size() + 1) * sizeof(wchar_t)));

    RegistryKey key(HKEY_CURRENT_USER, scratch.path());
    ASSERT_TRUE(key.open(KEY_ALL_ACCESS));
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"ClientPath", L"C:\\Games\\Tavrel\\Tavrel.exe"},
        {L"Empty", L""},
        {L"Embedded", L"first"},
        {L"Unterminated", L"abc"},
        {L"Expandable", L"%TEMP%\\x"},  // the type is not examined, nothing is expanded
    };
    for (const auto& c : cases) {
        std::wstring value = L"before";
        EXPECT_TRUE(key.readStringValue(c.first, value)) << c.first;
        EXPECT_EQ(c.second, value) << c.first;
        EXPECT_EQ(ERROR_SUCCESS, key.lastError());
    }
}

TEST(RegistryKey, ReadsValuesOfUpTo2047BytesAndRefusesLargerOnes)
{
    ScratchKey scratch;
    const std::wstring fits(1022, L'x');  // 1,023 characters with the terminator: 2,046 bytes
    // 1,024 characters with the terminator: 2,048 bytes, one more than the limit.
    const std::wstring tooLong(1023, L'y');
    scratch.setString(L"Fits", fits);
    scratch.setString(L"TooLong", tooLong);
    // 2,047 is the largest size accepted, and an odd count leaves half a character at the end.
    const std::string oddBytes(2047, 'z');
    scratch.setValue(L"Odd", REG_BINARY, oddBytes.data(), 2047);

    RegistryKey key(HKEY_CURRENT_USER, scratch.path());
    ASSERT_TRUE(key.open(KEY_READ));
    std::wstring value;
    EXPECT_TRUE(key.readStringValue(L"Fits", value));
    EXPECT_EQ(fits, value);
    EXPECT_TRUE(key.readStringValue(L"Odd", value));
    EXPECT_EQ(1024u, value.size());  // the last, half character stays followed by zeros

    // A failed read must leave the caller's string as it was, whether the value is too large or
    // missing.
    value = L"unchanged";
    EXPECT_FALSE(key.readStringValue(L"TooLong", value));
    EXPECT_EQ(ERROR_MORE_DATA, key.lastError());
    EXPECT_EQ(L"unchanged", value);
    EXPECT_FALSE(key.readStringValue(L"Missing", value));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.lastError());
    EXPECT_EQ(L"unchanged", value);
}

// The record was never opened, so the read has no handle to use and must report an error.
TEST(RegistryKey, ReadingThroughAClosedRecordFails)
{
    ScratchKey scratch;
    scratch.setString(L"Value", L"x");
    RegistryKey key(HKEY_CURRENT_USER, scratch.path());
    std::wstring value;
    EXPECT_FALSE(key.readStringValue(L"Value", value));
    EXPECT_NE(ERROR_SUCCESS, key.lastError());
}

// With a handle the value is deleted through it; without one, the record deletes by root and path.
TEST(RegistryKey, DeletesValuesThroughTheOpenHandleOrByLocation)
{
    ScratchKey scratch;
    scratch.setString(L"ThroughHandle", L"1");
    scratch.setString(L"ByLocation", L"2");
    scratch.setString(L"Kept", L"3");

    RegistryKey open(HKEY_CURRENT_USER, scratch.path());
    ASSERT_TRUE(open.open(KEY_SET_VALUE));
    EXPECT_TRUE(open.deleteValue(L"ThroughHandle"));
    EXPECT_EQ(ERROR_SUCCESS, open.lastError());

    RegistryKey closed(HKEY_CURRENT_USER, scratch.path());
    EXPECT_TRUE(closed.deleteValue(L"ByLocation"));

    EXPECT_FALSE(scratch.hasValue(L"ThroughHandle"));
    EXPECT_FALSE(scratch.hasValue(L"ByLocation"));
    EXPECT_TRUE(scratch.hasValue(L"Kept"));
}

// A missing value counts as deleted, but lastError still records ERROR_FILE_NOT_FOUND.
TEST(RegistryKey, DeletingAMissingValueCountsAsDeletedAndARefusedDeletionFails)
{
    ScratchKey scratch;
    RegistryKey key(HKEY_CURRENT_USER, scratch.path());
    EXPECT_TRUE(key.deleteValue(L"Missing"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.lastError());

    RegistryKey missingKey(HKEY_CURRENT_USER, scratch.path() + L"\\a\\b");
    EXPECT_TRUE(missingKey.deleteValue(L"Missing"));  // a missing key is reported as not found too
    RegistryKey readOnly(HKEY_CURRENT_USER, scratch.path());
    ASSERT_TRUE(readOnly.open(KEY_QUERY_VALUE));
    // The value is written after the handle was opened with only KEY_QUERY_VALUE. The handle lacks
    // the right to set values, so the deletion is denied and the value stays.
    scratch.setString(L"Protected", L"x");
    EXPECT_FALSE(readOnly.deleteValue(L"Protected"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, readOnly.lastError());
    EXPECT_TRUE(scratch.hasValue(L"Protected"));
}

// Whether a handle still refers to an open key.
bool handleIsOpen(HKEY handle)
{
    // A query with every output pointer null succeeds only on a handle that is still open.
    return ::RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The move hands the handle to the new record and leaves the source closed. Ending the new record
// closes the handle, and the later close() of the emptied source must not close it again.
TEST(RegistryKey, AMovedRecordTakesTheHandleAndClosesItOnce)
{
    ScratchKey scratch;
    RegistryKey original(HKEY_CURRENT_USER, scratch.path());
    ASSERT_TRUE(original.open(KEY_READ));
    const HKEY handle = original.handle();
    {
        const RegistryKey moved(std::move(original));
        EXPECT_EQ(handle, moved.handle());
        EXPECT_FALSE(original.isOpen());
        EXPECT_TRUE(handleIsOpen(handle));
    }
    EXPECT_FALSE(handleIsOpen(handle));
    original.close();  // holds nothing: closes nothing
}

// location() gives a closed record with the same root, path and error, and leaves the original's
// handle open.
TEST(RegistryKey, LocationIsAClosedCopyOfRootPathAndError)
{
    ScratchKey scratch;
    RegistryKey key(HKEY_CURRENT_USER, scratch.path());
    ASSERT_TRUE(key.open(KEY_READ));
    key.setLastError(5);
    const RegistryKey copy = key.location();
    EXPECT_FALSE(copy.isOpen());
    EXPECT_EQ(HKEY_CURRENT_USER, copy.root());
    EXPECT_EQ(scratch.path(), copy.path());
    EXPECT_EQ(5, copy.lastError());
    EXPECT_TRUE(key.isOpen());
}

TEST(RegistryKey, OpeningAgainClosesTheFormerHandleFirst)
{
    ScratchKey scratch;
    RegistryKey key(HKEY_CURRENT_USER, scratch.path());
    ASSERT_TRUE(key.open(KEY_READ));
    const HKEY first = key.handle();
    ASSERT_TRUE(key.open(KEY_READ));
    EXPECT_TRUE(key.isOpen());
    if (key.handle() != first) {  // the system may hand out the freed handle value again
        EXPECT_FALSE(handleIsOpen(first));
    }
    key.close();
    EXPECT_FALSE(key.isOpen());
    // Whatever value handle() keeps after close(), it no longer answers as an open key.
    EXPECT_FALSE(handleIsOpen(key.handle()));
}

}  // namespace

/*
 * Checks that toLongPathForm, needsLongPathForm and FileSystemPath turn paths into extended-length
 * form. A table compares expected long forms for drive, share, normalised and already-prefixed
 * paths, and a relative name is resolved against the current folder. Further tests pin the
 * 259/260-character boundary and create, find and delete a real file deeper than MAX_PATH.
 */
#include "utilities/LongPath.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// At 300 characters this name alone is longer than MAX_PATH, so every table path needs the long
// form.
const std::wstring kLongName(300, L'n');

struct LongFormCase {
    const char* name;
    std::wstring path;
    std::wstring longForm;
};

// Shares take the "\\?\UNC\" prefix, while paths already in "\\?\" or "\\.\" form come back
// unchanged.
const LongFormCase kLongFormCases[] = {
    {"DrivePath", L"C:\\games\\" + kLongName, L"\\\\?\\C:\\games\\" + kLongName},
    {"TrailingBackslashKept", L"C:\\games\\" + kLongName + L"\\", L"\\\\?\\C:\\games\\" + kLongName + L"\\"},
    {"ForwardSlashesAndDotsNormalised", L"C:/games/./x/../" + kLongName, L"\\\\?\\C:\\games\\" + kLongName},
    {"NetworkShare", L"\\\\server\\share\\" + kLongName, L"\\\\?\\UNC\\server\\share\\" + kLongName},
    {"AlreadyLong", L"\\\\?\\C:\\games\\" + kLongName, L"\\\\?\\C:\\games\\" + kLongName},
    {"DeviceNamespace", L"\\\\.\\C:\\games\\" + kLongName, L"\\\\.\\C:\\games\\" + kLongName},
};

class LongForm : public ::testing::TestWithParam<LongFormCase> {};

TEST_P(LongForm, IsTheAbsoluteNormalisedPathWithTheExtendedLengthPrefix)
{
    EXPECT_EQ(GetParam().longForm, toLongPathForm(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Table, LongForm, ::testing::ValuesIn(kLongFormCases),
                         [](const ::testing::TestParamInfo<LongFormCase>& info) { return info.param.name; });

TEST(LongForm, MakesARelativePathAbsolute)
{
    wchar_t current[MAX_PATH + 1] = {};
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH + 1, current), 0u);
    std::wstring folder = current;
    // A root such as "C:\" already ends in a backslash, so one is added only when missing, which
    // avoids a doubled separator.
    if (folder.back() != L'\\')
        folder += L'\\';
    EXPECT_EQ(L"\\\\?\\" + folder + kLongName, toLongPathForm(kLongName));
}

TEST(FileSystemPath, KeepsAPathOf259CharactersAndExtendsOneOf260)
{
    const std::wstring fits = L"C:\\" + std::wstring(256, L'a');
    ASSERT_EQ(259u, fits.size());
    EXPECT_FALSE(needsLongPathForm(fits));
    // This compares pointers, so it passes only if get() returns the caller's own buffer.
    EXPECT_EQ(fits.c_str(), FileSystemPath(fits).get()) << "a short path is handed on as it is, not copied";

    const std::wstring tooLong = fits + L"b";
    EXPECT_TRUE(needsLongPathForm(tooLong));
    EXPECT_EQ(L"\\\\?\\" + tooLong, std::wstring(FileSystemPath(tooLong).get()));
}

TEST(FileSystemPath, ReachesAFileBeyondMaxPath)
{
    ScratchFolder scratch;
    const std::wstring folder = scratch / std::wstring(200, L'f');
    // The 100-character name after the 200-character folder pushes the file path past MAX_PATH.
    const std::wstring file = folder + L"\\" + std::wstring(100, L'g');
    ASSERT_TRUE(::CreateDirectoryW(FileSystemPath(folder).get(), nullptr));
    ASSERT_TRUE(writeFileBytes(FileSystemPath(file).get(), "deep"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(FileSystemPath(file).get()));
    // The file goes before its folder because RemoveDirectoryW fails on a folder that is not
    // empty.
    EXPECT_TRUE(::DeleteFileW(FileSystemPath(file).get()));
    EXPECT_TRUE(::RemoveDirectoryW(FileSystemPath(folder).get()));
}

}  // namespace

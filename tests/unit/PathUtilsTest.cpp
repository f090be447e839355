#include "utilities/PathUtils.h"

#include "base/PathText.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const wchar_t* path;
    const wchar_t* parent;
    const wchar_t* leaf;
};

const PathCase kPathCases[] = {
    {L"C:\\Games\\Client\\Client.exe", L"C:\\Games\\Client", L"Client.exe"},
    {L"C:\\Games\\Client\\", L"C:\\Games", L"Client"},   // one trailing separator is skipped
    {L"C:\\Games\\Client\\\\", L"C:\\Games\\Client", L""},  // only one
    {L"C:/Games/Client/Client.exe", L"C:/Games/Client", L"Client.exe"},
    {L"C:\\Games/Client", L"C:\\Games", L"Client"},
    {L"C:\\Data\\cache\\", L"C:\\Data", L"cache"},
    {L"C:\\Data\\cache/", L"C:\\Data", L"cache"},
    {L"cache", L".", L"cache"},
    {L"cache\\", L".", L"cache"},
    {L"Client.exe", L".", L"Client.exe"},
    {L"", L".", L""},
    {L"\\", L".", L""},
    {L"x", L".", L"x"},
    {L"C:\\Client.exe", L"C:", L"Client.exe"},
    {L"\\Client.exe", L"", L"Client.exe"},
    {L"\\\\server\\share\\file", L"\\\\server\\share", L"file"},
};

class PathOperations : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathOperations, ParentPathAndLeafNameSplitAtTheLastInnerSeparator)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(std::wstring(c.parent), parentPath(c.path)) << c.path;
    EXPECT_EQ(std::wstring(c.leaf), leafName(c.path)) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Table, PathOperations, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return "Case" + std::to_string(info.index); });

struct EndsWithCase {
    const wchar_t* text;
    const wchar_t* suffix;
    bool expected;
};

const EndsWithCase kEndsWithCases[] = {
    {L"C:\\Games\\Tavrel", L"\\Tavrel", true},
    {L"C:\\Games\\tavrel", L"\\Tavrel", false},  // case-sensitive
    {L"C:\\Games\\Tavrel\\", L"\\Tavrel", false},
    {L"C:\\Games\\TavrelClient", L"\\Tavrel", false},
    {L"C:\\Tavrel\\Games", L"\\Tavrel", false},
    {L"\\Tavrel", L"\\Tavrel", true},
    {L"Tavrel", L"\\Tavrel", false},
    {L"", L"\\Tavrel", false},
    {L"abcabc", L"abc", true},
    {L"aaa", L"aa", true},
    {L"C:\\x", L"", true},
    {L"", L"", true},
};

class EndsWithTable : public ::testing::TestWithParam<EndsWithCase> {};

TEST_P(EndsWithTable, ComparesTheEndCaseSensitively)
{
    const EndsWithCase& c = GetParam();
    EXPECT_EQ(c.expected, endsWith(c.text, c.suffix)) << c.text << L" / " << c.suffix;
}

INSTANTIATE_TEST_SUITE_P(Table, EndsWithTable, ::testing::ValuesIn(kEndsWithCases),
                         [](const ::testing::TestParamInfo<EndsWithCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace

namespace {

// Where one folder lies against another: the judgement every "inside the client's folders" and "below
// Program Files" decision rests on, so a near miss ("C:\ab" beside "C:\a") must never count.
struct PlaceCase {
    const wchar_t* path;
    const wchar_t* folder;
    bool atOrBelow;
    bool below;
};

const PlaceCase kPlaceCases[] = {
    {L"C:\\Games\\Tavrel", L"C:\\Games\\Tavrel", true, false},
    {L"c:\\games\\TAVREL", L"C:\\Games\\Tavrel", true, false},  // names compare without case
    {L"C:\\Games\\Tavrel\\", L"C:\\Games\\Tavrel", true, false},
    {L"C:\\Games\\Tavrel\\cache", L"C:\\Games\\Tavrel", true, true},
    {L"C:\\Games\\Tavrel/cache", L"C:\\Games\\Tavrel", true, true},
    {L"C:\\Games\\Tavrel\\cache", L"C:\\Games\\Tavrel\\", true, true},
    {L"C:\\Games\\TavrelOther", L"C:\\Games\\Tavrel", false, false},
    {L"C:\\Games\\Tavre", L"C:\\Games\\Tavrel", false, false},
    {L"C:\\Games", L"C:\\Games\\Tavrel", false, false},
    {L"C:\\Games\\Tavrel", L"C:\\", true, true},
    {L"D:\\Games\\Tavrel", L"C:\\", false, false},
    {L"C:\\Games\\Tavrel", L"", false, false},
};

class PlaceOfAPath : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceOfAPath, IsAtOrBelowAFolderOnlyAtASeparator)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(c.atOrBelow, isAtOrBelow(c.path, c.folder)) << c.path << L" against " << c.folder;
    EXPECT_EQ(c.below, isBelow(c.path, c.folder)) << c.path << L" against " << c.folder;
}

INSTANTIATE_TEST_SUITE_P(Table, PlaceOfAPath, ::testing::ValuesIn(kPlaceCases));

TEST(PlainNames, APathSpellsTheSameNameOnlyWithoutATrailingDotOrSpace)
{
    EXPECT_TRUE(isPlainPathName(L"world.dat"));
    EXPECT_TRUE(isPlainPathName(L".config"));
    EXPECT_FALSE(isPlainPathName(L"d."));
    EXPECT_FALSE(isPlainPathName(L"d "));
    EXPECT_FALSE(isPlainPathName(L""));
}

// A whole path is plain when each of its names is; the prefix that hands a path over as written is no
// name, whether the API's "\\?\" or the system's own "\??\".
TEST(PlainNames, AWholePathIsPlainWhenEachNameIs)
{
    for (const wchar_t* path : {L"C:\\Games\\Tavrel\\world.dat", L"\\\\?\\C:\\Games\\x", L"\\??\\C:\\Games\\x",
                                L"\\\\server\\share\\x"})
        EXPECT_TRUE(hasOnlyPlainPathNames(path)) << path;
    for (const wchar_t* path : {L"C:\\Games.\\x", L"C:\\Games \\x", L"\\\\?\\C:\\d.\\f", L"C:\\Games\\x."})
        EXPECT_FALSE(hasOnlyPlainPathNames(path)) << path;
}

// Only a drive's root and a UNC share name one place whatever the current drive and folder are.
TEST(AbsolutePaths, OnlyADriveRootOrAShareIsAbsolute)
{
    for (const wchar_t* path : {L"C:\\Games", L"c:/Games", L"\\\\server\\share"})
        EXPECT_TRUE(isAbsolutePath(path)) << path;
    for (const wchar_t* path : {L"Games", L"\\Games", L"C:Games", L"C:", L"\\\\\\x", L""})
        EXPECT_FALSE(isAbsolutePath(path)) << path;
}

// The prefix is taken off the way the system reads it: a UNC share in either spelling, its "UNC" in any
// case, becomes "\\server\share"; other device paths and plain paths stay as they are.
TEST(LongPathPrefix, IsTakenOffBothSpellingsAndTheirUncForm)
{
    struct Case {
        const wchar_t* path;
        bool prefixed;
        const wchar_t* without;
    };
    const Case cases[] = {
        {L"\\\\?\\C:\\Games", true, L"C:\\Games"},
        {L"\\??\\C:\\Games", true, L"C:\\Games"},
        {L"\\\\?\\UNC\\server\\share", true, L"\\\\server\\share"},
        {L"\\??\\unc\\server\\share", true, L"\\\\server\\share"},
        {L"\\\\.\\C:\\Games", false, L"\\\\.\\C:\\Games"},
        {L"C:\\Games", false, L"C:\\Games"},
        {L"\\\\server\\share", false, L"\\\\server\\share"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.prefixed, hasLongPathPrefix(c.path)) << c.path;
        EXPECT_EQ(std::wstring(c.without), withoutLongPathPrefix(c.path)) << c.path;
    }
}

TEST(PlainNames, SettingTextWithASeparatorDriveOrWildcardIsNoPartOfAName)
{
    EXPECT_TRUE(isPlainNamePart(L"KVCore_1234"));
    EXPECT_TRUE(isPlainNamePart(L""));
    for (const wchar_t* text : {L"..\\x", L"a/b", L"C:x", L"*", L"log?", L"a<b", L"a>b", L"a\"b", L"a|b"})
        EXPECT_FALSE(isPlainNamePart(text)) << text;
}

}  // namespace

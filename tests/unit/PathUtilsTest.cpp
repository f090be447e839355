#include "utilities/PathUtils.h"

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

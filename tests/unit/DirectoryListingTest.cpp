/*
 * Tests for DirectoryListing on scratch folders, one folder level at a time. A listing is built
 * from a folder and a pattern. While valid() is true, advance() moves to the next entry, whose
 * name, full path, folder flag and attributes are then read. The last entry is read in the round
 * in which valid() turns false. The tests expect entries one level deep only, trailing separators
 * dropped, and nothing listed for a missing folder or for any name that is not a fully qualified
 * path to a folder.
 */
#include "utilities/DirectoryListing.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace testing_support;

// Walks a listing the way the program does (advance, then handle) and records what each entry showed.
std::map<std::wstring, std::pair<std::wstring, bool>> walk(DirectoryListing& listing, int* visits = nullptr)
{
    // Keyed by name, so the order in which entries arrive does not matter; a repeated name would
    // overwrite its entry and make the map smaller than the visit count.
    std::map<std::wstring, std::pair<std::wstring, bool>> entries;
    int count = 0;
    // Checking valid() before advance() and reading after it records the final entry too: with one
    // file, valid() is true, advance() reads it, it is recorded, and valid() is then false, giving
    // one visit.
    while (listing.valid()) {
        listing.advance();
        entries[listing.currentName()] = {listing.currentPath(), listing.currentIsFolder()};
        ++count;
    }
    // The count is kept apart from the map so a caller can spot an entry visited twice.
    if (visits)
        *visits = count;
    return entries;
}

TEST(DirectoryListing, AnEmptyFolderIsInvalidAtOnce)
{
    ScratchFolder scratch;
    DirectoryListing listing(scratch.path(), L"*.*");
    // A folder holding only its "." and ".." entries counts as empty, so the listing has nothing
    // to visit.
    EXPECT_FALSE(listing.valid());
}

TEST(DirectoryListing, AFolderWithOneFileVisitsItOnce)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"only.txt", "x"));
    DirectoryListing listing(scratch.path(), L"*.*");
    ASSERT_TRUE(listing.valid());
    listing.advance();
    EXPECT_FALSE(listing.valid());  // the last entry is handled in the round the listing turns invalid
    EXPECT_EQ(L"only.txt", listing.currentName());
    EXPECT_EQ(scratch / L"only.txt", listing.currentPath());
    EXPECT_FALSE(listing.currentIsFolder());
    // The attributes must agree with currentIsFolder(): no directory bit for a plain file.
    EXPECT_EQ(0u, listing.currentAttributes() & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(DirectoryListing, VisitsEveryFileAndFolderOnceWithItsFullPath)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"a.bin", ""));
    ASSERT_TRUE(writeFileBytes(scratch / L"b.file_crcs", ""));
    ASSERT_TRUE(::CreateDirectoryW((scratch / L"sub").c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(scratch / L"sub\\inner.txt", ""));  // not listed: one level only

    DirectoryListing listing(scratch.path(), L"*.*");
    int visits = 0;
    const auto entries = walk(listing, &visits);
    // Three visits means the "." and ".." entries are skipped and inner.txt below sub is not
    // reached.
    EXPECT_EQ(3, visits);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(std::make_pair(scratch / L"a.bin", false), entries.at(L"a.bin"));
    EXPECT_EQ(std::make_pair(scratch / L"b.file_crcs", false), entries.at(L"b.file_crcs"));
    EXPECT_EQ(std::make_pair(scratch / L"sub", true), entries.at(L"sub"));
}

TEST(DirectoryListing, DropsTrailingSeparatorsOfTheFolder)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"f.txt", ""));
    // One backslash, one slash, and a mixed run of three, all of which must be stripped back to
    // the plain scratch path.
    for (const wchar_t* trailing : {L"\\", L"/", L"\\\\/"}) {
        DirectoryListing listing(scratch.path() + trailing, L"*.*");
        EXPECT_EQ(scratch.path(), listing.folder());
        const auto entries = walk(listing);
        ASSERT_EQ(1u, entries.size()) << trailing;
        EXPECT_EQ(scratch / L"f.txt", entries.begin()->second.first);
    }
}

TEST(DirectoryListing, ListsOnlyEntriesMatchingThePattern)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"LogId1.html", ""));
    ASSERT_TRUE(writeFileBytes(scratch / L"LogId2.html", ""));
    ASSERT_TRUE(writeFileBytes(scratch / L"other.log", ""));
    // The pattern is a wildcard applied to names: "LogId*.html" matches the two html files and not
    // other.log.
    DirectoryListing listing(scratch.path(), L"LogId*.html");
    const auto entries = walk(listing);
    EXPECT_EQ(2u, entries.size());
    EXPECT_EQ(0u, entries.count(L"other.log"));
}

TEST(DirectoryListing, AMissingFolderOrAnEmptyFolderNameListsNothing)
{
    ScratchFolder scratch;
    DirectoryListing missing(scratch / L"missing", L"*.*");
    EXPECT_FALSE(missing.valid());
    DirectoryListing unnamed(L"", L"*.*");
    EXPECT_FALSE(unnamed.valid());
    // advance() on a listing that was never valid must leave it invalid.
    unnamed.advance();  // harmless once invalid
    EXPECT_FALSE(unnamed.valid());
}

// The search a listing would start for the name with its trailing separators dropped.
bool naiveSearchFindsSomething(std::wstring folder)
{
    // Mirrors the trailing-separator drop, so the case table below is checked against the same
    // search a listing would begin with.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    WIN32_FIND_DATAW entry;
    // For example, "" becomes "\*.*", which searches the root of the current drive and finds
    // entries.
    const HANDLE search = ::FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    return true;
}

TEST(DirectoryListing, ANameThatDoesNotSpellOneFolderListsNothing)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"here.txt", "x"));
    ASSERT_TRUE(::CreateDirectoryW((scratch / L"sub").c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(scratch / L"sub\\inner.txt", "x"));
    // The drive-relative rows need the scratch path to start with a letter and a colon, so that
    // substr(0, 2) yields a spelling such as "C:".
    ASSERT_EQ(L':', scratch.path()[1]) << "the scratch folder is on a drive";
    const std::wstring drive = scratch.path().substr(0, 2);
    // Relative spellings such as ".", ".." and "..\sub" resolve against the current folder, which
    // this makes sub, so each of them names a real folder with entries.
    CurrentFolder current(scratch / L"sub");

    struct Case {
        std::wstring folder;
        // Rows marked false, such as a missing name or "sub\...", find nothing even with a plain
        // search; they must still not list.
        bool wouldList;  // a search built from the name would find entries
    };
    const Case cases[] = {
        {L"", true},
        {L"\\", true},
        {L"/", true},
        {L"\\\\/", true},
        {drive, true},
        {drive + L".", true},
        {drive + L"..", true},
        {drive + L".\\", true},
        {drive + L"\\", true},
        {drive + L"/", true},
        {drive + L"\\.", true},
        {drive + L"\\..", true},
        {drive + L"/./", true},
        {L".", true},
        {L"..", true},
        {L"..\\sub", true},
        {L"inner-folder-free-name", false},
        {scratch.path().substr(2), true},
        {scratch / L".", true},
        {scratch / L"sub\\..", true},
        {scratch / L"sub\\.\\", true},
        {scratch / L"sub\\...", false},
        {L"\\\\?\\" + drive, true},
        {L"\\\\?\\" + drive + L"\\", true},
        {L"\\\\.\\" + drive + L"\\.", true},
    };
    for (const Case& c : cases) {
        if (c.wouldList) {
            // This guards the row itself: a spelling that a plain search could not list would
            // prove nothing about the listing refusing it.
            ASSERT_TRUE(naiveSearchFindsSomething(c.folder)) << "case shows nothing: " << narrow(c.folder);
        }
        DirectoryListing listing(c.folder, L"*.*");
        // Every row is expected to be invalid: bare roots, drive-relative and relative names,
        // names without a drive, any "." or ".." component, and prefixed drive roots.
        EXPECT_FALSE(listing.valid()) << narrow(c.folder);
    }
}

TEST(DirectoryListing, AFullyQualifiedNameListsInEverySpelling)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"f.txt", ""));
    std::wstring forward = scratch.path();
    // Forward slashes in place of every backslash.
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    // The plain, forward-slash and "\\?\"-prefixed spellings of the same folder must each list its
    // single file.
    for (const std::wstring& folder : {scratch.path(), forward, L"\\\\?\\" + scratch.path()}) {
        DirectoryListing listing(folder, L"*.*");
        const auto entries = walk(listing);
        ASSERT_EQ(1u, entries.size()) << narrow(folder);
        EXPECT_EQ(L"f.txt", entries.begin()->first);
    }
}

}  // namespace

#include "base/UniqueHandle.h"
#include "engine/RemovalTally.h"
#include "removal/DirectoryTree.h"
#include "utilities/LongPath.h"

#include "DeletionProbeRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace testing_support;

bool makeFolders(const std::wstring& root, const std::vector<std::wstring>& folders)
{
    for (const std::wstring& folder : folders)
        if (!::CreateDirectoryW(FileSystemPath(root + L"\\" + folder).get(), nullptr))
            return false;
    return true;
}

bool makeFiles(const std::wstring& root, const std::vector<std::wstring>& files)
{
    for (const std::wstring& file : files)
        if (!writeFileBytes(FileSystemPath(root + L"\\" + file).get(), narrow(file)))
            return false;
    return true;
}

std::vector<std::string> removalLines(const std::wstring& root, const std::vector<std::wstring>& folders)
{
    std::vector<std::string> lines;
    for (const std::wstring& folder : folders)
        lines.push_back("Event\tRemoving directory " + narrow(root + L"\\" + folder));
    return lines;
}

TEST(ListTree, ListsFoldersInPreOrderAndFilesWithTheirRelativePaths)
{
    ScratchFolder scratch;
    ASSERT_TRUE(makeFolders(scratch.path(), {L"a", L"a\\b", L"a\\b\\c", L"d", L"d\\e"}));
    ASSERT_TRUE(makeFiles(scratch.path(), {L"top.txt", L"a\\one.txt", L"a\\b\\c\\two.txt", L"d\\e\\three.txt"}));

    std::vector<std::wstring> folders = {L"earlier\\"}, files;
    ASSERT_TRUE(listTree(scratch.path() + L"\\", L"pre\\", folders, files));

    ASSERT_EQ(6u, folders.size());
    EXPECT_EQ(L"earlier\\", folders[0]) << "the lists are appended to";
    const std::set<std::wstring> folderSet(folders.begin() + 1, folders.end());
    EXPECT_EQ((std::set<std::wstring>{L"pre\\a\\", L"pre\\a\\b\\", L"pre\\a\\b\\c\\", L"pre\\d\\", L"pre\\d\\e\\"}),
              folderSet);
    // Pre-order: every folder comes after its parent, and a folder's sub-folders follow it directly.
    for (std::size_t i = 2; i < folders.size(); ++i) {
        const std::wstring parent = folders[i].substr(0, folders[i].rfind(L'\\', folders[i].size() - 2) + 1);
        if (parent != L"pre\\") {
            EXPECT_EQ(parent, folders[i - 1].substr(0, parent.size())) << narrow(folders[i]);
        }
    }
    const std::set<std::wstring> fileSet(files.begin(), files.end());
    EXPECT_EQ((std::set<std::wstring>{L"pre\\top.txt", L"pre\\a\\one.txt", L"pre\\a\\b\\c\\two.txt",
                                      L"pre\\d\\e\\three.txt"}),
              fileSet);
}

TEST(ListTree, FailsForAMissingFolder)
{
    ScratchFolder scratch;
    std::vector<std::wstring> folders, files;
    EXPECT_FALSE(listTree(scratch / L"missing\\", L"", folders, files));
    EXPECT_TRUE(folders.empty() && files.empty());
}

TEST(PathHasFolder, MatchesAWholeComponentInAnyCase)
{
    EXPECT_TRUE(pathHasFolder(L"C:\\Game\\SAVES\\slot1.sav", L"saves"));
    EXPECT_TRUE(pathHasFolder(L"C:\\Game\\Saves\\", L"SaVeS"));
    EXPECT_FALSE(pathHasFolder(L"C:\\Game\\Saves", L"saves")) << "a file named like the folder";
    EXPECT_FALSE(pathHasFolder(L"C:\\Game\\OldSaves\\x", L"saves"));
}

TEST(DeleteTree, RefusesAnEmptyRootAndAcceptsAMissingOneSilently)
{
    ScratchFolder scratch, temp;
    DeletionProbeRun run = runDeletionProbe(temp.path(), {L"tree", L""});
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_TRUE(run.lines.empty());
    run = runDeletionProbe(temp.path(), {L"tree", scratch / L"missing"});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.lines.empty());
}

TEST(DeleteTree, RemovesNestedEmptyFoldersDeepestFirstWithOrWithoutTrailingBackslash)
{
    for (const std::wstring& ending : {std::wstring(), std::wstring(L"\\")}) {
        ScratchFolder scratch, temp;
        const std::wstring root = scratch / L"root";
        ASSERT_TRUE(makeFolders(scratch.path(), {L"root", L"root\\e1", L"root\\e1\\e2", L"root\\e1\\e2\\e3"}));

        const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"tree", root + ending});
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(removalLines(root, {L"e1\\e2\\e3\\", L"e1\\e2\\", L"e1\\", L""}), run.lines);
        EXPECT_FALSE(fileExists(root));
    }
}

struct KeepCase {
    const char* name;
    std::vector<std::wstring> options;  // the probe's keep arguments
    std::vector<std::wstring> survivors;
};

// The tree of every case: files at several depths, one folder named like a kept folder.
const std::vector<std::wstring> kKeepTreeFolders = {L"root", L"root\\bin", L"root\\Data", L"root\\Data\\SaveGames",
                                                    L"root\\Data\\SaveGames\\slot"};
const std::vector<std::wstring> kKeepTreeFiles = {L"root\\client.cfg", L"root\\bin\\game.dll", L"root\\bin\\user.CFG",
                                                  L"root\\Data\\SaveGames\\slot\\one.sav", L"root\\Data\\savegames.txt"};

const KeepCase kKeepCases[] = {
    {"NothingKept", {}, {}},
    {"FolderInSameCase", {L"folder=SaveGames"},
     {L"root", L"root\\Data", L"root\\Data\\SaveGames", L"root\\Data\\SaveGames\\slot",
      L"root\\Data\\SaveGames\\slot\\one.sav"}},
    {"FolderInLowerCase", {L"folder=savegames"},
     {L"root", L"root\\Data", L"root\\Data\\SaveGames", L"root\\Data\\SaveGames\\slot",
      L"root\\Data\\SaveGames\\slot\\one.sav"}},
    {"FolderInUpperCase", {L"folder=SAVEGAMES"},
     {L"root", L"root\\Data", L"root\\Data\\SaveGames", L"root\\Data\\SaveGames\\slot",
      L"root\\Data\\SaveGames\\slot\\one.sav"}},
    {"SuffixInSameCaseOnly", {L"suffix=.cfg"}, {L"root", L"root\\client.cfg"}},
    {"SuffixInOtherCaseOnly", {L"suffix=.CFG"}, {L"root", L"root\\bin", L"root\\bin\\user.CFG"}},
    {"EmptySuffixKeepsEveryFile", {L"suffix="},
     {L"root", L"root\\bin", L"root\\Data", L"root\\Data\\SaveGames", L"root\\Data\\SaveGames\\slot",
      L"root\\client.cfg", L"root\\bin\\game.dll", L"root\\bin\\user.CFG", L"root\\Data\\SaveGames\\slot\\one.sav",
      L"root\\Data\\savegames.txt"}},
};

class KeepLists : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepLists, SpareExactlyTheKeptItemsAndTheFoldersAboveThem)
{
    ScratchFolder scratch, temp;
    ASSERT_TRUE(makeFolders(scratch.path(), kKeepTreeFolders));
    ASSERT_TRUE(makeFiles(scratch.path(), kKeepTreeFiles));
    std::vector<std::wstring> arguments = {L"tree", scratch / L"root"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());

    const DeletionProbeRun run = runDeletionProbe(temp.path(), arguments);
    EXPECT_EQ(0u, run.exitCode);
    std::vector<std::wstring> all = kKeepTreeFolders;
    all.insert(all.end(), kKeepTreeFiles.begin(), kKeepTreeFiles.end());
    for (const std::wstring& item : all) {
        const bool kept = std::count(GetParam().survivors.begin(), GetParam().survivors.end(), item) > 0;
        EXPECT_EQ(kept, fileExists(scratch / item)) << narrow(item);
    }
    for (const std::string& line : run.lines)
        EXPECT_EQ(0u, line.find("Event\tRemoving directory ")) << line << ": only removals are logged";
}

INSTANTIATE_TEST_SUITE_P(Table, KeepLists, ::testing::ValuesIn(kKeepCases),
                         [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

// What a removal keeps is what the read-only measuring finds, byte for byte; chosen for removal, the
// same files go, summed as the removed content, and every file deleted is summed as removed. A
// measuring that gives way ends at once, incomplete.
TEST(KeptContent, TheMeasuringFindsWhatTheRemovalKeepsAndTheChosenRemovalRemovesIt)
{
    const std::vector<std::wstring> folders = {L"root", L"root\\bin", L"root\\Data", L"root\\Data\\SaveGames",
                                               L"root\\Data\\SaveGames\\slot", L"root\\Data\\deep",
                                               L"root\\Data\\deep\\SaveGames"};
    const std::vector<std::wstring> files = {L"root\\client.cfg", L"root\\bin\\game.dll", L"root\\bin\\user.cfg",
                                             L"root\\Data\\SaveGames\\slot\\one.sav", L"root\\Data\\notes.txt",
                                             L"root\\Data\\deep\\SaveGames\\two.sav"};
    const std::vector<std::wstring> suffixes = {L".cfg"};
    const std::vector<std::wstring> keptFolders = {L"SaveGames"};
    unsigned long long everything = 0, kept = 0;
    for (const std::wstring& file : files) {
        everything += narrow(file).size();  // makeFiles writes each file's own path
        if (file.find(L".cfg") != std::wstring::npos || file.find(L"SaveGames") != std::wstring::npos)
            kept += narrow(file).size();
    }
    // A kept folder is not entered by the measuring, as the removal does not enter it: what lies
    // below one is another tree's to measure.
    unsigned long long keptOutsideFolders = 0;
    for (const std::wstring& file : files)
        if (file.find(L".cfg") != std::wstring::npos)
            keptOutsideFolders += narrow(file).size();

    ScratchFolder spared, removed;
    for (const ScratchFolder* scratch : {&spared, &removed}) {
        ASSERT_TRUE(makeFolders(scratch->path(), folders));
        ASSERT_TRUE(makeFiles(scratch->path(), files));
    }
    bool complete = false;
    EXPECT_EQ(keptOutsideFolders, measureKeptFiles(spared / L"root", suffixes, keptFolders, [] { return false; }, complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(0u, measureKeptFiles(spared / L"root", {}, {}, [] { return false; }, complete)) << "nothing is kept";
    measureKeptFiles(spared / L"root", suffixes, keptFolders, [] { return true; }, complete);
    EXPECT_FALSE(complete) << "the measuring gave way";

    RemovalTally keeping;
    ASSERT_TRUE(deleteTree(spared / L"root", suffixes, keptFolders, keeping, nullptr));
    EXPECT_EQ(keptOutsideFolders, keeping.keptContentBytes);
    EXPECT_EQ(everything - kept, keeping.removedBytes);
    EXPECT_EQ(0u, keeping.removedContentBytes);
    EXPECT_TRUE(fileExists(spared / L"root\\Data\\deep\\SaveGames\\two.sav"));

    RemovalTally removing;
    ASSERT_TRUE(deleteTree(removed / L"root", suffixes, keptFolders, removing, nullptr, KeptFiles::Removed));
    EXPECT_FALSE(fileExists(removed / L"root")) << "nothing is kept when the content is chosen to go";
    EXPECT_EQ(kept, removing.removedContentBytes);
    EXPECT_EQ(everything, removing.removedBytes);
    EXPECT_EQ(0u, removing.keptContentBytes);
    EXPECT_EQ(0, removing.leftInPlace);
}

// The path API drops trailing dots and spaces from a name, so "world.dat." would reach "world.dat";
// the removal uses every name exactly as the folder listed it.
TEST(DeleteTree, NamesWithTrailingDotsOrSpacesNeverReachTheKeptFilesTheyResemble)
{
    ScratchFolder scratch, temp;
    ASSERT_TRUE(makeFolders(scratch.path(), {L"root"}));
    const std::wstring root = scratch / L"root";
    for (const wchar_t* name : {L"world.dat", L"world.dat.", L"map.pak", L"map.pak ", L"readme.txt"})
        ASSERT_TRUE(writeFileBytes(L"\\\\?\\" + root + L"\\" + name, narrow(name))) << narrow(name);
    ASSERT_TRUE(fileExists(L"\\\\?\\" + root + L"\\world.dat.")) << "the platform keeps the trailing dot";

    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"tree", root, L"suffix=.dat", L"suffix=map.pak"});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ("world.dat", readFileBytes(root + L"\\world.dat"));
    EXPECT_EQ("map.pak", readFileBytes(root + L"\\map.pak"));
    for (const wchar_t* name : {L"world.dat.", L"map.pak ", L"readme.txt"})
        EXPECT_FALSE(fileExists(L"\\\\?\\" + root + L"\\" + name)) << narrow(name);
}

// A root that is not fully qualified resolves against the current folder, which for an elevated
// program is often the system folder: it is refused, however it is spelt.
TEST(DeleteTree, RefusesARootThatIsNotFullyQualified)
{
    ScratchFolder scratch, temp;
    ASSERT_TRUE(makeFolders(scratch.path(), {L"Tavrel", L"Tavrel\\data"}));
    ASSERT_TRUE(makeFiles(scratch.path(), {L"Tavrel\\Tavrel.exe", L"Tavrel\\data\\world.pak"}));
    const CurrentFolder current(scratch.path());
    for (const wchar_t* root : {L"Tavrel", L"Tavrel\\", L".\\Tavrel", L"C:Tavrel", L"Tavrel\\data\\..\\data"}) {
        const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"tree", root});
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(std::vector<std::string>{"Warning\tLeft in place, not safe to remove: " + narrow(root)}, run.lines);
        EXPECT_TRUE(fileExists(scratch / L"Tavrel\\Tavrel.exe")) << narrow(root);
        EXPECT_TRUE(fileExists(scratch / L"Tavrel\\data\\world.pak")) << narrow(root);
    }
}

TEST(DeleteTree, RemovesATreeDeeperThanMaxPathCompletely)
{
    ScratchFolder scratch, temp;
    const std::wstring root = scratch / L"deep";
    std::vector<std::wstring> folders = {L"deep"}, files;
    std::wstring relative = L"deep";
    while ((scratch.path() + relative).size() < 420) {
        relative += L"\\" + std::wstring(30, static_cast<wchar_t>(L'a' + folders.size()));
        folders.push_back(relative);
        files.push_back(relative + L"\\file.bin");
    }
    ASSERT_TRUE(makeFolders(scratch.path(), folders));
    ASSERT_TRUE(makeFiles(scratch.path(), files));
    ASSERT_TRUE(::SetFileAttributesW(FileSystemPath(scratch / files.back()).get(), FILE_ATTRIBUTE_READONLY));

    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"tree", root});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(fileExists(root));
    // The read-only file at the bottom, then every folder from the deepest up.
    ASSERT_EQ(2 + folders.size(), run.lines.size());
    EXPECT_EQ("Warning\tUnable to remove file: " + narrow(scratch / files.back()) + " SysErr: 5; Trying to modify permissions.",
              run.lines[0]);
    for (std::size_t i = 0; i < folders.size(); ++i)
        EXPECT_EQ("Event\tRemoving directory " + narrow(scratch / folders[folders.size() - 1 - i]) + "\\",
                  run.lines[2 + i]);
}

TEST(RemoveEmptyDirectory, LeavesAFolderWithContentSilently)
{
    ScratchFolder scratch, temp;
    ASSERT_TRUE(makeFolders(scratch.path(), {L"full"}));
    ASSERT_TRUE(makeFiles(scratch.path(), {L"full\\file.txt"}));
    DeletionProbeRun run = runDeletionProbe(temp.path(), {L"rmdir", scratch / L"full"});
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_TRUE(fileExists(scratch / L"full\\file.txt"));

    run = runDeletionProbe(temp.path(), {L"rmdir", scratch / L"missing"});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.lines.empty());
}

// What a run did to a link: on Windows the link goes; Wine cannot remove one and says so. A link is
// removed through a handle on the link itself, which only FILE_OPEN_REPARSE_POINT gives: without the
// flag Windows opens the target, whose id is not the link's, and the run logs "Left alone, changed
// while being removed" instead.
bool isLinkLine(const std::string& line, const std::wstring& link)
{
    return line == "Event\tRemoved link " + narrow(link) + " ; its target is left alone." ||
           line.find("Warning\tUnable to remove link " + narrow(link) + " ; ") == 0;
}

// What the removal of a link writes: that it was removed, or, where it could not be (always here), that
// it could not and that it is left in place.
void expectLinkRemovalLines(const std::vector<std::string>& lines, const std::wstring& link)
{
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLinkLine(lines[0], link)) << lines[0];
    if (lines[0].compare(0, 6, "Event\t") == 0)
        EXPECT_EQ(1u, lines.size());
    else
        EXPECT_EQ((std::vector<std::string>{lines[0], "Warning\tLeft in place, a link that cannot be removed: " +
                                                          narrow(link)}),
                  lines);
}

class LinkedTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both targets live in the test's own scratch folder, beside the tree; links name them relatively.
        ASSERT_TRUE(makeFolders(scratch_.path(), {L"target", L"target\\sub", L"emptyTarget", L"root", L"root\\plain"}));
        ASSERT_TRUE(makeFiles(scratch_.path(), {L"target\\precious.txt", L"target\\sub\\also.txt",
                                                L"root\\plain\\gone.txt"}));
    }
    void expectTargetsIntact()
    {
        EXPECT_EQ("target\\precious.txt", readFileBytes(scratch_ / L"target\\precious.txt"));
        EXPECT_EQ("target\\sub\\also.txt", readFileBytes(scratch_ / L"target\\sub\\also.txt"));
        EXPECT_TRUE(fileExists(scratch_ / L"emptyTarget"));
    }

    ScratchFolder scratch_, temp_;
};

// Wine opens each link's target instead of the link, so here this shows the targets untouched; on
// Windows it also checks that the links are opened with FILE_OPEN_REPARSE_POINT ("Removed link").
TEST_F(LinkedTree, FolderLinksInsideAreRemovedAsLinksAndNeverEntered)
{
    ASSERT_TRUE(makeSymbolicLink(scratch_ / L"root\\plain\\toTarget", L"..\\..\\target", true));
    ASSERT_TRUE(makeSymbolicLink(scratch_ / L"root\\toEmpty", L"..\\emptyTarget", true));

    const DeletionProbeRun run = runDeletionProbe(temp_.path(), {L"tree", scratch_ / L"root"});
    EXPECT_EQ(0u, run.exitCode);
    expectTargetsIntact();
    EXPECT_FALSE(fileExists(scratch_ / L"root\\plain\\gone.txt"));
    int linkLines = 0;
    for (const std::string& line : run.lines) {
        EXPECT_EQ(std::string::npos, line.find("toTarget\\")) << line << ": nothing below a link is touched";
        linkLines += isLinkLine(line, scratch_ / L"root\\plain\\toTarget") || isLinkLine(line, scratch_ / L"root\\toEmpty");
    }
    EXPECT_EQ(2, linkLines);
}

// Wine opens the link's target instead of the link, so here this shows the target untouched; on
// Windows it also checks that the link is opened with FILE_OPEN_REPARSE_POINT ("Removed link").
TEST_F(LinkedTree, ARootThatIsALinkIsRemovedAsALink)
{
    for (const std::wstring target : {L"target", L"emptyTarget"}) {
        const std::wstring link = scratch_ / (L"link-to-" + target);
        ASSERT_TRUE(makeSymbolicLink(link, target, true));
        for (const std::wstring& root : {link, link + L"\\"}) {
            const DeletionProbeRun run = runDeletionProbe(temp_.path(), {L"tree", root});
            EXPECT_EQ(0u, run.exitCode);
            expectLinkRemovalLines(run.lines, link);
            expectTargetsIntact();
        }
    }
}

// Content moved to another drive through a link keeps its link when the tree has items to keep.
TEST_F(LinkedTree, ARootThatIsALinkStaysWhenTheTreeHasKeepLists)
{
    const std::wstring link = scratch_ / L"link-to-target";
    ASSERT_TRUE(makeSymbolicLink(link, L"target", true));
    for (const wchar_t* keep : {L"suffix=.dat", L"folder=LocalContent"}) {
        const DeletionProbeRun run = runDeletionProbe(temp_.path(), {L"tree", link, keep});
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(std::vector<std::string>{"Warning\tLeft in place, a link to content that is kept: " + narrow(link)},
                  run.lines);
        expectTargetsIntact();
        EXPECT_TRUE(fileExists(link));
    }
}

// Wine opens the link's target instead of the link, so here this shows the target untouched; on
// Windows it also checks that the link is opened with FILE_OPEN_REPARSE_POINT ("Removed link").
TEST_F(LinkedTree, RemoveDirectoryOnALinkLeavesItsTarget)
{
    const std::wstring link = scratch_ / L"link";
    ASSERT_TRUE(makeSymbolicLink(link, L"emptyTarget", true));
    const DeletionProbeRun run = runDeletionProbe(temp_.path(), {L"rmdir", link});
    expectLinkRemovalLines(run.lines, link);
    expectTargetsIntact();
}

}  // namespace

namespace {

TEST(RemoveEmptyDirectory, LogsAnEmptyFolderThatCannotBeRemoved)
{
    ScratchFolder scratch, temp;
    const std::wstring folder = scratch / L"busy";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    // Held open without delete sharing, as a process whose current folder it is would hold it.
    UniqueKernelHandle held(::CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held);

    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"rmdir", folder});
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_EQ((std::vector<std::string>{"Event\tRemoving directory " + narrow(folder),
                                        "Error\tFailed to remove " + narrow(folder) + " (32)",
                                        "Warning\tLeft in place, could not be removed: " + narrow(folder)}),
              run.lines);
    EXPECT_TRUE(fileExists(folder));
}

}  // namespace

// A tree whose entries an unprivileged program swaps for links while the removal runs. The removal is
// held up on a file that another process holds open (it retries that file for up to five seconds);
// meanwhile the test renames an entry, as a program of the user's could, and puts a link to data
// outside the tree under the old name. Whatever the order of events, nothing outside the tree may be
// deleted, have its attributes changed, be asked about or be scheduled. An entry the removal has not
// reached yet may be renamed, and the removal must then find the change; a folder it is inside (the
// held file lies in it) it holds without delete sharing, so that rename must be refused.
#include "removal/FolderHandles.h"

#include "RestartManagerDouble.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace testing_support;

constexpr DWORD kOutsideAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

struct SwapCase {
    const char* name;
    const wchar_t* swapped;     // below the root
    const wchar_t* linkTarget;  // relative to the swapped entry's folder
    bool folder;
    const wchar_t* held;        // below the root: the file the removal is held up on
    bool entered;               // the held file is inside the swapped folder: the walk is in it
};

const SwapCase kSwapCases[] = {
    {"FolderForAFolderLink", L"zz-swap", L"..\\Outside", true, L"0held.bin", false},
    {"FileForAFileLink", L"zz-file.txt", L"..\\Outside\\precious.txt", false, L"0held.bin", false},
    {"EnteredFolderForAFolderLink", L"zz-swap", L"..\\Outside", true, L"zz-swap\\0held.bin", true},
};

class StalledTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const wchar_t* folder : {L"Outside", L"Outside\\sub", L"root", L"root\\zz-swap"})
            ASSERT_TRUE(::CreateDirectoryW((scratch_ / folder).c_str(), nullptr));
        for (const wchar_t* file : {L"Outside\\precious.txt", L"Outside\\sub\\also.txt", L"root\\0held.bin",
                                    L"root\\zz-swap\\0held.bin", L"root\\zz-swap\\precious.txt",
                                    L"root\\zz-swap\\sub.txt", L"root\\zz-file.txt"})
            ASSERT_TRUE(writeFileBytes(scratch_ / file, narrow(file)));
        ASSERT_TRUE(::SetFileAttributesW((scratch_ / L"Outside\\precious.txt").c_str(), kOutsideAttributes));
    }

    // What the removal logged of the swapped entry once the link was in its place: only that it left it,
    // and the count's line that names it as left in place.
    void expectOutsideUntouched(const std::vector<std::string>& lines, const std::string& swapped,
                                const std::string& changedLine)
    {
        EXPECT_EQ("Outside\\precious.txt", readFileBytes(scratch_ / L"Outside\\precious.txt"));
        EXPECT_EQ("Outside\\sub\\also.txt", readFileBytes(scratch_ / L"Outside\\sub\\also.txt"));
        EXPECT_EQ(kOutsideAttributes,
                  ::GetFileAttributesW((scratch_ / L"Outside\\precious.txt").c_str()) & (kOutsideAttributes | 1u));
        // Every deletion, attribute change, holder query and restart scheduling of a file logs its path.
        for (const std::string& line : lines) {
            std::string counted = "Warning\tLeft in place, changed while being removed: " +
                                  changedLine.substr(changedLine.find(": ") + 2);
            if (counted.back() == '\\')
                counted.pop_back();
            if (!swapped.empty() && line != changedLine && line != counted) {
                EXPECT_EQ(std::string::npos, line.find(swapped)) << line;
            }
            EXPECT_EQ(std::string::npos, line.find("Outside")) << line;
        }
    }

    ScratchFolder scratch_, temp_, markers_;
};

class SwapDuringStall : public StalledTree, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapDuringStall, NothingOutsideTheTreeIsTouched)
{
    const SwapCase& swap = GetParam();
    const std::wstring root = scratch_ / L"root";
    const std::wstring held = root + L"\\" + swap.held;
    const std::wstring swapped = root + L"\\" + swap.swapped;
    auto holder = std::make_unique<FileHolderProcess>(markers_, held);
    ASSERT_TRUE(holder->holding());

    const ProgramRun probe(temp_.path(), binFolder() + L"\\DeletionProbe.exe");
    ChildProcess removal(binFolder() + L"\\DeletionProbe.exe", {L"tree", root}, probe.environment());
    ASSERT_TRUE(removal.started());
    ASSERT_TRUE(waitForFileText(probe.logPath(), "File couldn't be locked for deletion: " + narrow(held)))
        << "the removal is held up on the held file";
    // A Windows program renames (so the platform's sharing rules apply); the link is made from the Unix side.
    const bool renamed = ::MoveFileW(swapped.c_str(), (swapped + L"-moved").c_str()) != FALSE;
    const DWORD renameError = renamed ? 0 : ::GetLastError();
    if (renamed) {
        ASSERT_TRUE(makeSymbolicLink(swapped, swap.linkTarget, swap.folder));
    }
    holder.reset();  // the held file is let go, and the removal goes on

    ASSERT_TRUE(removal.wait(60000)) << "the removal ends";
    EXPECT_EQ(0u, removal.exitCode());
    std::vector<std::string> lines;
    for (const LogLine& line : logLinesOfLastRun(probe.log()))
        lines.push_back(line.level + "\t" + line.text);
    const std::string changed =
        "Warning\tLeft alone, changed while being removed: " + narrow(swapped) + (swap.folder ? "\\" : "");
    expectOutsideUntouched(lines, renamed ? narrow(swapped) : std::string(), changed);
    // A folder the walk is in is held by it: a logged change would mean the hold did not work.
    if (renamed && !swap.entered) {
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), changed)) << "the swap is found";
    } else {
        EXPECT_TRUE(renameError == ERROR_SHARING_VIOLATION || renameError == ERROR_ACCESS_DENIED)
            << (renamed ? "renamed a folder the walk was in" : "rename refused with ") << renameError;
    }
    EXPECT_FALSE(fileExists(held)) << "the tree's own files go";
    if (swap.entered) {
        EXPECT_FALSE(fileExists(root)) << "nothing was moved away: the whole tree goes";
    }
    removeFolderLink(swapped);
}

INSTANTIATE_TEST_SUITE_P(Table, SwapDuringStall, ::testing::ValuesIn(kSwapCases),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return info.param.name; });

// A file swapped, while the removal is held up, for a hard link to a file outside: its plain delete
// takes away the name it reaches, and only that name. The outside file keeps its content and its
// attributes, and nothing else is done to it.
TEST_F(StalledTree, AFileSwappedForAHardLinkToAFileOutsideOnlyLosesTheName)
{
    constexpr DWORD kLinkedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const std::wstring root = scratch_ / L"root";
    const std::wstring held = root + L"\\0held.bin";
    const std::wstring swapped = root + L"\\zz-file.txt";
    const std::wstring outside = scratch_ / L"Outside\\linked.txt";
    ASSERT_TRUE(writeFileBytes(outside, "not the client's"));
    ASSERT_TRUE(::SetFileAttributesW(outside.c_str(), kLinkedAttributes));
    auto holder = std::make_unique<FileHolderProcess>(markers_, held);
    ASSERT_TRUE(holder->holding());

    const ProgramRun probe(temp_.path(), binFolder() + L"\\DeletionProbe.exe");
    ChildProcess removal(binFolder() + L"\\DeletionProbe.exe", {L"tree", root}, probe.environment());
    ASSERT_TRUE(removal.started());
    ASSERT_TRUE(waitForFileText(probe.logPath(), "File couldn't be locked for deletion: " + narrow(held)))
        << "the removal is held up on the held file";
    ASSERT_TRUE(::MoveFileW(swapped.c_str(), (swapped + L"-moved").c_str()));
    ASSERT_TRUE(::CreateHardLinkW(swapped.c_str(), outside.c_str(), nullptr));
    holder.reset();

    ASSERT_TRUE(removal.wait(60000)) << "the removal ends";
    EXPECT_EQ(0u, removal.exitCode());
    EXPECT_FALSE(fileExists(swapped)) << "the name is gone";
    EXPECT_EQ("not the client's", readFileBytes(outside));
    EXPECT_EQ(kLinkedAttributes, ::GetFileAttributesW(outside.c_str()) & (kLinkedAttributes | FILE_ATTRIBUTE_READONLY));
    for (const LogLine& line : logLinesOfLastRun(probe.log())) {
        EXPECT_EQ(std::string::npos, line.text.find("Outside")) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find("zz-file.txt")) << line.text << ": only the name went";
    }
    EXPECT_FALSE(fileExists(held)) << "the tree's own files go";
}

struct TagCase {
    const char* name;
    DWORD attributes;
    DWORD tag;
    bool link;
};

// Name surrogates point elsewhere and are links; other reparse points hold the data themselves.
const TagCase kTagCases[] = {
    {"PlainFolder", FILE_ATTRIBUTE_DIRECTORY, 0, false},
    {"PlainFileWithStaleTag", FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK, false},
    {"SymbolicLink", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, true},
    {"Junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT, true},
    {"UnixSymbolicLink", FILE_ATTRIBUTE_REPARSE_POINT, 0xA000001D, true},
    {"UnknownSurrogate", FILE_ATTRIBUTE_REPARSE_POINT, 0xA0001234, true},
    {"TagNotReported", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0, true},
    {"CloudPlaceholder", FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001A, false},
    {"CloudFolder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0x9000701A, false},
    {"Deduplicated", FILE_ATTRIBUTE_REPARSE_POINT, 0x80000013, false},
    {"AppExecutionAlias", FILE_ATTRIBUTE_REPARSE_POINT, 0x8000001B, false},
    {"UnixSocket", FILE_ATTRIBUTE_REPARSE_POINT, 0x80000023, false},
};

class ReparseTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(ReparseTags, OnlyNameSurrogatesAndUnknownTagsAreLinks)
{
    EXPECT_EQ(GetParam().link, isLinkReparsePoint(GetParam().attributes, GetParam().tag));
}

INSTANTIATE_TEST_SUITE_P(Table, ReparseTags, ::testing::ValuesIn(kTagCases),
                         [](const ::testing::TestParamInfo<TagCase>& info) { return info.param.name; });

struct IdentityCase {
    const char* name;
    FileIdentity opened;  // what the handle opened at the listed folder's name reports
    bool stillListed;
};

const FileIdentity kListedFolder{7, FILE_ATTRIBUTE_DIRECTORY, 0};
constexpr DWORD kFolderReparsePoint = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

// A swap brings another id; a folder turned into a link in place keeps its id and shows only as a link.
const IdentityCase kIdentityCases[] = {
    {"SameFolder", {7, FILE_ATTRIBUTE_DIRECTORY, 0}, true},
    {"SameIdMountPoint", {7, kFolderReparsePoint, IO_REPARSE_TAG_MOUNT_POINT}, false},
    {"SameIdReparsePointWithoutTag", {7, kFolderReparsePoint, 0}, false},  // as this platform's links report
    {"SameIdNowAFile", {7, FILE_ATTRIBUTE_ARCHIVE, 0}, false},
    {"SameIdCloudPlaceholder", {7, kFolderReparsePoint, 0x9000701A}, true},
    {"AnotherId", {8, FILE_ATTRIBUTE_DIRECTORY, 0}, false},
};

class ListedFolderIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ListedFolderIdentity, OnlyTheSameFolderWithoutALinkIsStillTheListedOne)
{
    EXPECT_EQ(GetParam().stillListed, isStillListedFolder(kListedFolder, GetParam().opened));
}

INSTANTIATE_TEST_SUITE_P(Table, ListedFolderIdentity, ::testing::ValuesIn(kIdentityCases),
                         [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

}  // namespace

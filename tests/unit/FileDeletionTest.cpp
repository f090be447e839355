/*
 * Tests the removal code's file deletion, its open for deletion, process ending and process
 * description, and which failed open asks for a file's holders. Most cases run the code through
 * runDeletionProbe with a verb ("delete", "lock" or "kill") and one argument. They then compare
 * the probe's exit code (0 on success, 1 on refusal or failure) and every log line it wrote, level
 * and text. A few cases call deleteFileRobust, getFileDeleteHandle, describeProcess or
 * failureAsksForHolders directly, with a RemovalTally of their own.
 */
#include "engine/RemovalTally.h"
#include "removal/FileDeletion.h"
#include "removal/RestartManagerHelper.h"
#include "utilities/LongPath.h"

#include "DeletionProbeRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace testing_support;

struct AttributeCase {
    const char* name;
    DWORD attributes;
    bool escalates;  // the plain delete fails and the attributes are cleared
};

// In this table only the rows that carry FILE_ATTRIBUTE_READONLY escalate; hidden and system
// attributes alone let the first delete succeed.
const AttributeCase kAttributeCases[] = {
    {"Plain", FILE_ATTRIBUTE_NORMAL, false},
    {"Hidden", FILE_ATTRIBUTE_HIDDEN, false},
    {"System", FILE_ATTRIBUTE_SYSTEM, false},
    {"ReadOnly", FILE_ATTRIBUTE_READONLY, true},
    {"ReadOnlyHiddenSystem", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
};

class FileAttributes : public ::testing::TestWithParam<AttributeCase> {};

// Only a read-only file needs the second delete, and it says so in exactly two lines.
TEST_P(FileAttributes, AreNoObstacleAndOnlyReadOnlyIsLogged)
{
    ScratchFolder scratch, temp;
    const std::wstring file = scratch / L"file.bin";
    ASSERT_TRUE(writeFileBytes(file, "content"));
    // SetFileAttributesW replaces the whole set, so FILE_ATTRIBUTE_NORMAL leaves the file with no
    // other attribute.
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), GetParam().attributes));

    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"delete", file});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(fileExists(file));
    std::vector<std::string> expected;
    // SysErr 5 is ERROR_ACCESS_DENIED, which a plain delete of a read-only file meets; for the
    // other rows no line is expected at all.
    if (GetParam().escalates)
        expected = {"Warning\tUnable to remove file: " + narrow(file) + " SysErr: 5; Trying to modify permissions.",
                    "Event\tSucceeded in deleting file after changing permissions."};
    EXPECT_EQ(expected, run.lines);
}

// The lambda names each instance after its row, so a failure reads as
// Table/FileAttributes.AreNoObstacleAndOnlyReadOnlyIsLogged/ReadOnly.
INSTANTIATE_TEST_SUITE_P(Table, FileAttributes, ::testing::ValuesIn(kAttributeCases),
                         [](const ::testing::TestParamInfo<AttributeCase>& info) { return info.param.name; });

TEST(DeleteFileRobust, CountsAMissingFileAsDeletedWithoutALogLine)
{
    ScratchFolder scratch, temp;
    // A file that is already gone counts as deleted: exit code 0 and nothing logged.
    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"delete", scratch / L"missing.bin"});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.lines.empty());
}

TEST(DeleteFileRobust, RefusesAnEmptyPathWithoutALogLine)
{
    ScratchFolder temp;
    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"delete", L""});
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_TRUE(run.lines.empty());
    RemovalTally tally;
    // The direct call refuses the empty path as well, so the refusal comes from deleteFileRobust
    // itself and not from the probe's argument handling.
    EXPECT_FALSE(deleteFileRobust(std::wstring(), tally));
}

// A file named by its path is deleted in its folder opened like a tree's root: a folder that is a link
// (the client's logs folder re-created by a user as a link to their data, say) is never gone through;
// the file behind it stays, and one Warning names it.
TEST(DeleteFileRobust, LeavesAFileWhoseFolderIsALink)
{
    ScratchFolder scratch, temp;
    const std::wstring target = scratch / L"Their Data";
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(target + L"\\page.html", "theirs"));
    const std::wstring link = scratch / L"logs";
    ASSERT_TRUE(makeSymbolicLink(link, L"Their Data", true));
    ASSERT_EQ("theirs", readFileBytes(link + L"\\page.html")) << "the link leads to their data";

    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"delete", link + L"\\page.html"});
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_EQ("theirs", readFileBytes(target + L"\\page.html"));
    const std::vector<std::string> expected = {
        "Warning\tLeft alone, its folder is a link: " + narrow(link) + "\\page.html",
        "Warning\tLeft in place, its folder was left alone: " + narrow(link) + "\\page.html"};
    EXPECT_EQ(expected, run.lines);
    // The probe left the link in place, so the test removes it itself.
    EXPECT_TRUE(removeFolderLink(link));
}

TEST(DeleteFileRobust, DeletesAFileWhosePathIsLongerThanMaxPath)
{
    ScratchFolder scratch, temp;
    std::wstring folder = scratch.path();
    // Folders of 40 characters are added until the path reaches 300 characters, past MAX_PATH. For
    // example, a 60-character scratch path takes 6 steps (60 + 6 × 41 = 306).
    while (folder.size() < 300) {
        folder += L"\\" + std::wstring(40, L'd');
        ASSERT_TRUE(::CreateDirectoryW(toLongPathForm(folder).c_str(), nullptr));
    }
    const std::wstring file = folder + L"\\deep.bin";
    ASSERT_TRUE(writeFileBytes(toLongPathForm(file), "deep"));
    ASSERT_TRUE(::SetFileAttributesW(toLongPathForm(file).c_str(), FILE_ATTRIBUTE_READONLY));

    // The probe is given the plain path, not the long form, so the code under test must reach a
    // path this long on its own.
    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"delete", file});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(fileExists(toLongPathForm(file)));
    // The first line names the long path, so only the second line is compared as text.
    ASSERT_EQ(2u, run.lines.size());
    EXPECT_EQ("Event\tSucceeded in deleting file after changing permissions.", run.lines[1]);
}

TEST(GetFileDeleteHandle, GivesUpAfterTheFirstAttemptWhenTheFolderIsMissing)
{
    ScratchFolder scratch, temp;
    const std::wstring file = scratch / L"missing\\file.bin";
    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"lock", file});
    EXPECT_EQ(1u, run.exitCode);
    // Error 3 is ERROR_PATH_NOT_FOUND; a Warning for the attempt and then an Error show that no
    // further attempt was made.
    const std::vector<std::string> expected = {
        "Warning\tFile couldn't be locked for deletion: " + narrow(file) + " ; 3",
        "Error\tFile couldn't be locked for deletion: " + narrow(file) + " ; 3"};
    EXPECT_EQ(expected, run.lines);
}

TEST(GetFileDeleteHandle, OpensAFileWithDeleteSharingOnlyAndAcceptsAMissingOne)
{
    ScratchFolder scratch;
    const std::wstring file = scratch / L"file.bin";
    ASSERT_TRUE(writeFileBytes(file, "x"));
    UniqueKernelHandle handle;
    RemovalTally tally;
    ASSERT_TRUE(getFileDeleteHandle(file, handle, tally));
    ASSERT_TRUE(handle);
    // A second open fails even with full sharing because the handle shares deletion only.
    EXPECT_EQ(INVALID_HANDLE_VALUE, ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
    // DeleteFileW succeeds while the handle is open, but the file stays until the last handle
    // closes, hence the reset before the check.
    EXPECT_TRUE(::DeleteFileW(file.c_str())) << "the handle shares deletion";
    handle.reset();
    EXPECT_FALSE(fileExists(file));

    // A missing file is accepted: true is returned with no handle.
    EXPECT_TRUE(getFileDeleteHandle(file, handle, tally));
    EXPECT_FALSE(handle);
}

TEST(KillProcess, RefusesTheProgramItself)
{
    ScratchFolder temp;
    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"kill", L"self"});
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(1u, run.lines.size());
    // The regex accepts any id, since the probe's own id is not known in advance.
    EXPECT_TRUE(std::regex_match(run.lines[0], std::regex(R"(Error\tUnable to kill process: \d+ ; Can't kill self\.)")))
        << run.lines[0];
}

TEST(KillProcess, TerminatesAnotherProcessAndLogsItsId)
{
    ScratchFolder scratch, temp;
    ASSERT_TRUE(writeFileBytes(scratch / L"held.bin", "x"));
    ChildProcess holder(binFolder() + L"\\FileHolder.exe", {scratch / L"held.bin", scratch / L"ready"});
    ASSERT_TRUE(holder.started());
    const DWORD id = ::GetProcessId(holder.handle());

    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"kill", std::to_wstring(id)});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(std::vector<std::string>{"Event\tKilled process PID: " + std::to_string(id)}, run.lines);
    // The wait of up to 10 seconds confirms that the child process really ended.
    EXPECT_TRUE(holder.wait(10000));
}

TEST(KillProcess, LogsAProcessThatCannotBeOpened)
{
    ScratchFolder temp;
    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"kill", L"4294967280"});  // no such id
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(1u, run.lines.size());
    // 4294967280 is logged as a signed number, -16; after the fixed prefix comes the system's
    // error text, which is not compared.
    EXPECT_EQ(0u, run.lines[0].find("Error\tUnable to open process for termination: -16 ; ")) << run.lines[0];
}

TEST(DescribeProcess, NamesPathNameTypeAndSignedId)
{
    InUseProcess process;
    process.imagePath = L"C:\\Games\\Tavrel\\Client.exe";
    process.appName = L"Tavrel Client";
    process.appTypeText = L"Window (Main)";
    process.processId = 4321;
    EXPECT_EQ(L"C:\\Games\\Tavrel\\Client.exe [Name: Tavrel Client; Type: Window (Main); PID: 4321]",
              describeProcess(process));
    // Empty fields leave empty places, and 0xFFFFFFFE is printed as signed, -2.
    EXPECT_EQ(L" [Name: ; Type: ; PID: -2]", describeProcess(InUseProcess{L"", L"", L"", 0xFFFFFFFE, 0, {}}));
}

}  // namespace

namespace {

// Which failed open asks the Restart Manager for the file's holders, and so may end processes.
TEST(DeleteFileRobust, OnlyASharingViolationAsksForHolders)
{
    const struct {
        DWORD error;
        bool asks;
    } cases[] = {
        {ERROR_SHARING_VIOLATION, true}, {ERROR_ACCESS_DENIED, false}, {ERROR_LOCK_VIOLATION, false},
        {ERROR_FILE_NOT_FOUND, false},   {ERROR_PATH_NOT_FOUND, false}, {ERROR_DELETE_PENDING, false},
        {ERROR_NETWORK_BUSY, false},     {ERROR_BUSY, false},           {ERROR_SUCCESS, false},
    };
    // ERROR_SUCCESS is in the table too, so failureAsksForHolders must answer false when no error
    // occurred.
    for (const auto& c : cases)
        EXPECT_EQ(c.asks, failureAsksForHolders(c.error)) << "error " << c.error;
}

}  // namespace

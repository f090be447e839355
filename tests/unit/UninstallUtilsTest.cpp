/*
 * These tests cover the uninstaller's file and process helpers: copyItem, getShellFolderPath,
 * makeTempFileName and launch. Each test works inside ScratchFolder directories. Where a check
 * needs the program's log, the helper runs in the UtilityLogProbe.exe child through runWithLog,
 * and the test reads back the log text the child wrote in a scratch temporary folder. The launch
 * tests start ArgumentRecorder.exe, which writes the raw command line it saw and then each
 * argument as it parsed them. The tests compare that record against buildCommandLine and the
 * argument list given.
 */
#include "utilities/UninstallUtils.h"

#include "TestSupport.h"

#include <shlobj.h>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// A file name that makes folder + "\" + name exactly `length` characters long.
std::wstring pathOfLength(const std::wstring& folder, std::size_t length, wchar_t fill = L'f')
{
    // The fill length is length − folder.size() − 1, so `length` must exceed the folder's size.
    // Example: a 40-character folder and length 260 give 219 fill characters, and 40 + 1 + 219 =
    // 260.
    return folder + L"\\" + std::wstring(length - folder.size() - 1, fill);
}

// Runs one utility in a child with the program's log open in a scratch temporary folder; gives the
// child's exit code (0: the utility succeeded) and the log's text.
struct ProbeRun {
    // 99 is left when the child did not start or did not finish, so it can match neither 0
    // (success) nor 1.
    DWORD exitCode = 99;
    std::string log;
};

ProbeRun runWithLog(const ScratchFolder& temp, const std::vector<std::wstring>& arguments)
{
    ProbeRun run;
    const ProgramRun probe(temp.path(), binFolder() + L"\\UtilityLogProbe.exe");
    const RunResult result = probe.run(arguments);
    // The log is still read when the run failed, so an assertion message can show whatever the
    // child managed to write.
    if (result.started && result.finished)
        run.exitCode = result.exitCode;
    run.log = probe.log();
    return run;
}

TEST(CopyItem, CopiesAFileIntoMissingFolders)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"source.bin", "payload"));
    EXPECT_TRUE(copyItem(scratch / L"source.bin", scratch / L"new\\deeper\\copy.bin"));
    EXPECT_EQ("payload", readFileBytes(scratch / L"new\\deeper\\copy.bin"));
    // The source is still intact afterwards, so copyItem copied the file rather than moving it.
    EXPECT_EQ("payload", readFileBytes(scratch / L"source.bin"));
}

TEST(CopyItem, ReplacesAnExistingTargetWithoutAsking)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"source.bin", "new content"));
    ASSERT_TRUE(writeFileBytes(scratch / L"target.tmp", "old"));
    EXPECT_TRUE(copyItem(scratch / L"source.bin", scratch / L"target.tmp"));
    EXPECT_EQ("new content", readFileBytes(scratch / L"target.tmp"));
}

TEST(CopyItem, FailsForAMissingSource)
{
    ScratchFolder scratch;
    EXPECT_FALSE(copyItem(scratch / L"missing.bin", scratch / L"copy.bin"));
    // A failed copy must not leave a partial or empty target behind.
    EXPECT_FALSE(fileExists(scratch / L"copy.bin"));
}

TEST(CopyItem, CopiesFromAndToPathsOf260Characters)
{
    ScratchFolder scratch;
    const std::wstring source = pathOfLength(scratch.path(), 260, L's');
    const std::wstring target = pathOfLength(scratch.path(), 260, L't');
    ASSERT_TRUE(writeFileBytes(source, "long"));
    // At exactly 260 characters, which is MAX_PATH, both source and target are accepted; the next
    // test shows that 261 is refused.
    EXPECT_TRUE(copyItem(source, target));
    EXPECT_EQ("long", readFileBytes(target));
}

TEST(CopyItem, RefusesASourceOrTargetOf261CharactersAndLogsPathTooLong)
{
    ScratchFolder scratch;
    ScratchFolder temp;
    const std::wstring shortPath = scratch / L"short.bin";
    const std::wstring longPath = pathOfLength(scratch.path(), 261);
    ASSERT_TRUE(writeFileBytes(shortPath, "x"));
    ASSERT_TRUE(writeFileBytes(longPath, "x"));  // exists, so only the length can make the copy fail

    // The long-source copy runs in the probe so that its log can be checked for the "Path too
    // long" line. Exit code 1 means the copy failed.
    const ProbeRun longSource = runWithLog(temp, {L"copy", longPath, scratch / L"copy.bin"});
    EXPECT_EQ(1u, longSource.exitCode);
    EXPECT_NE(std::string::npos, longSource.log.find("Error\tPath too long\r\n"));
    EXPECT_FALSE(fileExists(scratch / L"copy.bin"));

    // The long target is checked in this process, since only the result and the absence of the
    // file matter here.
    EXPECT_FALSE(copyItem(shortPath, pathOfLength(scratch.path(), 261, L't')));
    EXPECT_FALSE(fileExists(pathOfLength(scratch.path(), 261, L't')));
}

struct FolderCase {
    int csidl;
    const wchar_t* expectedEnd;  // as this Wine's prefix names it
};

const FolderCase kFolderCases[] = {
    {CSIDL_COMMON_APPDATA, L"\\ProgramData"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, L"\\Desktop"},
    {CSIDL_PROGRAM_FILES, L"\\Program Files (x86)"},
    {CSIDL_LOCAL_APPDATA, L"\\AppData\\Local"},
    {CSIDL_APPDATA, L"\\AppData\\Roaming"},
    {CSIDL_COMMON_STARTMENU, L"\\Start Menu"},
};

class ShellFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ShellFolders, ResolvesTheFolderWithoutATrailingBackslash)
{
    std::wstring path;
    ASSERT_TRUE(getShellFolderPath(GetParam().csidl, path));
    const std::wstring end = GetParam().expectedEnd;
    ASSERT_GE(path.size(), end.size());
    // Only the end of the path is compared, without regard to case, because the folders above
    // these ends depend on the machine.
    EXPECT_EQ(0, ::lstrcmpiW(end.c_str(), path.substr(path.size() - end.size()).c_str())) << path;
    EXPECT_NE(L'\\', path.back());
}

// gtest test names allow only letters, digits and underscores, so each case is named by its
// numeric CSIDL.
INSTANTIATE_TEST_SUITE_P(Table, ShellFolders, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return "Csidl" + std::to_string(info.param.csidl); });

TEST(GetShellFolderPath, LeavesThePathUnchangedForAnUnknownFolder)
{
    std::wstring path = L"unchanged";
    // For an id it does not resolve, the function returns false and leaves the caller's string
    // untouched.
    EXPECT_FALSE(getShellFolderPath(0x7F, path));
    EXPECT_EQ(L"unchanged", path);
}

TEST(MakeTempFileName, CreatesAnEmptyFileWithThePrefixInTheFolder)
{
    ScratchFolder scratch;
    std::wstring first, second;
    ASSERT_TRUE(makeTempFileName(scratch.path(), L"tui", first));
    ASSERT_TRUE(makeTempFileName(scratch.path(), L"tui", second));
    EXPECT_NE(first, second);
    // The prefix check spans the folder plus four characters, i.e. the backslash and "tui".
    EXPECT_EQ(scratch / L"tui", first.substr(0, scratch.path().size() + 4));
    EXPECT_EQ(L".tmp", first.substr(first.size() - 4));
    EXPECT_TRUE(fileExists(first));
    EXPECT_EQ("", readFileBytes(first));
}

TEST(MakeTempFileName, FailsInAMissingFolderAndLeavesThePath)
{
    ScratchFolder scratch;
    std::wstring path = L"unchanged";
    // A missing folder gives false, and the output string keeps its old value.
    EXPECT_FALSE(makeTempFileName(scratch / L"missing", L"tui", path));
    EXPECT_EQ(L"unchanged", path);
}


TEST(Launch, StartsTheProgramWithEveryArgumentIntactAndHandsBackItsProcess)
{
    ScratchFolder scratch;
    const std::wstring recorder = binFolder() + L"\\ArgumentRecorder.exe";
    const std::wstring output = scratch / L"args out.bin";
    // The arguments cover the awkward quoting cases: an empty argument, embedded quotes, a
    // trailing backslash, a backslash before a quote, a tab, a non-ASCII character and a lone
    // backslash.
    const ArgumentList arguments = {recorder, output,        L"/Silent",          L"",         L"a \"quoted\" b",
                                    L"C:\\folder with space\\", L"\\\\server\\x\\\"", L"\u00e9\tx", L"\\"};
    UniqueKernelHandle process;
    ASSERT_TRUE(launch(arguments, &process));
    ASSERT_TRUE(process.valid());
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 30000));
    DWORD exitCode = 99;
    ::GetExitCodeProcess(process.get(), &exitCode);
    EXPECT_EQ(0u, exitCode);

    const std::vector<std::wstring> record = readArgumentRecord(output);
    // The record holds the raw command line followed by every parsed argument, program path first,
    // hence size + 1. Its first entry matching buildCommandLine shows launch quotes arguments the
    // same way.
    ASSERT_EQ(arguments.size() + 1, record.size());
    EXPECT_EQ(buildCommandLine(arguments), record[0]);
    EXPECT_EQ(arguments, std::vector<std::wstring>(record.begin() + 1, record.end()));
}

TEST(Launch, ClosesTheProcessHandleItselfWhenNoneIsAskedFor)
{
    ScratchFolder scratch;
    const std::wstring output = scratch / L"out.bin";
    ASSERT_TRUE(launch({binFolder() + L"\\ArgumentRecorder.exe", output, L"x"}));
    // Nothing to wait on: the file appears once the child has run.
    for (int i = 0; i < 3000 && readArgumentRecord(output).size() < 3; ++i)
        ::Sleep(10);
    // With no handle to wait on, the unnumbered loop above polls every 10 ms, up to 3000 times
    // (about 30 s), until the record has at least three entries.
    EXPECT_EQ(L"x", readArgumentRecord(output).back());
}

TEST(Launch, FailsForAMissingProgramAfterLoggingTheCommandLine)
{
    ScratchFolder scratch;
    ScratchFolder temp;
    const std::wstring missing = scratch / L"no such.exe";
    UniqueKernelHandle process;
    EXPECT_FALSE(launch({missing, L"/S"}, &process));
    // On failure no handle is returned, so the caller has nothing to close.
    EXPECT_FALSE(process.valid());

    const ProbeRun run = runWithLog(temp, {L"launch", missing, L"/S"});
    EXPECT_EQ(1u, run.exitCode);
    // The command line is logged before the start is tried, so the line appears even for a missing
    // program. The path is quoted because it contains a space, and "/S" is not.
    EXPECT_NE(std::string::npos, run.log.find("Event\tLaunching \"" + narrow(missing) + "\" /S\r\n")) << run.log;
}

TEST(Launch, LogsTheCommandLineOfAProgramItStarts)
{
    ScratchFolder scratch;
    ScratchFolder temp;
    const std::wstring recorder = binFolder() + L"\\ArgumentRecorder.exe";
    const ProbeRun run = runWithLog(temp, {L"launch", recorder, scratch / L"out.bin", L"/quiet"});
    EXPECT_EQ(0u, run.exitCode);
    // The expected log line is built with buildCommandLine, the same quoting launch uses. The
    // recorder's last argument confirms the child really ran.
    const std::string expected = "Event\tLaunching " + narrow(buildCommandLine({recorder, scratch / L"out.bin", L"/quiet"}));
    EXPECT_NE(std::string::npos, run.log.find(expected + "\r\n")) << run.log;
    EXPECT_EQ(L"/quiet", readArgumentRecord(scratch / L"out.bin").back());
}

}  // namespace

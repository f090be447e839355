// Files held open by other processes, with the Restart Manager's stand-in library reporting the
// holders (Wine's own reports none). The stand-in replaces the system's library for each test and the
// system's own comes back afterwards; files the tests leave scheduled for deletion at restart are taken
// off the list again. Machine-wide state, hence a system test.
#include "utilities/LongPath.h"

#include "DeletionProbeRun.h"
#include "RestartManagerDouble.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace {

using namespace testing_support;

std::string holderList(std::initializer_list<std::pair<DWORD, int>> holders)
{
    std::string script;
    for (const auto& holder : holders)
        script += "holder=" + std::to_string(holder.first) + ":" + std::to_string(holder.second) + ";";
    return script;
}

std::map<std::wstring, std::wstring> doubleScript(const std::string& script)
{
    return {{L"TAVREL_RM_DOUBLE", std::wstring(script.begin(), script.end())}};
}

// Image paths come back in the case on disk: lines are compared without regard to case.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> lower(std::vector<std::string> lines)
{
    for (std::string& line : lines)
        line = lower(line);
    return lines;
}

std::vector<std::string> attemptLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> attempts;
    for (const std::string& line : lines)
        if (line.find("Waiting and trying again. Attempt #") != std::string::npos)
            attempts.push_back(line);
    return attempts;
}

std::vector<std::string> allAttempts()
{
    std::vector<std::string> attempts;
    for (int n = 1; n <= 20; ++n)
        attempts.push_back("Warning\tWaiting and trying again. Attempt #" + std::to_string(n));
    return attempts;
}

class FileHolders : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(double_.placed()); }

    RestartManagerDouble double_;
    ScratchFolder scratch_, temp_;
    PendingRenamesCleanup cleanup_{scratch_.path()};
};

TEST_F(FileHolders, AHolderIsEndedAndTheFileDeleted)
{
    const std::wstring file = scratch_ / L"held.bin";
    ASSERT_TRUE(writeFileBytes(file, "x"));
    FileHolderProcess holder(scratch_, file);
    ASSERT_TRUE(holder.holding());

    const DeletionProbeRun run =
        runDeletionProbe(temp_.path(), {L"delete", file}, doubleScript(holderList({{holder.id(), 1}})));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(fileExists(file));
    EXPECT_TRUE(holder.ended(5000));
    const std::string path = narrow(file);
    const std::vector<std::string> expected = {
        "Warning\tUnable to remove file: " + path + " SysErr: 32; Trying to modify permissions.",
        "Warning\tFile couldn't be locked for deletion: " + path + " ; 32",
        "Event\tInitialize RestartManager API",
        "Event\tKilled process PID: " + std::to_string(holder.id()),
        "Warning\tSharing violation on file: " + path + " ; Killed process: " + holder.description("Window (Main)"),
        "Warning\tWaiting and trying again. Attempt #1"};
    ASSERT_GE(run.lines.size(), expected.size());
    EXPECT_EQ(lower(expected), lower(std::vector<std::string>(run.lines.begin(), run.lines.begin() + expected.size())));
    for (const std::string& line : run.lines)
        EXPECT_NE(0u, line.find("Error")) << line;
    EXPECT_TRUE(pendingDeletionsUnder(scratch_.path()).empty());
}

// A holder that lets go about a second into the deletion, while the attempts wait between them: the
// file is deleted then, not left to the restart.
TEST_F(FileHolders, AHolderThatLetsGoDuringTheAttemptsSeesItsFileDeleted)
{
    const std::wstring file = scratch_ / L"held.bin";
    ASSERT_TRUE(writeFileBytes(file, "x"));
    FileHolderProcess holder(scratch_, file, 1500);
    ASSERT_TRUE(holder.holding());

    const DeletionProbeRun run = runDeletionProbe(temp_.path(), {L"delete", file});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(fileExists(file));
    EXPECT_TRUE(pendingDeletionsUnder(scratch_.path()).empty());
    const std::vector<std::string> attempts = attemptLines(run.lines);
    EXPECT_FALSE(attempts.empty()) << "the file was held when the deletion began";
    EXPECT_LT(attempts.size(), 20u);
    for (const std::string& line : run.lines)
        EXPECT_NE(0u, line.find("Error")) << line;
}

// The final lines of a file whose holder could not be ended: it stays, and in a folder the user can
// write it is not left to the restart either. The error named is the last attempt's, the sharing
// violation.
void expectLeftInPlace(const DeletionProbeRun& run, const std::wstring& file, const std::string& holderDescription)
{
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(allAttempts(), attemptLines(run.lines));
    const std::string path = narrow(file);
    const std::vector<std::string> expectedEnd = {
        "Error\tFile couldn't be locked for deletion: " + path + " ; 32 ; Unable to kill process " + holderDescription,
        "Error\tUnable to obtain delete lock for file: " + path,
        "Warning\tLeft in place, its path is not safe for the restart: " + path};
    ASSERT_GE(run.lines.size(), expectedEnd.size());
    EXPECT_EQ(lower(expectedEnd), lower(std::vector<std::string>(run.lines.end() - 3, run.lines.end())));
    EXPECT_TRUE(pendingDeletionsUnder(file).empty());
}

struct ProtectedCase {
    const char* name;
    int type;
    const char* typeText;
    const char* refusal;
};

const ProtectedCase kProtectedCases[] = {
    {"Critical", 1000, "Critical", "Critical process, left running."},
    {"Service", 3, "Service", "Service process, left running."},
};

class ProtectedHolders : public FileHolders, public ::testing::WithParamInterface<ProtectedCase> {};

// The protected holder is refused and passed over: the holder after it in the list is ended, and the file,
// still held by the protected one, stays.
TEST_P(ProtectedHolders, AreNeverEndedAndTheFileStays)
{
    const std::wstring file = scratch_ / L"held.bin";
    ASSERT_TRUE(writeFileBytes(file, "x"));
    FileHolderProcess guarded(scratch_, file), next(scratch_, file);
    ASSERT_TRUE(guarded.holding() && next.holding());

    const DeletionProbeRun run = runDeletionProbe(
        temp_.path(), {L"delete", file}, doubleScript(holderList({{guarded.id(), GetParam().type}, {next.id(), 1}})));
    EXPECT_FALSE(guarded.ended(0));
    EXPECT_TRUE(next.ended(5000));
    expectLeftInPlace(run, file, guarded.description(GetParam().typeText));
    const std::string refusal =
        "Error\tUnable to kill process: " + std::to_string(guarded.id()) + " ; " + GetParam().refusal;
    EXPECT_EQ(1, std::count(run.lines.begin(), run.lines.end(), refusal));
    const std::string killed = "Event\tKilled process PID: " + std::to_string(next.id());
    EXPECT_EQ(1, std::count(run.lines.begin(), run.lines.end(), killed));
    const auto refused = std::find(run.lines.begin(), run.lines.end(), refusal);
    EXPECT_TRUE(refused < std::find(run.lines.begin(), run.lines.end(), killed)) << "in the list's order";
}

INSTANTIATE_TEST_SUITE_P(Table, ProtectedHolders, ::testing::ValuesIn(kProtectedCases),
                         [](const ::testing::TestParamInfo<ProtectedCase>& info) { return info.param.name; });

// A holder the Restart Manager names that is this program, or the launcher waiting for this run, is
// refused where every ending of a process passes, whoever named it: it keeps running and the file stays.
struct OwnHolder {
    const char* name;
    bool launcher;  // the holder is a process of the test's, recorded as the waiting launcher; else the probe
    const char* refusal;
};

const OwnHolder kOwnHolders[] = {
    {"ThisProgram", false, "Can't kill self."},
    {"WaitingLauncher", true, "The launcher waits for this run."},
};

class OwnHolders : public FileHolders, public ::testing::WithParamInterface<OwnHolder> {};

// The id in the one refusal line that ends with the reason; empty when there is none, or more than one.
std::string refusedId(const std::vector<std::string>& lines, const std::string& reason)
{
    const std::string start = "Error\tUnable to kill process: ", end = " ; " + reason;
    std::vector<std::string> ids;
    for (const std::string& line : lines)
        if (line.compare(0, start.size(), start) == 0 && line.size() > start.size() + end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            ids.push_back(line.substr(start.size(), line.size() - start.size() - end.size()));
    return ids.size() == 1 ? ids.front() : std::string();
}

TEST_P(OwnHolders, AreNeverEndedAndTheFileStays)
{
    const OwnHolder& own = GetParam();
    const std::wstring file = scratch_ / L"own.bin";
    ASSERT_TRUE(writeFileBytes(file, "x"));
    std::optional<FileHolderProcess> launcher;
    DeletionProbeRun run;
    if (own.launcher) {
        launcher.emplace(scratch_, file);
        ASSERT_TRUE(launcher->holding());
        const DWORD id = launcher->id();
        run = runDeletionProbe(temp_.path(), {L"delete-for-launcher", file, std::to_wstring(id)},
                               doubleScript(holderList({{id, 1}})));
    } else {
        // The probe holds the file itself and is the holder named.
        run = runDeletionProbe(temp_.path(), {L"delete-held", file}, doubleScript("holder=self:1"));
    }
    const std::string id = refusedId(run.lines, own.refusal);
    ASSERT_FALSE(id.empty()) << "one refusal, naming the holder";
    if (launcher) {
        EXPECT_EQ(std::to_string(launcher->id()), id);
        EXPECT_FALSE(launcher->ended(0));
        expectLeftInPlace(run, file, launcher->description("Window (Main)"));
    } else {
        expectLeftInPlace(run, file,
                          narrow(binFolder()) + "\\DeletionProbe.exe [Name: Holder " + id +
                              "; Type: Window (Main); PID: " + id + "]");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OwnHolders, ::testing::ValuesIn(kOwnHolders),
                         [](const ::testing::TestParamInfo<OwnHolder>& info) { return info.param.name; });

struct RestartPlace {
    const char* name;
    bool belowProgramFiles;
    bool openToEveryone;  // the folder the tree is made in lets Everyone add and delete entries
    bool scheduled;
};

const RestartPlace kRestartPlaces[] = {
    {"GamesFolder", false, false, false},
    {"ProgramFiles", true, false, true},
    {"ProgramFilesOpenToEveryone", true, true, false},
};

class HeldFileInATree : public FileHolders, public ::testing::WithParamInterface<RestartPlace> {};

// A file no holder lets go of goes at restart, with the folders above it, only where no unelevated user
// can change its path until then; elsewhere it stays, with a Warning, counted as left in place, and
// nothing is left to the restart.
TEST_P(HeldFileInATree, GoesAtRestartOnlyBelowAnAdminOnlyProgramFilesFolder)
{
    const RestartPlace& place = GetParam();
    ScratchFolder programFiles(programFilesFolder());
    PendingRenamesCleanup programFilesCleanup(programFiles.path());
    const ScratchFolder& base = place.belowProgramFiles ? programFiles : scratch_;
    if (place.openToEveryone) {
        ASSERT_TRUE(openFolderToEveryone(base.path()));
    }
    const std::wstring root = base / L"root";
    for (const wchar_t* folder : {L"root", L"root\\a", L"root\\a\\b", L"root\\c"})
        ASSERT_TRUE(::CreateDirectoryW((base / folder).c_str(), nullptr)) << narrow(base / folder) << " " << ::GetLastError();
    for (const wchar_t* file : {L"root\\a\\b\\held.bin", L"root\\a\\free.txt", L"root\\c\\other.txt"})
        ASSERT_TRUE(writeFileBytes(base / file, "x"));
    const std::wstring held = base / L"root\\a\\b\\held.bin";
    FileHolderProcess holder(scratch_, held);
    ASSERT_TRUE(holder.holding());

    const std::wstring counts = temp_ / L"counts.txt";
    const DeletionProbeRun run = runDeletionProbe(temp_.path(), {L"counted-tree", root, counts},
                                                  doubleScript(holderList({{holder.id(), 1000}})));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(place.scheduled ? (std::vector<std::string>{"restart 4", "left in place 0"})
                              : (std::vector<std::string>{"restart 0", "left in place 1"}),
              splitLines(readFileBytes(counts)));
    EXPECT_TRUE(fileExists(held));
    EXPECT_FALSE(fileExists(base / L"root\\a\\free.txt"));
    EXPECT_FALSE(fileExists(base / L"root\\c"));
    std::vector<std::string> scheduled, left;
    for (const std::string& line : run.lines) {
        if (line.find("Warning\tScheduled for deletion at restart: ") == 0)
            scheduled.push_back(line.substr(line.find(": ") + 2));
        if (line.find("Warning\tLeft in place, its path is not safe for the restart: ") == 0)
            left.push_back(line.substr(line.find(": ") + 2));
    }
    if (place.scheduled) {
        const std::vector<std::string> expected = {narrow(held), narrow(base / L"root\\a\\b"),
                                                   narrow(base / L"root\\a"), narrow(root)};
        EXPECT_EQ(expected, scheduled);
        EXPECT_TRUE(left.empty());
        EXPECT_EQ((std::vector<std::wstring>{L"\\??\\" + held, L"\\??\\" + base / L"root\\a\\b",
                                             L"\\??\\" + base / L"root\\a", L"\\??\\" + root}),
                  pendingDeletionsUnder(base.path()));
    } else {
        EXPECT_TRUE(scheduled.empty());
        EXPECT_EQ(std::vector<std::string>{narrow(held)}, left);
        EXPECT_TRUE(pendingDeletionsUnder(base.path()).empty());
        EXPECT_TRUE(fileExists(base / L"root\\a\\b"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldFileInATree, ::testing::ValuesIn(kRestartPlaces),
                         [](const ::testing::TestParamInfo<RestartPlace>& info) { return info.param.name; });

// A hard link in the tree to a file outside it that a user may only read: deleting the link's name is
// tried once, and nothing else is done to the shared file. Its attributes stay, its holder (named by
// the Restart Manager) keeps running, and nothing is left to the restart.
TEST_F(FileHolders, AHardLinkToAFileOutsideOnlyLosesItsName)
{
    const std::wstring root = scratch_ / L"root";
    const std::wstring outside = scratch_ / L"outside.bin";
    const std::wstring link = root + L"\\linked.bin";
    const std::wstring record = temp_ / L"registered.txt";
    ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(outside, "not the client's"));
    ASSERT_TRUE(::CreateHardLinkW(link.c_str(), outside.c_str(), nullptr));
    constexpr DWORD kAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    ASSERT_TRUE(::SetFileAttributesW(outside.c_str(), kAttributes));
    FileHolderProcess holder(scratch_, outside);
    ASSERT_TRUE(holder.holding());

    const DeletionProbeRun run = runDeletionProbe(
        temp_.path(), {L"tree", root}, doubleScript(holderList({{holder.id(), 1}}) + "record=" + narrow(record)));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(kAttributes, ::GetFileAttributesW(outside.c_str()) & (kAttributes | FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(fileExists(link));
    EXPECT_FALSE(holder.ended(0));
    EXPECT_FALSE(fileExists(record)) << "the Restart Manager is never asked";
    EXPECT_TRUE(pendingDeletionsUnder(scratch_.path()).empty());
    EXPECT_EQ(std::vector<std::string>{"Warning\tLeft in place, linked to another file: " + narrow(link)}, run.lines);
}

// A folder of the tree that another process holds with delete access cannot be held against renames,
// so the path of a held file in it may name another file by the time the Restart Manager reads it: the
// Restart Manager is never asked, and no holder is ended.
TEST_F(FileHolders, AFileInAFolderTheWalkCannotHoldHasNoHoldersEnded)
{
    const std::wstring root = scratch_ / L"root";
    const std::wstring folder = root + L"\\shared";
    const std::wstring file = folder + L"\\held.bin";
    const std::wstring record = temp_ / L"registered.txt";
    ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(file, "x"));
    FileHolderProcess folderHolder(scratch_, folder, 60000, FileHolderProcess::Folder);
    FileHolderProcess holder(scratch_, file);
    ASSERT_TRUE(folderHolder.holding() && holder.holding());

    const DeletionProbeRun run = runDeletionProbe(
        temp_.path(), {L"tree", root}, doubleScript(holderList({{holder.id(), 1}}) + "record=" + narrow(record)));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(holder.ended(0));
    EXPECT_FALSE(fileExists(record)) << "the Restart Manager is never asked";
    const std::string path = narrow(file);
    EXPECT_EQ(1, std::count(run.lines.begin(), run.lines.end(),
                            "Warning\tHolders not asked for, a folder on the path is not held: " + path));
    for (const std::string& line : run.lines)
        EXPECT_EQ(std::string::npos, line.find("Killed process")) << line;
    EXPECT_EQ("Warning\tLeft in place, its path is not safe for the restart: " + path, run.lines.back());
}

// A folder named with a trailing dot is held by the walk, but every call that takes a path reads
// "d.\\held.bin" as "d\\held.bin", and a "d" beside it may be a link a user flips while the Restart
// Manager reads the path: such a path never counts as held, so no holder is asked for or ended.
TEST_F(FileHolders, AFileBelowAFolderNamedWithATrailingDotHasNoHoldersEnded)
{
    const std::wstring root = scratch_ / L"root";
    const std::wstring dotted = root + L"\\d.";
    const std::wstring file = dotted + L"\\held.bin";
    const std::wstring record = temp_ / L"registered.txt";
    ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + dotted).c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(L"\\\\?\\" + file, "x"));
    // The plain name leads to the very same file for now, so every check by path passes.
    ASSERT_TRUE(makeSymbolicLink(root + L"\\d", L"d.", true));
    FileHolderProcess holder(scratch_, L"\\\\?\\" + file);
    ASSERT_TRUE(holder.holding());

    const DeletionProbeRun run = runDeletionProbe(
        temp_.path(), {L"tree", root}, doubleScript(holderList({{holder.id(), 1}}) + "record=" + narrow(record)));
    EXPECT_TRUE(removeFolderLink(root + L"\\d"));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(holder.ended(0));
    EXPECT_FALSE(fileExists(record)) << "the Restart Manager is never asked";
    EXPECT_EQ(1, std::count(run.lines.begin(), run.lines.end(),
                            "Warning\tHolders not asked for, a name on the path ends with a dot or a space: " +
                                narrow(file)));
    for (const std::string& line : run.lines)
        EXPECT_EQ(std::string::npos, line.find("Killed process")) << line;
}

struct UnusableLibrary {
    const char* name;
    const wchar_t* library;           // placed as rstrtmgr.dll in the system folder; none when null
    std::vector<std::string> binding;  // what binding it logs
};

// Without a usable Restart Manager no holder is found, but the attempts still run, all 20, and the file
// is left to the restart.
TEST(RestartManagerUnusable, NoHolderIsFoundAndTheAttemptsStillRun)
{
    const UnusableLibrary cases[] = {
        {"missing", nullptr, {"Event\tInitialize RestartManager API"}},
        {"incomplete", L"overlay_stub.dll",
         {"Event\tInitialize RestartManager API", "Error\tUnable to load RestartManager API."}},
    };
    for (const UnusableLibrary& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch, temp;
        PendingRenamesCleanup cleanup(scratch.path());
        RestartManagerDouble library(c.library);
        ASSERT_TRUE(library.placed());
        const std::wstring file = scratch / L"held.bin";
        ASSERT_TRUE(writeFileBytes(file, "x"));

        // The probe holds the file itself.
        const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"delete-held", file});
        const std::string path = narrow(file);
        std::vector<std::string> expected = {
            "Warning\tUnable to remove file: " + path + " SysErr: 32; Trying to modify permissions.",
            "Warning\tFile couldn't be locked for deletion: " + path + " ; 32"};
        expected.insert(expected.end(), c.binding.begin(), c.binding.end());
        expected.push_back("Error\tInvalid Restart Manager session ; Error = 0");
        expected.push_back("Warning\tWaiting and trying again. Attempt #1");
        ASSERT_GE(run.lines.size(), expected.size());
        EXPECT_EQ(expected, std::vector<std::string>(run.lines.begin(), run.lines.begin() + expected.size()));
        EXPECT_EQ(allAttempts(), attemptLines(run.lines));
        EXPECT_EQ(1u, run.exitCode);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ("Warning\tLeft in place, its path is not safe for the restart: " + path, run.lines.back());
    }
}

// What GetFileInUseDetails gave: exit code, then the result file's lines (reboot text, summary, one
// line per holder), and the log's lines.
struct InUseRun {
    DWORD exitCode = 99;
    std::vector<std::string> results;
    std::vector<std::string> lines;
};

InUseRun queryHolders(const ScratchFolder& scratch, const ScratchFolder& temp, const std::wstring& file,
                      const std::string& script)
{
    const std::wstring resultFile = scratch / L"in-use.txt";
    ::DeleteFileW(resultFile.c_str());
    const DeletionProbeRun run = runDeletionProbe(temp.path(), {L"inuse", file, resultFile}, doubleScript(script));
    return {run.exitCode, splitLines(readFileBytes(resultFile)), run.lines};
}

TEST_F(FileHolders, DetailsNameEveryHolderStillRunningInOrder)
{
    const std::wstring file = scratch_ / L"held.bin";
    ASSERT_TRUE(writeFileBytes(file, "x"));
    FileHolderProcess first(scratch_, file), second(scratch_, file), reused(scratch_, file);
    ASSERT_TRUE(first.holding() && second.holding() && reused.holding());

    const InUseRun run = queryHolders(scratch_, temp_, file,
                                      holderList({{first.id(), 1}, {second.id(), 2}}) + "holder=" +
                                          std::to_string(reused.id()) + ":5:stale");
    EXPECT_EQ(0u, run.exitCode);
    const std::string d1 = first.description("Window (Main)"), d2 = second.description("Window (Other)");
    const std::vector<std::string> expected = {"Reboot Not Required",
                                               "File in use by 2 processes. (1: " + d1 + ") (2: " + d2 + ")", d1, d2};
    EXPECT_EQ(lower(expected), lower(run.results)) << "a holder whose start time differs is left out";
    EXPECT_EQ(std::vector<std::string>{"Event\tInitialize RestartManager API"}, run.lines);
}

struct FailureCase {
    const char* name;
    std::string script;
    std::string errorLine;
};

TEST_F(FileHolders, FailedQueriesAreLoggedAndYieldNoList)
{
    const std::wstring file = scratch_ / L"file.bin";
    ASSERT_TRUE(writeFileBytes(file, "x"));
    std::string elevenHolders;
    for (int i = 0; i < 11; ++i)
        elevenHolders += "holder=self:1;";
    const FailureCase cases[] = {
        {"SessionRefused", "start=5", "Error\tInvalid Restart Manager session ; Error = 5"},
        {"MoreThanTenHolders", elevenHolders, "Error\tUnable to getList from Restart Manager session ; Error = 234"},
    };
    for (const FailureCase& c : cases) {
        const InUseRun run = queryHolders(scratch_, temp_, file, c.script);
        EXPECT_EQ(1u, run.exitCode) << c.name;
        EXPECT_EQ((std::vector<std::string>{"Event\tInitialize RestartManager API", c.errorLine}), run.lines) << c.name;
        EXPECT_EQ((std::vector<std::string>{"(unset)", "(unset)"}), run.results) << c.name;
    }
}

TEST_F(FileHolders, RebootReasonsThatCombineBitsHaveNoText)
{
    const std::wstring file = scratch_ / L"file.bin";
    ASSERT_TRUE(writeFileBytes(file, "x"));
    EXPECT_EQ((std::vector<std::string>{"Reboot Required: Detected Self", "(unset)"}),
              queryHolders(scratch_, temp_, file, "reboot=16").results);
    EXPECT_EQ((std::vector<std::string>{"", "(unset)"}), queryHolders(scratch_, temp_, file, "reboot=3").results);
}

// A path too long for a MAX_PATH buffer is registered whole, in its extended-length form.
TEST_F(FileHolders, LongPathsAreRegisteredInTheirExtendedLengthForm)
{
    const std::wstring record = scratch_ / L"registered.txt";
    const std::wstring shortFile = scratch_ / L"short.bin";
    const std::wstring longFile = scratch_ / std::wstring(300 - scratch_.path().size(), L'l');
    ASSERT_GT(longFile.size(), static_cast<std::size_t>(MAX_PATH));
    for (const std::wstring& file : {shortFile, longFile})
        EXPECT_EQ(0u, queryHolders(scratch_, temp_, file, "record=" + narrow(record)).exitCode);
    EXPECT_EQ((std::vector<std::string>{narrow(shortFile), narrow(L"\\\\?\\" + longFile)}), splitLines(readFileBytes(record)));
}

}  // namespace

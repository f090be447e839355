/*
 * System tests that start the uninstaller program against a scratch temporary folder and check its
 * exit code and the log it writes there. The Entry fixture gives each test a ScratchFolder and a
 * ProgramRun bound to it. ClientRegistration decides whether a client installation is found: none,
 * a path to a missing file, or a ScratchClient's stub executable. SingletonHolder runs
 * singleton_holder.exe to take the run guard's name, so tests can check exclusion, waiting and an
 * abandoned mutex. Log checks go through messagesOfLastRun, which reduces the last run's lines to
 * "Level\ttext".
 */
#include "SingletonHolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

using namespace testing_support;

namespace {

// The message texts of the last run's lines, in order ("Level\ttext").
std::vector<std::string> messagesOfLastRun(const std::string& log)
{
    std::vector<std::string> messages;
    // A malformed line keeps its raw text with no level in front, so it still appears in order and
    // shows up in a failed comparison.
    for (const LogLine& line : logLinesOfLastRun(log))
        messages.push_back(line.number == kMalformedLogLine ? line.text : line.level + "\t" + line.text);
    return messages;
}

class Entry : public ::testing::Test {
protected:
    ScratchFolder temp_;
    // Members are initialised in declaration order, so temp_ exists before program_ reads its
    // path; swapping these two lines would hand ProgramRun an unbuilt folder.
    ProgramRun program_{temp_.path()};
};

TEST_F(Entry, WithoutAClientEndsWithOneAfterItsLogLine)
{
    ClientRegistration none;
    const RunResult run = program_.run({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);

    const std::string log = program_.log();
    // find returns 0 only if the banner is the very first bytes of the log, followed by the first
    // numbered line "0:".
    ASSERT_EQ(0u, log.find("\r\n*************************\r\nTavrel Uninstall\r\n*************************\r\n\r\n0:\t"));
    const std::vector<std::string> messages = messagesOfLastRun(log);
    // The three lines are the log file's path, the start time and the error, in that order.
    ASSERT_EQ(3u, messages.size()) << log;
    EXPECT_EQ("Event\tLogFile: " + narrow(temp_.path()) + "\\Tavrel\\TavrelUninstall_Log", messages[0]);
    // Only the shape of the time is checked, two digits per field, since its value differs on
    // every run.
    EXPECT_TRUE(std::regex_match(messages[1], std::regex(R"(Event\t\d{2}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")))
        << messages[1];
    EXPECT_EQ("Error\tUnable to locate client installation.", messages[2]);
}

TEST_F(Entry, ClientPathNamingAMissingFileIsNoClient)
{
    // The registration names a file in a folder that is never created.
    ClientRegistration missing(temp_ / L"Gone\\Tavrel.exe");
    const RunResult run = program_.run({L"/Silent"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, program_.log().find("Error\tUnable to locate client installation.\r\n"));
}

// A client installation of the test's own, in a scratch folder; runs on it simulate, so that nothing
// of the machine's is removed.
class ScratchClient {
public:
    // folder_ is declared before written_ and registration_, so the folder exists when the
    // two-byte stub "MZ" is written and registered; ready() reports whether that write succeeded.
    ScratchClient() : written_(writeFileBytes(folder_ / L"Tavrel.exe", "MZ")), registration_(folder_ / L"Tavrel.exe") {}
    bool ready() const { return written_; }
    const std::wstring& folder() const { return folder_.path(); }

private:
    ScratchFolder folder_;
    bool written_;
    ClientRegistration registration_;
};

TEST_F(Entry, WithAClientRunsToTheEndWithZero)
{
    ScratchClient client;
    ASSERT_TRUE(client.ready());
    // /Simulate keeps the run from removing anything, even in the scratch client.
    const RunResult run = program_.run({L"/Silent", L"/Handoff", L"/Simulate"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> messages = messagesOfLastRun(program_.log());
    ASSERT_GE(messages.size(), 4u);
    // Index 2 follows the log path and time lines that every run starts with.
    EXPECT_EQ("Event\tUninstalling client located at " + narrow(client.folder()), messages[2]);
    EXPECT_EQ("Event\tFinished.", messages.back());
}

TEST_F(Entry, AnotherRunsGuardEndsTheRunWithOneAndNothingWritten)
{
    ClientRegistration none;
    // The holder takes the program's own guard, so this run must stop before it creates even its
    // temporary folder.
    SingletonHolder other(L"run-mutex");
    ASSERT_TRUE(other.held()) << "waited for singleton_holder.exe to take the mutex";
    const RunResult run = program_.run({L"/Silent"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_FALSE(fileExists(program_.logPath()));
    EXPECT_FALSE(fileExists(temp_ / L"Tavrel")) << "not even the temporary folder is made";
}

// The guard's name taken first by a program that is not an uninstaller (a mutex anyone may make, or
// another kind of object): the run goes on, and two real runs still exclude each other.
TEST_F(Entry, TheNameTakenByAnyOtherProgramDeniesNoRunAndRunsStillExcludeEachOther)
{
    // Each pass deletes the log first, so waitForFileText can only see text from this pass's first
    // run.
    for (const wchar_t* mode : {L"mutex", L"event"}) {
        SCOPED_TRACE(narrow(mode));
        ::DeleteFileW(program_.logPath().c_str());
        ScratchClient client;
        ASSERT_TRUE(client.ready());
        SingletonHolder squatter(mode);
        ASSERT_TRUE(squatter.held()) << "waited for singleton_holder.exe to take the name";
        ChildProcess first(programPath(), {L"/Handoff", L"/Silent", L"/Simulate"}, program_.environment());
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(waitForFileText(program_.logPath(), "Uninstalling client located at "))
            << "the run went on past the taken name";
        const RunResult second = program_.run({L"/Handoff", L"/Silent", L"/Simulate", L"/Wait"});
        ASSERT_TRUE(second.finished);
        // wait(0) returning false means the first run was still running when the second one ended,
        // so the exit code below comes from the two runs overlapping.
        EXPECT_FALSE(first.wait(0)) << "the first run still works";
        EXPECT_EQ(1618u, second.exitCode) << "a second real run finds the first's guard";
        ASSERT_TRUE(first.wait(60000));
        EXPECT_EQ(0u, first.exitCode());
        EXPECT_EQ("Event\tFinished.", messagesOfLastRun(program_.log()).back());
    }
}

TEST_F(Entry, WaitForExitWaitsUntilTheHolderIsGone)
{
    ClientRegistration none;
    SingletonHolder other(L"run-mutex");
    ASSERT_TRUE(other.held()) << "waited for singleton_holder.exe to take the mutex";
    ChildProcess child(programPath(), {L"/WaitForExit"}, program_.environment());
    ASSERT_TRUE(child.started());
    // A false result after 1.5 seconds means the child is still blocked on the held mutex.
    EXPECT_FALSE(child.wait(1500)) << "it must wait while the mutex is held";
    EXPECT_FALSE(fileExists(program_.logPath()));
    // Once the holder releases the mutex, the child continues and fails with exit code 1 because
    // no client is registered.
    ASSERT_TRUE(other.release());
    ASSERT_TRUE(child.wait(60000));
    EXPECT_EQ(1u, child.exitCode());
    EXPECT_NE(std::string::npos, program_.log().find("Unable to locate client installation."));
}

TEST_F(Entry, AnAbandonedMutexCountsAsHeld)
{
    ClientRegistration none;
    // The holder's thread ended owning the mutex; the holder process keeps it alive.
    SingletonHolder crashed(L"abandoned");
    ASSERT_TRUE(crashed.held()) << "waited for singleton_holder.exe to abandon the mutex";
    // The run is expected to get past the guard and reach the client lookup, which is proven by
    // the log line below.
    const RunResult run = program_.run({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, program_.log().find("Unable to locate client installation."))
        << "the run went on past the guard";
}

TEST_F(Entry, ASecondInstanceWaitingForExitStartsItsLogOnlyAfterTheFirstRunsFinished)
{
    ScratchClient client;
    ASSERT_TRUE(client.ready());
    ChildProcess first(programPath(), {L"/Handoff", L"/Silent", L"/Simulate"}, program_.environment());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForFileText(program_.logPath(), "Uninstalling client located at "))
        << "waited for the first run to hold the guard and log";
    ChildProcess second(programPath(), {L"/Handoff", L"/Silent", L"/Simulate", L"/WaitForExit"},
                        program_.environment());
    ASSERT_TRUE(second.started());
    // The check confirms the runs overlapped; if the first had already ended, the log order
    // checked below would prove nothing.
    ASSERT_FALSE(first.wait(0)) << "the second instance must start while the first runs";
    ASSERT_TRUE(first.wait(60000));
    ASSERT_TRUE(second.wait(60000));
    EXPECT_EQ(0u, first.exitCode());
    EXPECT_EQ(0u, second.exitCode());

    const std::string log = program_.log();
    const std::string banner = "\r\n*************************\r\nTavrel Uninstall\r\n*************************\r\n\r\n";
    ASSERT_EQ(0u, log.find(banner));
    // Starting the search at 1 skips the first banner at offset 0.
    const std::size_t secondBanner = log.find(banner, 1);
    ASSERT_NE(std::string::npos, secondBanner) << log;
    // The "] " prefix anchors the search to a full log line; this line comes from the first run
    // and must come before the second banner.
    const std::size_t finished = log.find("] Event\tFinished.\r\n");
    ASSERT_NE(std::string::npos, finished) << log;
    EXPECT_LT(finished, secondBanner) << log;
    EXPECT_EQ(std::string::npos, log.find(banner, secondBanner + 1)) << "two runs, two banners";
    EXPECT_EQ("Event\tFinished.", messagesOfLastRun(log).back());
}

// Every log file below a folder, at any depth.
std::vector<std::wstring> logFilesBelow(const std::wstring& folder)
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    // With an unreadable or missing folder, the result is an empty list rather than an error.
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        const std::wstring name = entry.cFileName;
        // Skipping "." and ".." keeps the recursion from looping on the folder itself or climbing
        // to its parent.
        if (name == L"." || name == L"..")
            continue;
        // Subfolders are searched recursively; files match only by the exact log name, ignoring
        // case.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::vector<std::wstring> inner = logFilesBelow(folder + L"\\" + name);
            found.insert(found.end(), inner.begin(), inner.end());
        } else if (_wcsicmp(name.c_str(), L"TavrelUninstall_Log.txt") == 0) {
            found.push_back(folder + L"\\" + name);
        }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return found;
}

// The log of the test's own temporary folder, where a program that ignored its TMP would write.
std::string ownTemporaryLog()
{
    // The test's own temporary log is read before and after the runs; if the two reads are equal,
    // the runs wrote nothing there.
    wchar_t buffer[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, buffer);
    return readFileBytes(std::wstring(buffer) + L"Tavrel\\TavrelUninstall_Log.txt");
}

TEST_F(Entry, WithoutATemporaryFolderTheRunGoesOnWithoutALogAnywhere)
{
    ScratchClient client;
    ASSERT_TRUE(client.ready());
    // A temporary path too long for the program's buffer (Wine itself has no such limit, so the folder
    // below it could be made), and one whose "Tavrel" is a file.
    const std::wstring tooLong = temp_.path() + L"\\" + std::wstring(270 - temp_.path().size(), L'x');
    // The path is the scratch path, a backslash and 270 minus its length in x's, so it is always
    // 271 characters long; the scratch path must be shorter than 270 characters.
    ASSERT_TRUE(::CreateDirectoryW(tooLong.c_str(), nullptr));
    const std::wstring blocked = temp_ / L"blocked";
    ASSERT_TRUE(::CreateDirectoryW(blocked.c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(blocked + L"\\Tavrel", "a file"));
    const std::string ownLog = ownTemporaryLog();
    // A log given no folder would land in the current one.
    const std::wstring current = temp_ / L"current";
    ASSERT_TRUE(::CreateDirectoryW(current.c_str(), nullptr));
    // For the rest of the test, the current folder is inside temp_, so a log written there would
    // be found by logFilesBelow.
    const CurrentFolder inScratch(current);

    // Each folder becomes TMP for its own run, with a 60-second limit.
    for (const std::wstring& temporary : {tooLong, blocked}) {
        // Silent: the run ends by itself, with no dialog waiting for a user.
        const RunResult run = ProgramRun(temporary).run({L"/Handoff", L"/Silent", L"/Simulate"}, 60000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
    }
    EXPECT_FALSE(fileExists(tooLong + L"\\Tavrel")) << "the folder the program would have used";
    EXPECT_EQ("a file", readFileBytes(blocked + L"\\Tavrel"));
    // One search below temp_ covers the current folder and both temporary folders.
    EXPECT_TRUE(logFilesBelow(temp_.path()).empty()) << "not in the current folder, nor anywhere below TMP";
    EXPECT_FALSE(fileExists(binFolder() + L"\\TavrelUninstall_Log.txt")) << "nor beside the program";
    EXPECT_EQ(ownLog, ownTemporaryLog());
}

TEST_F(Entry, APlantedHardLinkAtTheLogIsNeitherWrittenNorRePermissioned)
{
    ClientRegistration none;
    const std::wstring victim = temp_ / L"victim.txt";
    ASSERT_TRUE(writeFileBytes(victim, "not the log"));
    ASSERT_TRUE(::CreateDirectoryW((temp_ / L"Tavrel").c_str(), nullptr));
    // The log path is made a second name for the victim file, so any write to the log would change
    // the victim's contents.
    ASSERT_TRUE(::CreateHardLinkW(program_.logPath().c_str(), victim.c_str(), nullptr));
    const RunResult run = program_.run({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode) << "the run itself is not affected";
    EXPECT_EQ("not the log", readFileBytes(victim));
}

}  // namespace

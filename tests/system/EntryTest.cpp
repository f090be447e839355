#include "frame/ProgramEnvironment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace testing_support;

namespace {

// The message texts of the last run's lines, in order ("Level\ttext").
std::vector<std::string> messagesOfLastRun(const std::string& log)
{
    std::vector<std::string> messages;
    for (const LogLine& line : logLinesOfLastRun(log))
        messages.push_back(line.number == kMalformedLogLine ? line.text : line.level + "\t" + line.text);
    return messages;
}

class Entry : public ::testing::Test {
protected:
    ScratchFolder temp_;
    ProgramRun program_{temp_.path()};
};

TEST_F(Entry, WithoutAClientEndsWithOneAfterItsLogLine)
{
    ClientRegistration none;
    const RunResult run = program_.run({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);

    const std::string log = program_.log();
    ASSERT_EQ(0u, log.find("\r\n*************************\r\nTavrel Uninstall\r\n*************************\r\n\r\n0:\t"));
    const std::vector<std::string> messages = messagesOfLastRun(log);
    ASSERT_EQ(3u, messages.size()) << log;
    EXPECT_EQ("Event\tLogFile: " + narrow(temp_.path()) + "\\Tavrel\\TavrelUninstall_Log", messages[0]);
    EXPECT_TRUE(std::regex_match(messages[1], std::regex(R"(Event\t\d{2}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")))
        << messages[1];
    EXPECT_EQ("Error\tUnable to locate client installation.", messages[2]);
}

TEST_F(Entry, ClientPathNamingAMissingFileIsNoClient)
{
    ClientRegistration missing(temp_ / L"Gone\\Tavrel.exe");
    const RunResult run = program_.run({L"/Silent"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, program_.log().find("Error\tUnable to locate client installation.\r\n"));
}

TEST_F(Entry, WithAClientRunsToTheEndWithZero)
{
    ScratchFolder client;
    ASSERT_TRUE(writeFileBytes(client / L"Tavrel.exe", "MZ"));
    ClientRegistration installed(client / L"Tavrel.exe");
    const RunResult run = program_.run({L"/Silent", L"/Handoff"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> messages = messagesOfLastRun(program_.log());
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ("Event\tUninstalling client located at " + narrow(client.path()), messages[2]);
    EXPECT_EQ("Event\tFinished.", messages.back());
}

// Holds the single-instance mutex on a thread of its own, as another uninstaller would.
class MutexHolder {
public:
    MutexHolder()
    {
        thread_ = std::thread([this] {
            HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
            ::SetEvent(held_);
            ::WaitForSingleObject(release_, INFINITE);
            if (!abandon_)
                ::ReleaseMutex(mutex);
            ::CloseHandle(mutex);
        });
        ::WaitForSingleObject(held_, 10000);
    }
    ~MutexHolder() { stop(false); }

    // Ends the holder; abandoned: its thread ends without releasing, as a crashed uninstaller's would.
    void stop(bool abandoned)
    {
        if (!thread_.joinable())
            return;
        abandon_ = abandoned;
        ::SetEvent(release_);
        thread_.join();
    }

private:
    HANDLE held_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool abandon_ = false;
    std::thread thread_;
};

TEST_F(Entry, SecondInstanceEndsWithOneAndWritesNothing)
{
    ClientRegistration none;
    MutexHolder other;
    const RunResult run = program_.run({L"/Silent"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_FALSE(fileExists(program_.logPath()));
    EXPECT_FALSE(fileExists(temp_ / L"Tavrel")) << "not even the temporary folder is made";
}

TEST_F(Entry, WaitForExitWaitsUntilTheHolderIsGone)
{
    ClientRegistration none;
    MutexHolder other;
    ChildProcess child(programPath(), {L"/WaitForExit"}, program_.environment());
    ASSERT_TRUE(child.started());
    EXPECT_FALSE(child.wait(1500)) << "it must wait while the mutex is held";
    EXPECT_FALSE(fileExists(program_.logPath()));
    other.stop(false);
    ASSERT_TRUE(child.wait(30000));
    EXPECT_EQ(1u, child.exitCode());
    EXPECT_NE(std::string::npos, program_.log().find("Unable to locate client installation."));
}

TEST_F(Entry, AnAbandonedMutexCountsAsHeld)
{
    ClientRegistration none;
    MutexHolder crashed;
    crashed.stop(true);
    const RunResult run = program_.run({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, program_.log().find("Unable to locate client installation."))
        << "the run went on past the guard";
}

TEST_F(Entry, WithoutATemporaryFolderTheRunGoesOnWithoutALog)
{
    ScratchFolder client;
    ASSERT_TRUE(writeFileBytes(client / L"Tavrel.exe", "MZ"));
    ClientRegistration installed(client / L"Tavrel.exe");
    const std::wstring tooLong = temp_.path() + L"\\" + std::wstring(270 - temp_.path().size(), L'x');
    // Silent: the run ends by itself, with no dialog waiting for a user.
    const RunResult run = ProgramRun(tooLong).run({L"/Handoff", L"/Silent"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(fileExists(temp_ / L"Tavrel"));
}

TEST_F(Entry, APlantedHardLinkAtTheLogIsNeitherWrittenNorRePermissioned)
{
    ClientRegistration none;
    const std::wstring victim = temp_ / L"victim.txt";
    ASSERT_TRUE(writeFileBytes(victim, "not the log"));
    ASSERT_TRUE(::CreateDirectoryW((temp_ / L"Tavrel").c_str(), nullptr));
    ASSERT_TRUE(::CreateHardLinkW(program_.logPath().c_str(), victim.c_str(), nullptr));
    const RunResult run = program_.run({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode) << "the run itself is not affected";
    EXPECT_EQ("not the log", readFileBytes(victim));
}

}  // namespace

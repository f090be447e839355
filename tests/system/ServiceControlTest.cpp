// Stopping and deleting real services of ours through the Service Control Manager, each operation
// run by ServiceProbe.exe with the log open.
#include "TestServices.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

const std::wstring kServiceName = L"Tavrel Test Control Service";

class ServiceControl : public ::testing::Test {
protected:
    // Runs one operation; the lines it logged come back as "Level text".
    RunResult probe(const std::vector<std::wstring>& arguments)
    {
        const RunResult result = probe_.run(arguments, 60000);
        lines_.clear();
        const std::vector<LogLine> run = logLinesOfLastRun(probe_.log());
        // After the log's two set-up lines.
        for (std::size_t i = 2; i < run.size(); ++i)
            lines_.push_back(run[i].level + " " + run[i].text);
        return result;
    }
    std::string record() const { return readFileBytes(record_); }
    std::string logText() const
    {
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        return text;
    }

    ScratchFolder temp_;
    std::wstring record_ = temp_ / L"service-record.txt";
    ProgramRun probe_{temp_.path(), binFolder() + L"\\ServiceProbe.exe"};
    std::vector<std::string> lines_;
};

TEST_F(ServiceControl, UnregisterStopsARunningServiceThatGivesAWaitHintThenDeletesIt)
{
    TestService service(kServiceName, record_, L"stop-with-hint");
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());
    const RunResult result = probe({L"unregister", kServiceName});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::vector<std::string> expected = {"Event Service sent stop command.",
                                               "Event Service stopped: Tavrel Test Control Service",
                                               "Event Service uninstalled: Tavrel Test Control Service"};
    EXPECT_EQ(expected, lines_) << logText();
    EXPECT_EQ("started\r\ncontrol 1\r\nstopped\r\n", record());
    EXPECT_TRUE(waitUntil([] { return !testServiceExists(kServiceName); }, 5000));
}

TEST_F(ServiceControl, UnregisterDeletesAStoppedServiceWithoutStoppingIt)
{
    TestService service(kServiceName, record_, L"stop-with-hint");
    ASSERT_TRUE(service.created());
    const RunResult result = probe({L"unregister", kServiceName});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::vector<std::string> expected = {"Event Service uninstalled: Tavrel Test Control Service"};
    EXPECT_EQ(expected, lines_) << logText();
    EXPECT_TRUE(waitUntil([] { return !testServiceExists(kServiceName); }, 5000));
}

TEST_F(ServiceControl, AServiceAlreadyStoppingGetsNoSecondStopCommandOnlyTheWait)
{
    TestService service(kServiceName, record_, L"pend-on-128");
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.sendToService(128));
    ASSERT_EQ(static_cast<DWORD>(SERVICE_STOP_PENDING), service.status().state);
    const RunResult result = probe({L"unregister", kServiceName});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::vector<std::string> expected = {"Event Service stopped: Tavrel Test Control Service",
                                               "Event Service uninstalled: Tavrel Test Control Service"};
    EXPECT_EQ(expected, lines_) << logText();
    EXPECT_EQ("started\r\ncontrol 128\r\nstopped\r\n", record()) << "no stop command reached the service";
}

// Left registered, its files removed by the steps after, it would fail at every boot: it is marked for
// deletion instead, and goes when it stops or at the next restart.
TEST_F(ServiceControl, AServiceThatIgnoresStopTimesOutAndIsMarkedForDeletion)
{
    TestService service(kServiceName, record_, L"ignore-stop");
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());
    const RunResult result = probe({L"unregister", kServiceName});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(3u, result.exitCode);
    ASSERT_EQ(5u, lines_.size()) << logText();
    EXPECT_EQ("Event Service sent stop command.", lines_[0]);
    EXPECT_EQ(0u, lines_[1].rfind("Error Timed out waiting to stop service. Service: Tavrel Test Control Service Error: ", 0))
        << lines_[1];
    EXPECT_EQ("Error Unable to stop service: Tavrel Test Control Service", lines_[2]);
    EXPECT_EQ("Event Service uninstalled: Tavrel Test Control Service", lines_[3]);
    EXPECT_EQ("Warning Service still running, removed at restart: Tavrel Test Control Service", lines_[4]);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), service.status().state) << "still running";
    EXPECT_FALSE(serviceRegisteredForGood(kServiceName)) << "marked for deletion";
    EXPECT_EQ("started\r\ncontrol 1\r\n", record()) << "one stop command, ignored";
}

// A service that does not accept the stop command: the manager refuses it (1052) and the service keeps
// running; it is marked for deletion, as one that ignores the command is.
TEST_F(ServiceControl, AServiceThatRefusesTheStopCommandIsReportedAndMarkedForDeletion)
{
    TestService service(kServiceName, record_, L"refuse-stop");
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());
    const RunResult result = probe({L"unregister", kServiceName});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(3u, result.exitCode);
    const std::vector<std::string> expected = {
        "Error Unable to stop service. Service: Tavrel Test Control Service Error: 1052",
        "Error Unable to stop service: Tavrel Test Control Service",
        "Event Service uninstalled: Tavrel Test Control Service",
        "Warning Service still running, removed at restart: Tavrel Test Control Service"};
    EXPECT_EQ(expected, lines_) << logText();
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), service.status().state) << "still running";
    EXPECT_FALSE(serviceRegisteredForGood(kServiceName)) << "marked for deletion";
    EXPECT_EQ("started\r\n", record()) << "no stop command reached the service";
}

// A stopped service an earlier run already marked for deletion (something still holds it open, so it
// is not gone yet): the deletion is refused as marked (1072), which is no failure: it is on its way out.
TEST_F(ServiceControl, AServiceAlreadyMarkedForDeletionIsOnItsWayOut)
{
    TestService service(kServiceName, record_, L"stop-with-hint");
    ASSERT_TRUE(service.created());
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE held = manager ? ::OpenServiceW(manager, kServiceName.c_str(), SERVICE_ALL_ACCESS) : nullptr;
    ASSERT_NE(nullptr, held);
    ASSERT_TRUE(::DeleteService(held));
    const RunResult result = probe({L"unregister", kServiceName});
    ::CloseServiceHandle(held);
    ::CloseServiceHandle(manager);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::vector<std::string> expected = {
        "Warning Service already marked for deletion: Tavrel Test Control Service"};
    EXPECT_EQ(expected, lines_) << logText();
}

// A service that is not registered: reported once, as an event, by whichever operation met it.
TEST_F(ServiceControl, AMissingServiceIsReportedOnceAndFails)
{
    removeTestService(kServiceName);
    const std::vector<std::vector<std::wstring>> operations = {{L"unregister", kServiceName},
                                                               {L"stop", kServiceName, L"15000"}};
    for (const std::vector<std::wstring>& arguments : operations) {
        SCOPED_TRACE(narrow(arguments[0]));
        const RunResult result = probe(arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(1u, result.exitCode);
        const std::vector<std::string> expected = {
            "Event Tavrel Test Control Service not registered in SCM database."};
        EXPECT_EQ(expected, lines_) << logText();
    }
}

TEST_F(ServiceControl, StoppingAServiceThatIsNotRunningSucceedsAtOnce)
{
    TestService service(kServiceName, record_, L"stop-with-hint");
    ASSERT_TRUE(service.created());
    const RunResult result = probe({L"stop", kServiceName, L"15000"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::vector<std::string> expected = {"Event Service not running: Tavrel Test Control Service"};
    EXPECT_EQ(expected, lines_) << logText();
    EXPECT_TRUE(testServiceExists(kServiceName)) << "stopping does not delete";
}

}  // namespace

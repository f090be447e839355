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

// A service that will not stop, in either of two ways, is reported and marked for deletion: left
// registered, its files removed by the steps after, it would fail at every boot; marked, it goes when
// it stops or at the next restart.
struct UnstoppableService {
    const char* name;
    const wchar_t* behaviour;
    // The lines logged; a line ending in "..." is matched by what comes before the dots.
    std::vector<std::string> lines;
    const char* record;
    const char* recordNote;
};

const UnstoppableService kUnstoppableServices[] = {
    // It accepts the stop command and goes on running: the wait times out.
    {"IgnoresStop",
     L"ignore-stop",
     {"Event Service sent stop command.",
      "Error Timed out waiting to stop service. Service: Tavrel Test Control Service Error: ...",
      "Error Unable to stop service: Tavrel Test Control Service",
      "Event Service uninstalled: Tavrel Test Control Service",
      "Warning Service still running, removed at restart: Tavrel Test Control Service"},
     "started\r\ncontrol 1\r\n",
     "one stop command, ignored"},
    // It does not accept the stop command: the manager refuses it (1052) and the service keeps running.
    {"RefusesStop",
     L"refuse-stop",
     {"Error Unable to stop service. Service: Tavrel Test Control Service Error: 1052",
      "Error Unable to stop service: Tavrel Test Control Service",
      "Event Service uninstalled: Tavrel Test Control Service",
      "Warning Service still running, removed at restart: Tavrel Test Control Service"},
     "started\r\n",
     "no stop command reached the service"},
};

class UnstoppableServiceControl : public ServiceControl, public ::testing::WithParamInterface<UnstoppableService> {};

TEST_P(UnstoppableServiceControl, IsReportedAndMarkedForDeletion)
{
    const UnstoppableService& unstoppable = GetParam();
    TestService service(kServiceName, record_, unstoppable.behaviour);
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());
    const RunResult result = probe({L"unregister", kServiceName});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(3u, result.exitCode);
    ASSERT_EQ(unstoppable.lines.size(), lines_.size()) << logText();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& expected = unstoppable.lines[i];
        const std::size_t dots = expected.size() >= 3 ? expected.size() - 3 : 0;
        if (expected.compare(dots, 3, "...") == 0)
            EXPECT_EQ(0u, lines_[i].rfind(expected.substr(0, dots), 0)) << lines_[i];
        else
            EXPECT_EQ(expected, lines_[i]);
    }
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), service.status().state) << "still running";
    EXPECT_FALSE(serviceRegisteredForGood(kServiceName)) << "marked for deletion";
    EXPECT_EQ(unstoppable.record, record()) << unstoppable.recordNote;
}

INSTANTIATE_TEST_SUITE_P(Table, UnstoppableServiceControl, ::testing::ValuesIn(kUnstoppableServices),
                         [](const ::testing::TestParamInfo<UnstoppableService>& info) { return info.param.name; });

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

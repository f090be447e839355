// The real program on a sample client that each test installs in its own sandbox, while other programs
// misbehave or the machine has been tampered with: companion uninstallers that hang or hand their work
// to a child, a service that ignores stop, the program itself ended by force, a log at the trim edge or
// replaced by a link, a library planted beside the hand-off's copy. Each is judged by the exit code, the
// log, and an inventory of the sandbox before and after.
#include "SampleClient.h"
#include "TestServices.h"
#include "MachineState.h"
#include "TestSupport.h"
#include "base/UniqueHandle.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

constexpr const wchar_t* kComponentName = L"RUDO6DudEvevadavuvOvozovaze.exe";
const std::string kBanner = "\r\n*************************\r\nTavrel Uninstall\r\n*************************\r\n\r\n";
const std::string kEndedAtLimit = "Warning\tEnding a started program still running after 15000 ms";
constexpr std::size_t kTrimThreshold = 0x100000;
// An upper bound for a whole run on a busy machine, waits for hanging programs included.
constexpr DWORD kRunTimeoutMs = 180000;

// Puts a copy of ArgumentRecorder at the path, acting as the behaviour says (see ArgumentRecorder.cpp).
bool placeStandIn(const std::wstring& path, const std::string& behaviour)
{
    return ::CopyFileW((binFolder() + L"\\ArgumentRecorder.exe").c_str(), path.c_str(), FALSE) &&
           writeFileBytes(path + L".standin", behaviour);
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Whether the last run's lines are all well formed and numbered from 0 without a gap.
::testing::AssertionResult wellFormedRun(const std::string& log)
{
    const std::vector<LogLine> lines = logLinesOfLastRun(log);
    if (lines.empty())
        return ::testing::AssertionFailure() << "no run in the log";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].number != i)
            return ::testing::AssertionFailure() << "line " << i << ": " << lines[i].text;
    }
    if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0)
        return ::testing::AssertionFailure() << "the file does not end with a whole line";
    return ::testing::AssertionSuccess();
}

class ProcessScenario : public ::testing::Test {
protected:
    ProcessScenario() : client_(sandbox_.path()) {}
    ~ProcessScenario() override
    {
        endProcessesRunningFrom(sandbox_.path());
        removePendingRenamesUnder(sandbox_.path());
        removePendingRenamesUnder(temp_.path());
    }

    // The neighbours first, so that the inventory before the client holds them; then the client.
    void installClient()
    {
        client_.addNeighbours();
        before_ = client_.inventory();
        client_.install();
    }
    std::wstring install() const { return client_.installFolder(); }
    std::wstring tavrelTemp() const { return temp_ / L"Tavrel"; }

    // What a finished removal leaves: all that was there before the client, what it keeps on purpose,
    // and the extra lines a test expects.
    std::set<std::wstring> removed(const std::set<std::wstring>& extra = {}) const
    {
        return client_.afterRemoval(before_, extra);
    }
    void expectInventory(const std::set<std::wstring>& expected) const
    {
        const std::set<std::wstring> after = client_.inventory();
        EXPECT_TRUE(after == expected) << narrow(inventoryDifference(expected, after));
    }

    // Started as the hand-off's copy would be: the run stays in this process.
    RunResult run() const { return program_.run({L"/Silent", L"/Handoff"}, kRunTimeoutMs); }
    std::vector<std::string> messages() const { return messagesOf(program_.log()); }

    // Installs the client with a companion stand-in, runs, and checks what every such run must show:
    // exit 0, nothing of the stand-in still running, the client removed whole and nothing else.
    std::vector<std::string> runWithCompanion(const std::wstring& path, const std::string& behaviour)
    {
        installClient();
        EXPECT_TRUE(placeStandIn(path, behaviour));
        const RunResult result = run();
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_TRUE(processesRunningFrom(install()).empty()) << "a stand-in still runs";
        expectInventory(removed());
        const std::string log = program_.log();
        EXPECT_TRUE(logErrorLines(log).empty()) << log;
        return messagesOf(log);
    }

    ScratchFolder sandbox_;
    ScratchFolder temp_;
    ProgramRun program_{temp_.path()};
    SampleClient client_;
    std::set<std::wstring> before_;
};

// A program the run starts and waits for, misbehaving: the run waits for it and all it starts, ends
// what is still running at the limit, and goes on with the removal after it.
struct CompanionCase {
    const char* name;
    bool clientCommand;      // the client's own uninstall command; else the download manager's uninstaller
    const char* behaviour;   // the stand-in's (ArgumentRecorder.cpp)
    const char* switches;    // its command line after the program
    bool endedAtLimit;       // else it is waited for to its end, and nothing warns
};

const CompanionCase kCompanions[] = {
    {"HangingClientUninstallCommand", true, "hang", " /noUpdate /Uninstall", true},
    // The child ends two seconds after its parent. Had the run gone on without it, its running image
    // would have kept the install folder (the inventory), or it would have been ended (a warning).
    {"CompanionHandingItsWorkToAChild", false, "spawn-finish", " /S", false},
    {"CompanionChildThatHangs", false, "spawn-hang", " /S", true},
};

class CompanionScenario : public ProcessScenario, public ::testing::WithParamInterface<CompanionCase> {};

TEST_P(CompanionScenario, IsWaitedForOrEndedAtTheLimitAndTheRemovalGoesOn)
{
    const CompanionCase& companion = GetParam();
    const std::wstring program = install() + L"\\" + (companion.clientCommand ? L"Tavrel.exe" : kComponentName);
    const std::vector<std::string> lines = runWithCompanion(program, companion.behaviour);
    const std::size_t launched = indexOf(lines, "Event\tLaunching \"" + narrow(program) + "\"" + companion.switches);
    const std::size_t folder = indexOf(lines, "Event\tDelete path: " + narrow(install()));
    ASSERT_NE(std::string::npos, launched);
    ASSERT_NE(std::string::npos, folder);
    EXPECT_LT(launched, folder) << "the removal went on after it";
    const std::size_t ended = indexOf(lines, kEndedAtLimit);
    if (companion.endedAtLimit) {
        ASSERT_NE(std::string::npos, ended) << "it was ended, not left running";
        EXPECT_LT(launched, ended);
        EXPECT_LT(ended, folder);
    } else {
        EXPECT_EQ(std::string::npos, indexOf(lines, "Warning\t")) << "waited for to its end, not ended";
    }
    EXPECT_EQ("Event\tFinished.", lines.back());
}

INSTANTIATE_TEST_SUITE_P(Table, CompanionScenario, ::testing::ValuesIn(kCompanions),
                         [](const ::testing::TestParamInfo<CompanionCase>& info) { return info.param.name; });

// A service that will not stop is marked for deletion all the same: it goes when it stops or at the next
// restart, instead of staying registered with its files gone. The run tells of it and ends with 0; it
// counts among the items left for the restart only while it is still registered at the end of the run.
void expectServiceLeftForRestart(const std::vector<std::string>& lines, const TestService& service,
                                 bool stillRegisteredAtTheEnd = true)
{
    const std::string name = narrow(service.name());
    const std::size_t unstopped = indexOf(lines, "Error\tUnable to stop service: " + name);
    ASSERT_NE(std::string::npos, unstopped);
    ASSERT_LT(unstopped + 2, lines.size());
    EXPECT_EQ("Event\tService uninstalled: " + name, lines[unstopped + 1]);
    EXPECT_EQ("Warning\tService still running, removed at restart: " + name, lines[unstopped + 2]);
    EXPECT_FALSE(serviceRegisteredForGood(service.name())) << "marked for deletion";
    ASSERT_GE(lines.size(), 2u);
    if (stillRegisteredAtTheEnd)
        EXPECT_EQ("Event\tItems to be removed at restart: 1", lines[lines.size() - 2]);
    else
        EXPECT_EQ(std::string::npos, indexOf(lines, "Event\tItems to be removed at restart: "));
    EXPECT_EQ("Event\tFinished.", lines.back());
}

TEST_F(ProcessScenario, ClientServiceThatIgnoresStopIsMarkedForDeletionAndTheRunFinishes)
{
    installClient();
    const std::wstring record = temp_ / L"service-record.txt";
    TestService service(L"Tavrel Client Service", record, L"ignore-stop");
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::vector<std::string> lines = messages();
    const std::size_t sent = indexOf(lines, "Event\tService sent stop command.");
    ASSERT_NE(std::string::npos, sent) << program_.log();
    ASSERT_LT(sent + 2, lines.size());
    EXPECT_EQ(0u, lines[sent + 1].rfind(
                      "Error\tTimed out waiting to stop service. Service: Tavrel Client Service Error: ", 0))
        << lines[sent + 1];
    EXPECT_EQ("Error\tUnable to stop service: Tavrel Client Service", lines[sent + 2]);
    expectServiceLeftForRestart(lines, service);
    EXPECT_EQ(2u, logErrorLines(program_.log()).size()) << program_.log();
    EXPECT_LT(sent, indexOf(lines, "Event\tDelete path: " + narrow(install())));

    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), service.status().state) << "still running";
    EXPECT_EQ("started\r\ncontrol 1\r\n", readFileBytes(record)) << "one stop command, ignored";
    expectInventory(removed());
}

TEST_F(ProcessScenario, ClientServiceWhoseProcessWasEndedFirstIsMarkedForDeletion)
{
    installClient();
    // The service runs the client's service program from the install folder, so the process step ends
    // it by name before the services are removed. Windows' service manager notices that and the
    // service is simply stopped; Wine's never does, and the service still reports running. Marked for
    // deletion with its process gone, it is removed at once: nothing of it waits for the restart.
    const std::wstring program = install() + L"\\TavrelClientService.exe";
    ASSERT_TRUE(::CopyFileW((binFolder() + L"\\test_service.exe").c_str(), program.c_str(), FALSE));
    TestService service(L"Tavrel Client Service", temp_ / L"service-record.txt", L"ignore-stop", program);
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::vector<std::string> lines = messages();
    const std::size_t killed = indexOf(lines, "Event\tKilling running copy of TavrelClientService.exe");
    ASSERT_NE(std::string::npos, killed) << program_.log();
    EXPECT_LT(killed, indexOf(lines, "Error\tUnable to stop service: Tavrel Client Service")) << program_.log();
    expectServiceLeftForRestart(lines, service, false);
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE left = manager ? ::OpenServiceW(manager, service.name().c_str(), SERVICE_QUERY_STATUS) : nullptr;
    EXPECT_EQ(nullptr, left) << "no longer registered";
    if (left)
        ::CloseServiceHandle(left);
    if (manager)
        ::CloseServiceHandle(manager);
    expectInventory(removed());
}

TEST_F(ProcessScenario, EndedByForceMidRemovalTouchesNothingElseKeepsItsLogAndASecondRunFinishes)
{
    installClient();
    // Many cache files, each logged before it is deleted, so the run is ended in the middle.
    const std::vector<std::wstring> bulk = client_.addCacheFiles(L"bulk", 3000);
    const std::set<std::wstring> installed = client_.inventory();
    const std::string bulkItem = "Event\tDelete file: " + narrow(client_.cacheFolder()) + "\\bulk\\";
    {
        ChildProcess program(programPath(), {L"/Silent", L"/Handoff"}, program_.environment());
        ASSERT_TRUE(program.started());
        const bool midway = waitUntil([&] { return occurrences(program_.log(), bulkItem) >= 20; }, kRunTimeoutMs);
        ASSERT_TRUE(::TerminateProcess(program.handle(), 9));
        ASSERT_TRUE(program.wait(60000));
        ASSERT_TRUE(midway) << program_.log();
    }

    // The log: whole lines up to the last one written, and every deletion it names is the last or done.
    const std::string log = program_.log();
    EXPECT_TRUE(wellFormedRun(log));
    const std::vector<std::string> lines = messagesOf(log);
    EXPECT_EQ(std::string::npos, indexOf(lines, "Event\tFinished."));
    std::vector<std::string> named;
    for (const std::string& line : lines)
        if (line.rfind(bulkItem, 0) == 0)
            named.push_back(line.substr(bulkItem.size()));
    ASSERT_LT(named.size(), bulk.size()) << "ended before the cache was done";
    std::string unlogged, kept;
    for (const std::wstring& file : bulk) {
        const std::string name = narrow(file.substr(file.rfind(L'\\') + 1));
        const auto at = std::find(named.begin(), named.end(), name);
        // The last one named may have been ended between its line and its deletion.
        if (at == named.end() && !fileExists(file))
            unlogged += " " + name;
        else if (at != named.end() && at + 1 != named.end() && fileExists(file))
            kept += " " + name;
    }
    EXPECT_EQ("", unlogged) << "deleted without a log line";
    EXPECT_EQ("", kept) << "logged, and the run went on past them, yet still there";

    // Nothing outside the footprint: all that was there before is there, nothing is there that the
    // installation did not make, but the removal's record of itself and where its install folder was
    // (its final path, volume serial and file id).
    const std::wstring record = L"HKLM\\Software\\Tavrel [RemovalInProgress] = " + install() + L"\\Tavrel.exe";
    const std::wstring place = L"HKLM\\Software\\Tavrel [RemovalFolder";
    const std::set<std::wstring> midway = client_.inventory();
    for (const std::wstring& line : before_)
        EXPECT_TRUE(midway.count(line)) << "gone: " << narrow(line);
    EXPECT_TRUE(midway.count(record)) << "no record of the removal under way";
    int placeValues = 0;
    for (const std::wstring& line : midway) {
        const bool isPlace = line.rfind(place, 0) == 0;
        placeValues += isPlace;
        EXPECT_TRUE(installed.count(line) || line == record || isPlace) << "new: " << narrow(line);
    }
    EXPECT_EQ(3, placeValues) << "the install folder's place beside the record";
    ASSERT_TRUE(fileExists(install() + L"\\Tavrel.exe")) << "the client's executable is still there";

    const RunResult second = run();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(0u, second.exitCode);
    const std::string secondLog = program_.log();
    EXPECT_EQ(0u, secondLog.find(log)) << "the second run appends to the first one's log";
    EXPECT_EQ("Event\tFinished.", messagesOf(secondLog).back());
    expectInventory(removed());
}

// The removal's record of itself, as the program's 32-bit view holds it; empty when there is none.
std::wstring removalRecord()
{
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Tavrel", L"RemovalInProgress", RRF_RT_REG_SZ, nullptr, buffer,
                       &size) != ERROR_SUCCESS)
        return std::wstring();
    return buffer;
}

TEST_F(ProcessScenario, RunEndedAfterTheClientExecutableWentIsFinishedByTheNextRun)
{
    installClient();
    const std::wstring executable = install() + L"\\Tavrel.exe";
    // The Start-menu shortcut held without delete sharing: the run tries it for seconds, in the step after
    // the install folder, and is ended meanwhile, with the executable gone and the registry untouched.
    const std::wstring shortcut =
        SampleClient::shellFolder(CSIDL_COMMON_STARTMENU) + L"\\Programs\\Tavrel\\Tavrel.lnk";
    UniqueKernelHandle holder(::CreateFileW(shortcut.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    {
        ChildProcess program(programPath(), {L"/Silent", L"/Handoff"}, program_.environment());
        ASSERT_TRUE(program.started());
        const bool gone = waitUntil([&] { return !fileExists(executable); }, kRunTimeoutMs);
        ASSERT_TRUE(::TerminateProcess(program.handle(), 9));
        ASSERT_TRUE(program.wait(60000));
        ASSERT_TRUE(gone) << program_.log();
    }
    EXPECT_EQ(std::string::npos, indexOf(messages(), "Event\tFinished."));
    EXPECT_EQ(executable, removalRecord()) << "the record names the executable being removed";
    EXPECT_TRUE(fileExists(shortcut));
    holder.reset();

    const RunResult second = run();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(0u, second.exitCode) << program_.log();
    const std::vector<std::string> lines = messages();
    const std::size_t warned =
        indexOf(lines, "Warning\tClient executable missing; finishing an interrupted removal of " + narrow(executable));
    ASSERT_NE(std::string::npos, warned) << program_.log();
    EXPECT_LT(warned, indexOf(lines, "Event\tUninstalling client located at " + narrow(install())));
    EXPECT_EQ("Event\tFinished.", lines.back());
    EXPECT_EQ(L"", removalRecord());
    expectInventory(removed());
}

// "ClientPath" is what the next run finds the client by: a run ended right after its row (the engine
// harness, removing the sample client with the real steps, stalls there) has done every other row, so
// the next run, which finds no client, only erases the record left beside the key.
TEST_F(ProcessScenario, RunEndedRightAfterTheClientPathRowIsFinishedByTheNextRun)
{
    installClient();
    const std::wstring trace = temp_ / L"trace.txt";
    {
        ChildProcess harness(binFolder() + L"\\engine_harness.exe",
                             {trace, L"/Silent", L"--installed-client", L"--stall-after=ClientPath"},
                             program_.environment());
        ASSERT_TRUE(harness.started());
        const bool stalled =
            waitUntil([&] { return readFileBytes(trace).find("stalled") != std::string::npos; }, kRunTimeoutMs);
        ASSERT_TRUE(::TerminateProcess(harness.handle(), 9));
        ASSERT_TRUE(harness.wait(60000));
        ASSERT_TRUE(stalled) << program_.log();
    }
    const std::string clientPathRow =
        "Event\tDeleting registry value from key: HKEY_LOCAL_MACHINE\\Software\\Tavrel name: ClientPath";
    EXPECT_NE(std::string::npos, indexOf(messages(), clientPathRow)) << program_.log();
    EXPECT_EQ(install() + L"\\Tavrel.exe", removalRecord()) << "ended before the record was erased";

    const RunResult second = run();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(1u, second.exitCode) << program_.log();
    EXPECT_NE(std::string::npos,
              indexOf(messages(), "Warning\tErased the record of an interrupted removal whose client entry is gone."))
        << program_.log();
    EXPECT_EQ(L"", removalRecord());
    expectInventory(removed());
}

// An old log of numbered 100-byte lines, of exactly the size.
std::string oldLog(std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() + 200 <= size; ++i) {
        const std::string start = "old line " + std::to_string(i) + " ";
        text += start + std::string(98 - start.size(), 'o') + "\r\n";
    }
    text += std::string(size - text.size() - 2, 'e') + "\r\n";
    return text;
}

// What the log service makes of the old content and the run's text: the run appended line by line,
// and whenever a line takes the file past 1 MiB, about 85% of it kept from a line break on.
std::string trimmedAsSpecified(const std::string& old, const std::string& run)
{
    std::string content = old;
    std::size_t at = 0;
    while (at < run.size()) {
        // The first line carries the banner, with its own line breaks.
        const std::size_t from = at == 0 ? kBanner.size() : at;
        const std::size_t end = run.find("\r\n", from);
        const std::size_t next = end == std::string::npos ? run.size() : end + 2;
        content += run.substr(at, next - at);
        at = next;
        if (content.size() <= kTrimThreshold)
            continue;
        const std::size_t length = content.size();
        const std::size_t target = static_cast<std::uint32_t>(static_cast<std::uint64_t>(length) * 85 / 100);
        std::size_t keepFrom = length > target ? length - target : 0;
        for (std::size_t i = keepFrom; i < target && i < length; ++i) {
            if (content[i] == '\n') {
                keepFrom = (i > 0 && content[i - 1] == '\r') ? i - 1 : i;
                break;
            }
        }
        content.erase(0, keepFrom);
    }
    return content;
}

class LogAtTheTrimEdge : public ProcessScenario, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LogAtTheTrimEdge, RunLinesAreAllThereAndTheFileIsTrimmedAsTheLogServiceSays)
{
    installClient();
    const std::string old = oldLog(GetParam());
    ASSERT_EQ(GetParam(), old.size());
    ASSERT_TRUE(::CreateDirectoryW(tavrelTemp().c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(program_.logPath(), old));

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    expectInventory(removed());

    const std::string log = program_.log();
    EXPECT_TRUE(wellFormedRun(log));
    EXPECT_EQ("Event\tFinished.", messagesOf(log).back());
    EXPECT_TRUE(logErrorLines(log).empty()) << log;
    const std::size_t banner = log.rfind(kBanner);
    ASSERT_NE(std::string::npos, banner);
    EXPECT_EQ(trimmedAsSpecified(old, log.substr(banner)), log);
    EXPECT_LT(log.size(), old.size()) << "trimmed";
    EXPECT_EQ(0u, log.find("\r\nold line ")) << "cut at a line break";
}

// 60 bytes under 1 MiB: the run's first line takes it past; 60 bytes over: it is past at once.
INSTANTIATE_TEST_SUITE_P(Sizes, LogAtTheTrimEdge, ::testing::Values(kTrimThreshold - 60, kTrimThreshold + 60));

class PlantedLogLink : public ProcessScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(PlantedLogLink, RunGoesOnWithoutWritingThroughTheLinkAndRemovesTheClient)
{
    const bool folderLink = GetParam();
    installClient();
    const std::wstring elsewhere = temp_ / L"elsewhere";
    const std::wstring target = elsewhere + L"\\precious.txt";
    ASSERT_TRUE(::CreateDirectoryW(elsewhere.c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(target, "not a log"));
    // Targets relative to the link, so they stay inside the scratch folder under any platform's links.
    if (folderLink) {
        ASSERT_TRUE(makeSymbolicLink(tavrelTemp(), L"elsewhere", true));
    } else {
        ASSERT_TRUE(::CreateDirectoryW(tavrelTemp().c_str(), nullptr));
        ASSERT_TRUE(makeSymbolicLink(program_.logPath(), L"..\\elsewhere\\precious.txt", false));
    }

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    expectInventory(removed());
    EXPECT_EQ("not a log", readFileBytes(target));
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((elsewhere + L"\\*").c_str(), &entry);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    std::set<std::wstring> names;
    do
        names.insert(entry.cFileName);
    while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    EXPECT_EQ((std::set<std::wstring>{L".", L"..", L"precious.txt"}), names) << "nothing written beside it";
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLogLink, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "TemporaryFolder" : "LogFile";
                         });

TEST_F(ProcessScenario, LibraryPlantedBesideTheTemporaryCopyIsNeverLoaded)
{
    installClient();
    const std::wstring original = install() + L"\\TavrelUninstall.exe";
    ASSERT_TRUE(::CopyFileW(programPath().c_str(), original.c_str(), FALSE));
    ASSERT_TRUE(::CreateDirectoryW(tavrelTemp().c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW((binFolder() + L"\\planted_library.dll").c_str(), (tavrelTemp() + L"\\rstrtmgr.dll").c_str(),
                            FALSE));
    // A cache file held open without delete sharing: the copy asks the Restart Manager who holds it, so
    // it looks for the library by name.
    const std::wstring held = client_.cacheFolder() + L"\\b.bin";
    const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);

    const ProgramRun first(temp_.path(), original);
    const RunResult result = first.run({L"/Silent"}, kRunTimeoutMs);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    // The copy runs from a new folder below the temporary path; it is done when nothing runs from there.
    EXPECT_TRUE(waitUntil([&] { return processesRunningFrom(temp_.path()).empty(); }, kRunTimeoutMs));
    ::CloseHandle(holder);

    const std::string log = program_.log();
    const std::size_t second = log.find(kBanner, kBanner.size());
    ASSERT_NE(std::string::npos, second) << "the copy wrote no log: " << log;
    const std::vector<std::string> firstRun = messagesOf(log.substr(0, second));
    const std::string copy = "Event\tHanding off to temporary copy " + narrow(temp_.path()) + "\\Tavrel-";
    EXPECT_NE(std::string::npos, indexOf(firstRun, copy)) << log;
    const std::vector<std::string> copyRun = messagesOf(log);
    EXPECT_NE(std::string::npos, indexOf(copyRun, "Event\tUninstalling client located at " + narrow(install())));
    EXPECT_NE(std::string::npos, indexOf(copyRun, "Event\tInitialize RestartManager API")) << log;
    EXPECT_EQ("Event\tFinished.", copyRun.back());
    EXPECT_FALSE(fileExists(tavrelTemp() + L"\\planted-library-ran.txt")) << "the planted library was loaded";
    // The held file stays, scheduled for the restart; everything else of the client went.
    expectInventory(removed({L"<csidl 35>\\Tavrel\\DownloadCache\\b.bin"}));
}

}  // namespace

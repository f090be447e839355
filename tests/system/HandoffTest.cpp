#include "MachineState.h"
#include "TestSupport.h"

#include <tlhelp32.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace testing_support;

namespace {

const std::string kBanner = "\r\n*************************\r\nTavrel Uninstall\r\n*************************\r\n\r\n";

std::vector<std::string> messagesOf(const std::vector<LogLine>& lines)
{
    std::vector<std::string> messages;
    for (const LogLine& line : lines)
        messages.push_back(line.level + "\t" + line.text);
    return messages;
}

bool contains(const std::vector<std::string>& messages, const std::string& message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// The first message that starts with the prefix, without the prefix; empty when none does.
std::string valueAfter(const std::vector<std::string>& messages, const std::string& prefix)
{
    for (const std::string& message : messages)
        if (message.rfind(prefix, 0) == 0)
            return message.substr(prefix.size());
    return std::string();
}

// Waits until no process runs the image any more.
void waitUntilGone(const std::wstring& image, DWORD timeoutMs)
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        wchar_t path[MAX_PATH * 2] = {};
        DWORD size = MAX_PATH * 2;
        if (process && ::QueryFullProcessImageNameW(process, 0, path, &size) &&
            ::CompareStringOrdinal(path, -1, image.c_str(), -1, TRUE) == CSTR_EQUAL)
            ::WaitForSingleObject(process, timeoutMs);
        if (process)
            ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
}

class Handoff : public ::testing::Test {
protected:
    ~Handoff() override { removePendingRenamesUnder(temp_.path()); }
    ScratchFolder temp_;
};

// The real program, started from a sample install folder of this test, Simulate so that it removes
// nothing: the first process hands off and ends with 0, the copy does the run.
TEST_F(Handoff, ProgramStartedFromTheInstallFolderHandsOffToACopyThatDoesTheRun)
{
    ScratchFolder base;
    const std::wstring install = base / L"Tavrel";
    const std::wstring original = install + L"\\TavrelUninstall.exe";
    ASSERT_TRUE(::CreateDirectoryW(install.c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW(programPath().c_str(), original.c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW((binFolder() + L"\\ArgumentRecorder.exe").c_str(), (install + L"\\Tavrel.exe").c_str(), FALSE));
    ASSERT_TRUE(writeFileBytes(install + L"\\Tavrel.exe.standin", "record"));
    ClientRegistration registration(install + L"\\Tavrel.exe");

    const ProgramRun program(temp_.path(), original);
    const RunResult first = program.run({L"/Silent", L"/Simulate", L"/RemoveGameContent"});
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(0u, first.exitCode);

    std::string log;
    for (int i = 0; i < 600; ++i, ::Sleep(100)) {
        log = program.log();
        const std::size_t second = log.find(kBanner, kBanner.size());
        if (second != std::string::npos && log.find("Event\tFinished.", second) != std::string::npos)
            break;
    }
    const std::size_t second = log.find(kBanner, kBanner.size());
    ASSERT_NE(std::string::npos, second) << "the copy wrote no log: " << log;
    const std::vector<std::string> firstRun = messagesOf(logLinesOfLastRun(log.substr(0, second)));
    const std::vector<std::string> copyRun = messagesOf(logLinesOfLastRun(log));

    const std::string copy = valueAfter(firstRun, "Event\tHanding off to temporary copy ");
    const std::string tempFolder = narrow(temp_.path()) + "\\Tavrel-";
    ASSERT_EQ(0u, copy.rfind(tempFolder, 0)) << log;
    ASSERT_EQ(0, copy.compare(copy.find('\\', tempFolder.size()) + 1, 3, "tui")) << log;
    EXPECT_EQ(".tmp", copy.substr(copy.size() - 4));
    const std::wstring copyPath(copy.begin(), copy.end());
    waitUntilGone(copyPath, 30000);

    EXPECT_EQ("\"" + copy + "\" \"" + narrow(original) + "\" /Silent /Simulate /RemoveGameContent /Handoff /WaitForExit",
              valueAfter(firstRun, "Event\tLaunching "));
    EXPECT_EQ("", valueAfter(firstRun, "Event\tUninstalling client located at ")) << "the first process did no work";
    EXPECT_EQ(narrow(install), valueAfter(copyRun, "Event\tUninstalling client located at ")) << log;
    EXPECT_TRUE(contains(copyRun, "Event\tFinished.")) << log;
    EXPECT_EQ("", valueAfter(copyRun, "Event\tHanding off")) << "the copy hands off no further";

    EXPECT_EQ(readFileBytes(programPath()), readFileBytes(copyPath));
    EXPECT_TRUE(isPendingDeletion(copyPath)) << "the copy goes at the next restart";
    EXPECT_FALSE(fileExists(install + L"\\Tavrel.exe.record")) << "Simulate starts nothing";
}

// handoff_probe.exe performs the hand-off with a test seam that meddles with the copy after it was
// written and before it starts.
class HandoffWindow : public Handoff {
protected:
    std::vector<std::string> runProbe(const std::wstring& meddling)
    {
        const ProgramRun probe(temp_.path(), probePath());
        const RunResult result = probe.run({trace(), meddling});
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        log_ = probe.log();
        return splitLines(readFileBytes(trace()));
    }
    std::vector<std::string> copyRecord(DWORD timeoutMs) const
    {
        for (DWORD waited = 0; waited < timeoutMs && !fileExists(trace() + L".copy"); waited += 50)
            ::Sleep(50);
        ::Sleep(100);  // the copy writes its lines one by one
        return splitLines(readFileBytes(trace() + L".copy"));
    }
    std::wstring trace() const { return temp_ / L"trace.txt"; }
    // The probe runs from a folder of the test's own on the system drive: a hand-off copies only a
    // program whose folders only administrators can change, and the build folder may lie anywhere (a
    // clone below /tmp, which every user may write, is such a folder under Wine).
    std::wstring probePath() const
    {
        const std::wstring path = probeFolder_ / L"handoff_probe.exe";
        if (!fileExists(path)) {
            EXPECT_TRUE(::CopyFileW((binFolder() + L"\\handoff_probe.exe").c_str(), path.c_str(), FALSE));
        }
        return path;
    }

    ScratchFolder probeFolder_;
    std::string log_;
};

struct WindowCase {
    const wchar_t* meddling;
    const char* act;  // the trace line of the attempt, up to its result
    bool actSucceeds;
    bool handedOff;
    bool leftForRestart;  // a copy that did not start: left, scheduled for the restart, or else deleted
};

TEST_F(HandoffWindow, ReplacingTheCopyBeforeItStartsFailsOrIsDetectedAndTheRunStaysInPlace)
{
    const WindowCase cases[] = {
        {L"bridging-delete", "bridging delete", false, true, false},
        {L"bridging-replace", "bridging replace", false, true, false},
        {L"bridging-overwrite", "bridging overwrite", true, false, false},
        {L"bridging-keep-writer", "bridging keep-writer", true, false, false},
        {L"bridging-lock", "bridging lock", true, false, true},
        {L"held-delete", "held delete", false, true, false},
        {L"held-replace", "held replace", false, true, false},
        {L"held-overwrite", "held overwrite", false, true, false},
        {L"held-keep-writer", "held keep-writer", false, true, false},
        {L"held-lock", "held lock", false, true, false},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.act);
        ::DeleteFileW(trace().c_str());
        ::DeleteFileW((trace() + L".copy").c_str());
        const std::vector<std::string> lines = runProbe(c.meddling);
        ASSERT_EQ(2u, lines.size()) << log_;
        EXPECT_EQ(0u, lines[0].rfind(std::string(c.act) + (c.actSucceeds ? " done" : " failed "), 0)) << lines[0];
        const std::vector<std::string> messages = messagesOf(logLinesOfLastRun(log_));
        const std::string copy = valueAfter(messages, "Warning\tThe temporary copy could not be held unchanged: ");
        if (c.handedOff) {
            EXPECT_EQ("handed off", lines[1]);
            const std::string copyPath = valueAfter(messages, "Event\tHanding off to temporary copy ");
            const std::wstring wideCopy(copyPath.begin(), copyPath.end());
            const std::vector<std::string> expected = {copyPath, narrow(probePath()), narrow(trace()),
                                                       narrow(c.meddling), "/Handoff", "/WaitForExit"};
            EXPECT_EQ(expected, copyRecord(30000));
            waitUntilGone(wideCopy, 30000);
            EXPECT_EQ(readFileBytes(probePath()), readFileBytes(wideCopy)) << "what started is what was written";
            EXPECT_TRUE(isPendingDeletion(wideCopy));
        } else {
            EXPECT_EQ("in place", lines[1]);
            EXPECT_NE("", copy) << log_;
            EXPECT_TRUE(contains(messages, "Error\tUnable to hand off to temporary copy")) << log_;
            EXPECT_EQ("", valueAfter(messages, "Event\tLaunching ")) << "nothing was started";
            // Gone once the probe, which may have held it, has ended; else left for the restart.
            const std::wstring wideCopy(copy.begin(), copy.end());
            EXPECT_EQ(c.leftForRestart, fileExists(wideCopy));
            EXPECT_EQ(c.leftForRestart, isPendingDeletion(wideCopy));
            EXPECT_EQ(c.leftForRestart ? copy : "",
                      valueAfter(messages, "Warning\tThe temporary copy is left for deletion at the next restart: "));
        }
    }
}

// The copy's folder is made fresh, with its own access list, in the one call that makes it: a folder
// another program made first at the name tried is never used, and the copy goes into another.
TEST_F(HandoffWindow, AFolderMadeFirstAtTheCopysFolderNameIsPassedOverForAnother)
{
    const std::vector<std::string> lines = runProbe(L"named-folder");
    ASSERT_EQ(2u, lines.size()) << log_;
    const std::string prefix = "named folder ";
    ASSERT_EQ(0u, lines[0].rfind(prefix, 0)) << lines[0];
    ASSERT_EQ(" done", lines[0].substr(lines[0].size() - 5)) << lines[0];
    const std::string taken = lines[0].substr(prefix.size(), lines[0].size() - prefix.size() - 5);
    EXPECT_EQ("handed off", lines[1]);
    const std::string copy = valueAfter(messagesOf(logLinesOfLastRun(log_)), "Event\tHanding off to temporary copy ");
    ASSERT_NE("", copy) << log_;
    const std::string copyFolder = copy.substr(0, copy.rfind('\\'));
    EXPECT_NE(taken, copyFolder);
    EXPECT_EQ(0u, copyFolder.rfind(narrow(temp_.path()) + "\\Tavrel-", 0)) << copyFolder;
    const std::wstring wideTaken(taken.begin(), taken.end());
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((wideTaken + L"\\*.tmp").c_str(), &data);
    EXPECT_EQ(INVALID_HANDLE_VALUE, find) << "nothing was written into the folder made first";
    if (find != INVALID_HANDLE_VALUE)
        ::FindClose(find);
    EXPECT_EQ(6u, copyRecord(30000).size()) << "the copy started";

    waitUntilGone(std::wstring(copy.begin(), copy.end()), 30000);
}

// A link at the log folder's name takes nothing of the copy, whose folder is always a new one.
TEST_F(HandoffWindow, ALinkAtTheLogFoldersNameTakesNoCopy)
{
    const std::wstring elsewhere = temp_ / L"elsewhere";
    ASSERT_TRUE(::CreateDirectoryW(elsewhere.c_str(), nullptr));
    ASSERT_TRUE(makeSymbolicLink(temp_ / L"Tavrel", L"elsewhere", true));
    const std::vector<std::string> lines = runProbe(L"none");
    EXPECT_EQ(std::vector<std::string>{"handed off"}, lines);
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((elsewhere + L"\\tui*").c_str(), &data);
    EXPECT_EQ(INVALID_HANDLE_VALUE, find) << "no copy was made through the link";
    if (find != INVALID_HANDLE_VALUE)
        ::FindClose(find);
    EXPECT_EQ(6u, copyRecord(30000).size()) << "the copy started";
    EXPECT_TRUE(removeFolderLink(temp_ / L"Tavrel"));
}

// Whether any folder for a copy was made in the temporary path.
bool anyCopyFolderIn(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\Tavrel-*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(find);
    return true;
}

// The running program's file renamed and another program put at its path after the start, as a user
// who can write the install folder could after the consent prompt: nothing of that program is copied or
// run, and the run ends.
TEST_F(HandoffWindow, AProgramFileSwappedAfterTheStartIsNotCopiedAndTheRunEnds)
{
    ScratchFolder install;
    const std::wstring launcher = install / L"probe.exe";
    const std::wstring other = binFolder() + L"\\ArgumentRecorder.exe";
    ASSERT_TRUE(::CopyFileW(probePath().c_str(), launcher.c_str(), FALSE));
    const ProgramRun probe(temp_.path(), launcher);
    const RunResult result = probe.run({trace(), L"starting-swap", other});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ((std::vector<std::string>{"starting swap done", "refused"}), splitLines(readFileBytes(trace())));
    const std::vector<std::string> messages = messagesOf(logLinesOfLastRun(probe.log()));
    EXPECT_TRUE(contains(messages, "Error\tThe program's own file changed after it started: " + narrow(launcher)))
        << probe.log();
    EXPECT_EQ("", valueAfter(messages, "Event\tLaunching ")) << "nothing was started";
    EXPECT_FALSE(anyCopyFolderIn(temp_.path())) << "nothing was copied";
    EXPECT_EQ(readFileBytes(other), readFileBytes(launcher)) << "the other program never ran (it writes to its argument 1)";
    EXPECT_FALSE(fileExists(trace() + L".copy"));
}

// A temporary path others may change (they may rename or replace what is made in it): no copy is
// made there, and the run stays in place.
TEST_F(HandoffWindow, ATemporaryPathOthersCanChangeIsRefusedAndTheRunStaysInPlace)
{
    ASSERT_TRUE(openFolderToEveryone(temp_.path()));
    EXPECT_EQ(std::vector<std::string>{"in place"}, runProbe(L"none"));
    const std::vector<std::string> messages = messagesOf(logLinesOfLastRun(log_));
    EXPECT_EQ(0u, valueAfter(messages, "Error\tThe temporary folder can be changed by other users: ")
                      .rfind(narrow(temp_.path()) + "\\Tavrel-", 0))
        << log_;
    EXPECT_TRUE(contains(messages, "Error\tUnable to hand off to temporary copy")) << log_;
    EXPECT_FALSE(anyCopyFolderIn(temp_.path())) << "the folder made for the copy is gone again";
    EXPECT_FALSE(fileExists(trace() + L".copy"));
}

// A program whose own file others may change (its folder is open to everyone) hands off only to a copy
// that proves itself the pinned publisher's signed build of the running image: the hand-off probe
// signed by a test publisher (and by another one) at build time, with that publisher's pin.
struct SignedCase {
    const char* name;
    const wchar_t* probe;  // the signed probe's file in the build's folder
    bool pinned;
    const wchar_t* meddling;
    bool handedOff;
    const char* warning;  // the Warning that says why the run stays in place
};

TEST_F(HandoffWindow, AProgramOthersMayChangeHandsOffOnlyToThePinnedPublishersIntactBuild)
{
    const std::wstring pinFile = binFolder() + L"\\handoff_probe_publisher.pin";
    if (!fileExists(pinFile))
        GTEST_SKIP() << "no signed probe: the build had no openssl or osslsigncode (scripts/setup.sh)";
    const std::string pin = readFileBytes(pinFile);
    ASSERT_EQ(64u, pin.size());
    const char* const notSigned = "Warning\tRunning in place, the program's own file can be changed by other users: ";
    const char* const notPublishers = "Warning\tRunning in place, the program's own file can be changed by other "
                                      "users and its copy is not the publisher's signed build: ";
    const SignedCase cases[] = {
        {"intact and pinned", L"handoff_probe_publisher.exe", true, L"none", true, ""},
        {"changed after signing", L"handoff_probe_publisher.exe", true, L"changed", false, notPublishers},
        {"another signer", L"handoff_probe_other.exe", true, L"none", false, notPublishers},
        {"unsigned without a pin", L"handoff_probe.exe", false, L"none", false, notSigned},
        {"signed without a pin", L"handoff_probe_publisher.exe", false, L"none", false, notSigned},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(trace().c_str());
        ::DeleteFileW((trace() + L".copy").c_str());
        ScratchFolder install;
        const std::wstring launcher = install / L"TavrelUninstall.exe";
        ASSERT_TRUE(::CopyFileW((binFolder() + L"\\" + c.probe).c_str(), launcher.c_str(), FALSE));
        ASSERT_TRUE(openFolderToEveryone(install.path()));
        const ProgramRun probe(temp_.path(), launcher);
        std::map<std::wstring, std::wstring> environment = probe.environment();
        if (c.pinned)
            environment[L"TAVREL_TEST_PUBLISHER_PIN"] = std::wstring(pin.begin(), pin.end());
        // Under Wine a running program's file can be neither opened for writing nor started while a
        // writable view of it exists, so the change is made after the signing and before the start,
        // in the DOS stub's text, which the signature's digest covers and nothing runs.
        if (std::wstring(c.meddling) == L"changed") {
            std::string bytes = readFileBytes(launcher);
            ASSERT_GT(bytes.size(), 0x60u);
            bytes[0x50] ^= 0x20;
            ASSERT_TRUE(writeFileBytes(launcher, bytes));
        }
        ChildProcess child(launcher, {trace(), std::wstring(c.meddling) == L"changed" ? L"none" : c.meddling},
                           environment);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait(60000));
        const std::vector<std::string> lines = splitLines(readFileBytes(trace()));
        ASSERT_FALSE(lines.empty());
        const std::vector<std::string> messages = messagesOf(logLinesOfLastRun(probe.log()));
        EXPECT_EQ(c.handedOff ? "handed off" : "in place", lines.back()) << probe.log();
        if (c.handedOff) {
            EXPECT_EQ(6u, copyRecord(30000).size()) << "the copy started";
            const std::string copy = valueAfter(messages, "Event\tHanding off to temporary copy ");
            waitUntilGone(std::wstring(copy.begin(), copy.end()), 30000);
        } else {
            EXPECT_TRUE(contains(messages, c.warning + narrow(launcher))) << probe.log();
            EXPECT_EQ("", valueAfter(messages, "Event\tLaunching ")) << "no copy started";
            EXPECT_FALSE(fileExists(trace() + L".copy"));
        }
    }
}

TEST_F(HandoffWindow, WithoutATemporaryFolderTheRunStaysInPlace)
{
    const std::wstring tooLong = temp_.path() + L"\\" + std::wstring(270 - temp_.path().size(), L'x');
    const RunResult result = ProgramRun(tooLong, probePath()).run({trace(), L"none"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(std::vector<std::string>{"in place"}, splitLines(readFileBytes(trace())));
}

}  // namespace

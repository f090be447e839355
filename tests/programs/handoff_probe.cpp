// Runs the hand-off the way the entry does, with the test seam set to meddle with the temporary copy
// between its writing and its start, or with the program's own file before it is read:
//   handoff_probe.exe <trace file> <meddling> [more arguments]
// With TAVREL_TEST_PUBLISHER_PIN set, the probe runs as a build pinned to that publisher.
// Meddling: "none"; "named-folder" (make a folder at the first name tried for the copy's folder, as
// another program could, and trace "named folder <path> done"); "starting-swap" (rename the probe's own running file to "<its path>.moved" and copy
// the program named by the next argument to its path); or "<stage>-<act>" with stage "bridging" or
// "held" and act "delete" (delete the copy), "replace" (move another file over it), "overwrite" (write
// other bytes into it), "keep-writer" (open it for writing and keep it open) or "lock" (the same,
// without sharing deletion). The trace gets one line per act ("held delete failed 32", "bridging
// overwrite done") and then "handed off", "in place" or "refused". Started as the copy (with
// /Handoff), it writes its arguments, one per line, to "<trace file>.copy" and ends.
#include "frame/Handoff.h"
#include "frame/ProgramEnvironment.h"
#include "frame/SignedBuild.h"
#include "records/CommandLineOptions.h"

#include <windows.h>

#include <string>

namespace {

std::wstring g_traceFile;
std::wstring g_meddling;
std::wstring g_otherProgram;

void appendLine(const std::wstring& file, const std::wstring& line)
{
    HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    const std::string text = std::string(line.begin(), line.end()) + "\r\n";
    DWORD written = 0;
    ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(handle);
}

void report(const std::wstring& what, bool done)
{
    appendLine(g_traceFile, what + (done ? L" done" : L" failed " + std::to_wstring(::GetLastError())));
}

bool overwrite(const std::wstring& path, bool keepOpen, bool shareDelete = true)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | (shareDelete ? FILE_SHARE_DELETE : 0), nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, "MZ not the program", 18, &written, nullptr) != FALSE;
    if (!keepOpen)
        ::CloseHandle(file);  // kept open otherwise, until the probe ends
    return ok;
}

void meddle(HandoffStage stage, const std::wstring& copyPath)
{
    if (stage == HandoffStage::Starting) {
        if (g_meddling == L"starting-swap")
            report(L"starting swap", ::MoveFileW(copyPath.c_str(), (copyPath + L".moved").c_str()) &&
                                         ::CopyFileW(g_otherProgram.c_str(), copyPath.c_str(), FALSE));
        return;
    }
    if (stage == HandoffStage::FolderNamed) {
        static bool taken = false;
        if (g_meddling == L"named-folder" && !taken) {
            taken = true;
            report(L"named folder " + copyPath, ::CreateDirectoryW(copyPath.c_str(), nullptr) != FALSE);
        }
        return;
    }
    const std::wstring stageName = stage == HandoffStage::Bridging ? L"bridging" : L"held";
    if (g_meddling.rfind(stageName + L"-", 0) != 0)
        return;
    const std::wstring act = g_meddling.substr(stageName.size() + 1);
    const std::wstring what = stageName + L" " + act;
    if (act == L"delete") {
        report(what, ::DeleteFileW(copyPath.c_str()) != FALSE);
    } else if (act == L"replace") {
        const std::wstring other = copyPath + L".other";
        HANDLE file = ::CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ::CloseHandle(file);
        report(what, ::MoveFileExW(other.c_str(), copyPath.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE);
        ::DeleteFileW(other.c_str());
    } else if (act == L"overwrite" || act == L"keep-writer") {
        report(what, overwrite(copyPath, act == L"keep-writer"));
    } else if (act == L"lock") {
        report(what, overwrite(copyPath, true, false));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const CommandLineOptions options;
    if (options.handoff) {
        // The copy's arguments: its own path, then the first process's, from that one's argument 0.
        if (argc < 4)
            return 2;
        g_traceFile = argv[2];
        for (const std::wstring& argument : options.arguments)
            appendLine(g_traceFile + L".copy", argument);
        return 0;
    }
    g_traceFile = argv[1];
    g_meddling = argv[2];
    if (argc > 3)
        g_otherProgram = argv[3];
    wchar_t pin[80] = {};
    if (::GetEnvironmentVariableW(L"TAVREL_TEST_PUBLISHER_PIN", pin, 80) == 64)
        setPublisherPinForTesting(std::string(pin, pin + 64));
    setUpLog();
    setHandoffHookForTesting(meddle);
    const HandoffResult result = performHandoff(options);
    appendLine(g_traceFile, result == HandoffResult::HandedOff ? L"handed off"
                            : result == HandoffResult::Refused ? L"refused"
                                                               : L"in place");
    return 0;
}

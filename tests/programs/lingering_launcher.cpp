// A launcher of a run under Wait that stays a while after the copy's result has come, as a launcher
// slowed down by the system would: its image, in the install folder, is still in use meanwhile.
//   lingering_launcher.exe <program> <linger ms>
// Copies the program into the program's temporary folder, hands it the run as the launcher does
// ("/Silent /Wait", the launcher's handles, "/Handoff /WaitForExit"), waits for its result, stays for
// the time given, and ends with the result.
#include "frame/LauncherLink.h"
#include "frame/ProgramEnvironment.h"
#include "utilities/UninstallUtils.h"

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    wchar_t ownPath[MAX_PATH + 1] = {};
    std::wstring folder;
    if (!::GetModuleFileNameW(nullptr, ownPath, MAX_PATH + 1) || !getProgramTempFolder(folder))
        return 2;
    const std::wstring copy = folder + L"lingering-copy.exe";
    if (!::CopyFileW(argv[1], copy.c_str(), FALSE))
        return 2;

    WaitedCopy waited;
    {
        LauncherHandles handles;
        std::wstring launcherArgument;
        if (!makeLauncherHandles(waited, handles, launcherArgument) ||
            !launchInheriting({copy, ownPath, L"/Silent", L"/Wait", launcherArgument, L"/Handoff", L"/WaitForExit"},
                              {handles.process.get(), handles.resultWriter.get()}, waited.process))
            return 2;
    }
    const int result = waitForCopyResult(waited);
    ::Sleep(static_cast<DWORD>(std::stoul(argv[2])));
    return result;
}

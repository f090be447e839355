// The steps that leave clean-up to other programs: the client's own uninstall command and the
// uninstallers of its download-manager component. Each started program gets a bounded wait, so the
// removal goes on even when one of them hangs.
#include "engine/UninstallController.h"

#include "languages/UninstallTranslator.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "utilities/RegistryKey.h"

#include <shlwapi.h>

namespace {

// Long enough for an uninstaller to finish its work; after that the removal must go on.
constexpr DWORD kProgramWaitMs = 15000;
constexpr DWORD kProgramEndWaitMs = 5000;
constexpr DWORD kSimulatedStartMs = 1000;

constexpr const wchar_t* kClientExecutable = L"\\Tavrel.exe";
constexpr const wchar_t* kComponentUninstaller = L"\\RUDO6DudEvevadavuvOvozovaze.exe";
constexpr const wchar_t* kUninstallRegistration =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KV Download Manager UI";

}  // namespace

bool UninstallController::execProgress(const ArgumentList& arguments, LaunchedProgram* program)
{
    reportProgress(translate(L"Exec"), joinWithSeparator(arguments, L' '));
    if (countingPass_)
        return true;
    if (options_.simulate) {
        // Already signalled: the caller's wait returns at once, as for a program that has ended.
        if (program)
            *program = LaunchedProgram(UniqueKernelHandle(::CreateEventW(nullptr, TRUE, TRUE, nullptr)));
        ::Sleep(kSimulatedStartMs);
        return true;
    }
    if (program)
        return launch(arguments, *program);
    return launch(arguments);
}

void UninstallController::waitForStartedProgram(LaunchedProgram& program) const
{
    // The counting pass starts nothing, so it has nothing to wait for.
    if (!countingPass_)
        program.waitOrEnd(kProgramWaitMs, kProgramEndWaitMs);
    program = LaunchedProgram();
}

void UninstallController::runClientUninstallCommand()
{
    if (!installFolderIsUsable())
        return;
    // Not tested for existence first: a missing client fails to start after its "Launching " line.
    const ArgumentList arguments = {install_.installFolder + kClientExecutable, L"/noUpdate", L"/Uninstall"};
    LaunchedProgram program;
    if (execProgress(arguments, &program))
        waitForStartedProgram(program);
}

void UninstallController::runDownloadManagerUninstallers()
{
    const std::wstring component = install_.installFolder + kComponentUninstaller;
    if (installFolderIsUsable() && ::PathFileExistsW(component.c_str())) {
        LaunchedProgram program;
        if (execProgress({component, L"/S"}, &program))
            waitForStartedProgram(program);
    }

    // Only a value that names an existing file whole is run: one holding quotes or arguments is not.
    RegistryKey registration(HKEY_LOCAL_MACHINE, kUninstallRegistration);
    std::wstring uninstallString;
    if (registration.open(KEY_ALL_ACCESS) && registration.readStringValue(L"UninstallString", uninstallString) &&
        !uninstallString.empty() && ::PathFileExistsW(uninstallString.c_str())) {
        LaunchedProgram program;
        if (execProgress({uninstallString, L"/quiet"}, &program))
            waitForStartedProgram(program);
    }
}

// The steps that leave clean-up to other programs: the client's own uninstall command and the
// uninstallers of its download-manager component. Each started program gets a bounded wait, so the
// removal goes on even when one of them hangs.
//
// The threat: these programs are started by path by an elevated run, as administrator, or as SYSTEM
// under a deployment tool. A games folder often lets users change it; one who replaces the client's
// executable, or plants a library beside it, after an administrator approved the uninstaller, has their
// code run with those rights. So a program runs with this run's rights only when only administrators
// can change its file and every folder above it (AdminOnlyPath.h), held so until it has been started;
// otherwise with no more than the account's own unelevated rights (StandardUserToken.h), or, where
// there is no such token (LocalSystem, another account's credentials), not at all. Either way in an
// environment made for the user it runs as, never the run's own (TEMP, PATH and whatever the run was
// started with). A run finishing an interrupted removal never starts the client's executable: it is gone
// by definition, so whatever is found at its path was put there by someone else.
#include "engine/UninstallController.h"

#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/AdminOnlyPath.h"
#include "utilities/RegistryKey.h"
#include "utilities/StandardUserToken.h"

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

// Starts the program with the rights its place allows (see the top of this file).
bool startWithFittingRights(const ArgumentList& arguments, LaunchedProgram* program)
{
    {
        // Held, no name on the way renamable and the file neither writable nor deletable, until the
        // program has been created from it.
        AdminOnlyPath held;
        if (held.holdAdminOnly(arguments[0], AdminOnlyObject::Program))
            return program ? launch(arguments, *program)
                           : launch(arguments, nullptr, nullptr, StartEnvironment::MadeForUser);
    }
    UniqueKernelHandle token;
    if (!makeStandardUserToken(token)) {
        LOG_WARNING("startWithFittingRights")
            << L"Not started, its folder can be changed by other users: " << arguments[0];
        return false;
    }
    const bool started = program ? launch(arguments, *program, token.get()) : launch(arguments, nullptr, token.get());
    if (started)
        LOG_WARNING("startWithFittingRights")
            << L"Started without administrator rights, its folder can be changed by other users: " << arguments[0];
    return started;
}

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
    return startWithFittingRights(arguments, program);
}

void UninstallController::waitForStartedProgram(LaunchedProgram& program) const
{
    // The counting pass starts nothing, so it has nothing to wait for.
    if (!countingPass_)
        program.waitOrEnd(kProgramWaitMs, kProgramEndWaitMs, tally_.spared);
    program = LaunchedProgram();
}

void UninstallController::runClientUninstallCommand()
{
    if (!installFolder_.mayUse(countingPass_))
        return;
    if (install_.finishesInterruptedRemoval) {
        if (!countingPass_)
            LOG_EVENT("runClientUninstallCommand")
                << L"Not starting the client's executable: this run finishes an interrupted removal.";
        return;
    }
    // Not tested for existence first: a missing client fails to start after its "Launching " line.
    const ArgumentList arguments = {install_.installFolder + kClientExecutable, L"/noUpdate", L"/Uninstall"};
    LaunchedProgram program;
    if (execProgress(arguments, &program))
        waitForStartedProgram(program);
}

void UninstallController::runDownloadManagerUninstallers()
{
    const std::wstring component = install_.installFolder + kComponentUninstaller;
    if (installFolder_.mayUse(countingPass_) && ::PathFileExistsW(component.c_str())) {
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

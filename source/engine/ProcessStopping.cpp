// Ending the client's programs and removing its Windows services before anything is deleted.
#include "engine/UninstallController.h"

#include "engine/ProcessWalk.h"
#include "records/ClientInstallInfo.h"
#include "utilities/PathUtils.h"
#include "utilities/ProcessEnding.h"
#include "utilities/Win32ServiceHelpers.h"
#include "logger/LogService_win.h"

#include <algorithm>

namespace {

constexpr DWORD kTerminateWaitMs = 5000;

// A client program under the install folder; `legacy` when the older generation's folder has it too.
struct ClientProgram {
    const wchar_t* path;
    bool legacy;
};
constexpr ClientProgram kClientPrograms[] = {
    {L"\\KVCoreCLI.exe", true},
    {L"\\KVDMLegacyCLI.exe", true},
    {L"\\LegacyKit\\TavrelLegacyCLI.exe", false},
    {L"\\TavrelLegacyCLI.exe", true},
    {L"\\LegacyKit\\TavrelClientService.exe", false},
    {L"\\TavrelClientService.exe", true},
    {L"\\LegacyKit\\TavrelWebHelperService.exe", false},
    {L"\\TavrelWebHelperService.exe", true},
    {L"\\KVDMClientService.exe", true},
    {L"\\LegacyKit\\KVProxyInstaller.exe", false},
    {L"\\KVProxyInstaller.exe", true},
    {L"\\LegacyKit\\TavrelUninstall.exe", false},
    {L"\\TavrelUninstall.exe", false},
    {L"\\LegacyKit\\SignOn.exe", false},
    {L"\\SignOn.exe", true},
    {L"\\LegacyKit\\NoticeDlg.exe", false},
    {L"\\NoticeDlg.exe", true},
    {L"\\LegacyKit\\UpdateProgress.exe", false},
    {L"\\UpdateProgress.exe", true},
    {L"\\Engine.exe", true},
    {L"\\KVDownloadManager\\KVDownloadManager.exe", true},
    {L"\\KVDownloadManager.exe", false},
    {L"\\KVDMUI.exe", true},
    {L"\\Tavrel.exe", true},
    {L"\\KVDM.exe", true},
};

// The client's programs wherever they run from.
constexpr const wchar_t* kClientProgramNames[] = {
    L"KVDM.exe",
    L"Tavrel.exe",
    L"TavrelThinSetupInternal.exe",
    L"KVDMUI.exe",
    L"KVDownloadManager.exe",
    L"KVProxyInstaller.exe",
    L"KVCoreCLI.exe",
    L"KVDMLegacyCLI.exe",
    L"TavrelLegacyCLI.exe",
    L"TavrelClientService.exe",
    L"TavrelWebHelperService.exe",
    L"KVDMClientService.exe",
    L"KVCoreServer.exe",
};

constexpr const wchar_t* kClientServices[] = {L"Tavrel Client Service", L"Tavrel Web Helper Service"};

CaseInsensitiveSet clientProgramPaths(const ClientInstallInfo& install)
{
    CaseInsensitiveSet paths;
    for (const ClientProgram& program : kClientPrograms) {
        paths.insert(install.installFolder + program.path);
        if (program.legacy && !install.legacyFolder.empty())
            paths.insert(install.legacyFolder + program.path);
    }
    return paths;
}

CaseInsensitiveSet clientProgramNames()
{
    return CaseInsensitiveSet(std::begin(kClientProgramNames), std::end(kClientProgramNames));
}

}  // namespace

bool UninstallController::killRunningCoreServer()
{
    // A test that stands in for the machine's processes must not end real ones.
    if (instanceCheckForTesting_)
        return true;
    const CaseInsensitiveSet paths = clientProgramPaths(install_);
    const CaseInsensitiveSet names = clientProgramNames();
    return forEachOpenableProcess([&](const PROCESSENTRY32W& entry, HANDLE process, const std::wstring& image) {
        // The name is taken from the opened process's own image, not from the snapshot: a process id
        // reused since the snapshot must not lend another program a client's name.
        if (paths.count(image) == 0 && names.count(leafName(image)) == 0)
            return;
        // This program and the launcher waiting for this run's result run from the install folder; the
        // launcher, ended, would report success before the removal has begun.
        switch (endingRefusal(process, entry.th32ProcessID, tally_.spared)) {
        case EndingRefusal::None:
            break;
        case EndingRefusal::Critical:
            LOG_WARNING("UninstallController::killRunningCoreServer")
                << L"Leaving running critical system process " << image;
            return;
        case EndingRefusal::ThisProgram:
        case EndingRefusal::WaitingLauncher:
            return;
        }
        LOG_EVENT("UninstallController::killRunningCoreServer") << L"Killing running copy of " << entry.szExeFile;
        endProcess(process, entry.th32ProcessID, tally_.spared);
        ::WaitForSingleObject(process, kTerminateWaitMs);
    });
}

void UninstallController::stopClientServices()
{
    if (instanceCheckForTesting_ && !serviceRemovalForTesting_)
        return;
    for (const wchar_t* service : kClientServices) {
        // A service marked for deletion while it ran is not waited for again in a later attempt.
        if (std::count(tally_.servicesLeftForRestart.begin(), tally_.servicesLeftForRestart.end(), service) != 0)
            continue;
        if (unregisterServiceWithResult(service) == ServiceRemoval::MarkedWhileRunning)
            tally_.addServiceLeftForRestart(service);
    }
}

// After the last attempt: a client service still registered and not marked for deletion stays.
void UninstallController::leaveServicesNotDeleted()
{
    if (instanceCheckForTesting_ && !serviceRemovalForTesting_)
        return;
    for (const wchar_t* service : kClientServices) {
        if (std::count(tally_.servicesLeftForRestart.begin(), tally_.servicesLeftForRestart.end(), service) == 0 &&
            serviceStillRegistered(service))
            leaveInPlace("UninstallController::leaveServicesNotDeleted", L"a service that cannot be deleted",
                         service, tally_);
    }
}

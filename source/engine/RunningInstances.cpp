// The running-copies checks: client programs found by their full paths, and processes that have the
// client's overlay library loaded. Both only look; nothing is changed.
#include "engine/UninstallController.h"

#include "base/PathText.h"
#include "engine/ProcessWalk.h"
#include "records/ClientInstallInfo.h"
#include "logger/LogService_win.h"
#include "utilities/ProcessEnding.h"

namespace {

// The client's programs under its install folder, and under the older generation's folder.
constexpr const wchar_t* kInstallFolderPrograms[] = {
    L"\\Tavrel.exe",
    L"\\Engine.exe",
    L"\\KVCoreServer.exe",
    L"\\KVDMUI.exe",
    L"\\LegacyKit\\KVProxyInstaller.exe",
    L"\\LegacyKit\\TavrelClientService.exe",
    L"\\LegacyKit\\TavrelLegacyCLI.exe",
    L"\\LegacyKit\\KVCoreServer.exe",
    L"\\LegacyKit\\TavrelUninstall.exe",
    L"\\LegacyKit\\UpdateProgress.exe",
    L"\\LegacyKit\\SignOn.exe",
    L"\\LegacyKit\\NoticeDlg.exe",
};
constexpr const wchar_t* kLegacyFolderPrograms[] = {
    L"\\Tavrel.exe",
    L"\\Engine.exe",
    L"\\KVCoreServer.exe",
    L"\\KVDMUI.exe",
};

// The in-game overlay library and its debug build.
constexpr const wchar_t* kOverlayModules[] = {L"ovl32.dll", L"ovl32d.dll"};

CaseInsensitiveSet clientProgramPaths(const ClientInstallInfo& install)
{
    CaseInsensitiveSet paths;
    for (const wchar_t* program : kInstallFolderPrograms)
        paths.insert(install.installFolder + program);
    // Without a legacy folder its rows would be bare names such as "\Tavrel.exe".
    if (!install.legacyFolder.empty())
        for (const wchar_t* program : kLegacyFolderPrograms)
            paths.insert(install.legacyFolder + program);
    return paths;
}

bool isOverlayModule(const wchar_t* moduleName)
{
    for (const wchar_t* overlay : kOverlayModules)
        if (samePathText(moduleName, overlay))
            return true;
    return false;
}

bool hasOverlayModule(DWORD processId)
{
    const UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot)
        return false;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    for (BOOL more = ::Module32FirstW(snapshot.get(), &module); more; more = ::Module32NextW(snapshot.get(), &module))
        if (isOverlayModule(module.szModule))
            return true;
    return false;
}

}  // namespace

bool UninstallController::checkForRunningInstances()
{
    // A test that stands in for the machine's processes decides alone what runs.
    if (instanceCheckForTesting_)
        return instanceCheckForTesting_(install_);
    const CaseInsensitiveSet paths = clientProgramPaths(install_);
    std::set<std::wstring> foundNames;
    forEachOpenableProcess([&](const PROCESSENTRY32W& entry, HANDLE, const std::wstring& image) {
        // Run in place from the install folder, the program is one of the client's paths itself, and so
        // is the launcher that waits for this run: never copies to warn about or to stop.
        if (isThisRunOrItsLauncher(entry.th32ProcessID, tally_.spared) || paths.count(image) == 0)
            return;
        LOG_EVENT("UninstallController::checkForRunningInstances") << L"Found running copy of " << entry.szExeFile;
        foundNames.insert(entry.szExeFile);
    });
    return !foundNames.empty();
}

bool UninstallController::overlayModuleLoaded()
{
    if (instanceCheckForTesting_)
        return false;
    bool found = false;
    forEachProcessEntry([&](const PROCESSENTRY32W& entry) {
        found = found || hasOverlayModule(entry.th32ProcessID);
    });
    return found;
}

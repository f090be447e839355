// The registry step: every key and value the client and its older generations left, in a fixed order,
// each deletion one progress item. Keys are named through RegistryKey records, passed by value so the
// callee's copy closes whatever handle it carries.
#include "engine/UninstallController.h"

#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/RemovalRecord.h"

namespace {

enum class RegistryAction {
    Key,         // the key alone; one with sub-keys stays and is reported
    Tree,        // the key with everything below it
    Value,       // one value of the key
    KeyIfEmpty,  // the key, once nothing is left in it; silent otherwise
    Exemption,   // the client's entry in the 64-bit Parental Controls exemptions
};

enum class Root { ClassesRoot, LocalMachine, CurrentUser };

struct RegistryRow {
    Root root;
    const wchar_t* path;
    const wchar_t* value;  // for RegistryAction::Value
    RegistryAction action;
};

constexpr const wchar_t* kCoreKey = L"Software\\Brannoc Studios\\KV Core";
constexpr const wchar_t* kManagerKey = L"Software\\Brannoc Studios\\KVDM";
constexpr const wchar_t* kClientKey = L"Software\\Tavrel";
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// In order: values before the keys that hold them, so those keys can go once empty, and the client's
// "ClientPath" after every other entry.
constexpr RegistryRow kRegistryEntries[] = {
    {Root::ClassesRoot, L"Applications\\Tavrel.exe", nullptr, RegistryAction::Key},
    {Root::LocalMachine, L"Software\\Classes\\Installer\\Products\\4F2A7C91B06D3E58A1C4F7093B6E2D85", nullptr,
     RegistryAction::Key},
    {Root::LocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel", nullptr, RegistryAction::Key},
    {Root::LocalMachine, kCoreKey, L"ClientVersion", RegistryAction::Value},
    {Root::LocalMachine, kCoreKey, L"ClientPath", RegistryAction::Value},
    {Root::LocalMachine, kCoreKey, L"ClientAccessDLLPath", RegistryAction::Value},
    {Root::LocalMachine, kCoreKey, L"KVDM6Version", RegistryAction::Value},
    {Root::LocalMachine, kCoreKey, L"KVDM6InstallDir", RegistryAction::Value},
    {Root::LocalMachine, kCoreKey, nullptr, RegistryAction::KeyIfEmpty},
    {Root::LocalMachine, kManagerKey, L"ClientVersion", RegistryAction::Value},
    {Root::LocalMachine, kManagerKey, L"ClientPath", RegistryAction::Value},
    {Root::LocalMachine, kManagerKey, L"Launch", RegistryAction::Value},
    {Root::LocalMachine, kManagerKey, nullptr, RegistryAction::KeyIfEmpty},
    {Root::LocalMachine, L"Software\\Brannoc Studios", nullptr, RegistryAction::KeyIfEmpty},
    {Root::LocalMachine, kClientKey, L"ClientVersion", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"Launch", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"InstallSuccesfull", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"IsBeta", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"AutopatchGlobal", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"Autoupdate", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"TelemOO", RegistryAction::Value},
    {Root::CurrentUser, kClientKey, L"Launch", RegistryAction::Value},
    {Root::CurrentUser, kClientKey, L"InstallSuccesfull", RegistryAction::Value},
    {Root::CurrentUser, kClientKey, nullptr, RegistryAction::KeyIfEmpty},
    {Root::LocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Parental Controls\\HTTPExemptions", nullptr,
     RegistryAction::Exemption},
    {Root::ClassesRoot, L"velmo", nullptr, RegistryAction::Tree},
    {Root::ClassesRoot, L"kvdm", nullptr, RegistryAction::Tree},
    {Root::ClassesRoot, L"kvlink", nullptr, RegistryAction::Tree},
    {Root::ClassesRoot, L"tavrel", nullptr, RegistryAction::Tree},
    {Root::ClassesRoot, L"tavrel2", nullptr, RegistryAction::Tree},
    {Root::CurrentUser, kRunKey, L"KVDM", RegistryAction::Value},
    {Root::CurrentUser, kRunKey, L"Tavrel", RegistryAction::Value},
    // Last: "ClientPath" is what a later run finds the client by. Deleted earlier, a run ended after it
    // would leave the rows below it to no one.
    {Root::LocalMachine, kClientKey, L"ClientPath", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, nullptr, RegistryAction::KeyIfEmpty},
};

// The predefined roots are casts of fixed numbers, which a constexpr table cannot hold.
HKEY rootHandle(Root root)
{
    switch (root) {
    case Root::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case Root::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case Root::CurrentUser:
        break;
    }
    return HKEY_CURRENT_USER;
}

}  // namespace

void UninstallController::removeRegistryEntries()
{
    for (const RegistryRow& row : kRegistryEntries) {
        RegistryKey key(rootHandle(row.root), row.path);
        switch (row.action) {
        case RegistryAction::Key:
            deleteRegKeyProgress(std::move(key));
            break;
        case RegistryAction::Tree:
            deleteRegTreeProgress(std::move(key));
            break;
        case RegistryAction::Value:
            deleteRegValueProgress(std::move(key), row.value);
            break;
        case RegistryAction::KeyIfEmpty:
            deleteKeyIfEmpty(std::move(key));
            break;
        case RegistryAction::Exemption:
            // The exemptions live in the 64-bit view only; a missing key is skipped without a word.
            if (key.open(KEY_SET_VALUE | KEY_WOW64_64KEY))
                deleteRegValueProgress(std::move(key), install_.installFolder + L"\\Tavrel.exe");
            break;
        }
        if (registryRowDoneForTesting_ && !countingPass_)
            registryRowDoneForTesting_(row.path, row.value ? row.value : L"");
    }
    // Last of all, once nothing is left that it could help a later run finish; the client's key,
    // which the record alone kept, then goes too. Only a real pass has a record to erase.
    if (!countingPass_ && !options_.simulate && eraseRemovalRecord())
        deleteKeyIfEmpty(RegistryKey(HKEY_LOCAL_MACHINE, kClientRegistryKey));
}

// Before the first deletion: should the run be ended halfway (power loss, a forced end), the next run
// finds the client by this record although its executable is gone. Beside it goes where the install
// folder is, so that the next run finishes the removal only in that very folder; the same place pins
// this run's own removal of the folder (InstallFolderGate.h). A failure only loses that help. A run
// finishing an interrupted removal keeps the record as it is, and is pinned to the place recorded.
void UninstallController::recordRemovalBegun()
{
    installFolder_.pin();
    if (countingPass_ || options_.simulate || install_.clientPath.empty() || install_.finishesInterruptedRemoval)
        return;
    writeRemovalRecord(install_.clientPath, installFolder_.place());
}

void UninstallController::deleteKeyIfEmpty(RegistryKey key)
{
    if (!key.open(KEY_ALL_ACCESS))
        return;
    const bool empty = key.isEmpty();
    key.close();
    if (empty)
        deleteRegKeyProgress(key.location());
}

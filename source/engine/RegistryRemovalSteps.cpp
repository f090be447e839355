// The registry step: every key and value the client and its older generations left, in a fixed order,
// each deletion one progress item. Keys are named through RegistryKey records, passed by value so the
// callee's copy closes whatever handle it carries.
#include "engine/UninstallController.h"

#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/ProtectedFolders.h"
#include "removal/TreeWalk.h"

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

// In order: values before the keys that hold them, so those keys can go once empty.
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
    {Root::LocalMachine, kClientKey, L"ClientPath", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"Launch", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"InstallSuccesfull", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"IsBeta", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"AutopatchGlobal", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"Autoupdate", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, L"TelemOO", RegistryAction::Value},
    {Root::CurrentUser, kClientKey, L"Launch", RegistryAction::Value},
    {Root::CurrentUser, kClientKey, L"InstallSuccesfull", RegistryAction::Value},
    {Root::LocalMachine, kClientKey, nullptr, RegistryAction::KeyIfEmpty},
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
    }
    // Last of all, once nothing is left that it could help a later run finish; the client's key,
    // which the record alone kept, then goes too.
    if (eraseRemovalRecord())
        deleteKeyIfEmpty(RegistryKey(HKEY_LOCAL_MACHINE, kClientRegistryKey));
}

// Before the first deletion: should the run be ended halfway (power loss, a forced end), the next run
// finds the client by this record although its executable is gone. Beside it goes where the install
// folder is, so that the next run finishes the removal only in that very folder; the same place pins
// this run's own removal of the folder. A failure only loses that help. A run finishing an interrupted
// removal keeps the record as it is.
void UninstallController::recordRemovalBegun()
{
    if (countingPass_ || options_.simulate || install_.clientPath.empty())
        return;
    if (install_.finishesInterruptedRemoval) {
        installFolderPlace_ = install_.removalFolder;
        guardInstallFolderPlace();
        return;
    }
    PlaceIdentity place;
    if (installFolderIsUsable()) {
        TreeWalk walk(install_.installFolder, false);
        if (walk.openRoot() == TreeWalk::Root::Folder && queryPlace(walk.folders().front().handle.get(), place))
            installFolderPlace_ = place;
        guardInstallFolderPlace();
    }
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    const std::wstring& path = install_.clientPath;
    if (key.open(KEY_SET_VALUE)) {
        // The folder's place first: a record is trusted only beside a place that was written whole.
        if (installFolderPlace_) {
            const ULONGLONG id = installFolderPlace_->fileId;
            const DWORD volume = installFolderPlace_->volumeSerial;
            const std::wstring& finalPath = installFolderPlace_->finalPath;
            ::RegSetValueExW(key.handle(), kRemovalFolderPathValue, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(finalPath.c_str()),
                             static_cast<DWORD>((finalPath.size() + 1) * sizeof(wchar_t)));
            ::RegSetValueExW(key.handle(), kRemovalFolderVolumeValue, 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&volume), sizeof volume);
            ::RegSetValueExW(key.handle(), kRemovalFolderIdValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&id),
                             sizeof id);
        }
        key.setLastError(::RegSetValueExW(key.handle(), kRemovalRecordValue, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(path.c_str()),
                                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))));
    }
    if (key.lastError() != ERROR_SUCCESS)
        LOG_WARNING("UninstallController::recordRemovalBegun")
            << L"Unable to record the removal in " << key.displayName() << L" LastError: "
            << static_cast<long>(key.lastError());
}

// Links above the install folder are followed (a games folder moved to another drive through a junction),
// so where it really is goes through the guard of the folders a setting may name: an install folder that
// leads into the Windows folder or another account's profile is passed over by every step.
void UninstallController::guardInstallFolderPlace()
{
    if (!installFolderPlace_ || !isProtectedFolder(installFolderPlace_->finalPath))
        return;
    LOG_WARNING("UninstallController::recordRemovalBegun")
        << L"Passing over an install folder inside a protected folder: " << install_.installFolder;
    installFolderProtected_ = true;
    installFolderPlace_.reset();
}

// True when the record was there and is gone (only in a real, not simulated, pass).
bool UninstallController::eraseRemovalRecord()
{
    if (countingPass_ || options_.simulate)
        return false;
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    if (!key.open(KEY_SET_VALUE))
        return false;
    key.setLastError(::RegDeleteValueW(key.handle(), kRemovalRecordValue));
    // The place means nothing without the record; it goes after it, so no record is ever left without it.
    for (const wchar_t* name : kRemovalFolderValues)
        ::RegDeleteValueW(key.handle(), name);
    if (key.lastError() == ERROR_SUCCESS)
        return true;
    if (key.lastError() != ERROR_FILE_NOT_FOUND)
        LOG_ERROR("UninstallController::eraseRemovalRecord")
            << L"Unable to delete value from key: " << key.displayName() << L" name: " << kRemovalRecordValue
            << L" LastError: " << static_cast<long>(key.lastError());
    return false;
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

#include "records/ClientInstallInfo.h"

#include "removal/TreeWalk.h"
#include "utilities/PathUtils.h"
#include "utilities/RegistryKey.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <utility>

namespace {

constexpr const wchar_t* kLegacyClientKey = L"Software\\Brannoc Studios\\KV Core";
constexpr const wchar_t* kClientPathValue = L"ClientPath";
constexpr const wchar_t* kApplicationFileName = L"\\KVCore_App.ini";
constexpr const wchar_t* kPreferencesFolder = L"\\Brannoc Studios\\KV Core\\prefs\\";
constexpr DWORD kSettingBufferChars = 1024;

// Where "ClientPath" led: the folder, or nothing.
struct RegistryFolder {
    std::wstring folder;
    std::wstring clientPath;
    bool interrupted = false;
};

// "ClientPath" names the client's executable; the install folder is the folder that holds it. A
// value naming nothing that exists leaves the folder unknown, unless the key also records that a
// removal of exactly that path had begun (the executable goes with the install folder, long before
// the registry): then the folder is taken as if the executable were there.
RegistryFolder readRegistryFolder(const wchar_t* keyPath, bool acceptRemovalRecord)
{
    RegistryKey key(HKEY_LOCAL_MACHINE, keyPath);
    RegistryFolder result;
    std::wstring clientPath;
    if (!key.open(KEY_ALL_ACCESS) || !key.readStringValue(kClientPathValue, clientPath))
        return result;
    if (!::PathFileExistsW(clientPath.c_str())) {
        std::wstring record;
        if (!acceptRemovalRecord || clientPath.empty() || !key.readStringValue(kRemovalRecordValue, record)
            || record != clientPath)
            return result;
        result.interrupted = true;
    }
    result.folder = parentPath(clientPath);
    result.clientPath = clientPath;
    return result;
}

std::wstring readSetting(const std::wstring& file, const std::wstring& section, const std::wstring& key)
{
    wchar_t buffer[kSettingBufferChars] = {};
    ::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer, kSettingBufferChars, file.c_str());
    return buffer;
}

// Without an install folder there is no application file: the bare name would send the read to the
// root of the current drive.
std::wstring applicationFile(const std::wstring& installFolder)
{
    return installFolder.empty() ? std::wstring() : installFolder + kApplicationFileName;
}

// The id must be a plain file name: the file it names is deleted with the client, so it may not
// reach outside the preferences folder, nor stand for more than one file.
bool isPlainFileName(const std::wstring& name)
{
    return !name.empty() && name.find_first_of(L"\\/:*?<>\"|") == std::wstring::npos;
}

// The shared preferences file lives in the machine's common application data, named after the
// "SharedServerId" of the application file.
std::wstring findPreferencesFile(const std::wstring& installFolder, std::wstring& refusedServerId)
{
    const std::wstring file = applicationFile(installFolder);
    if (file.empty())
        return std::wstring();
    const std::wstring serverId = readSetting(file, L"KVCore", L"SharedServerId");
    if (!serverId.empty() && !isPlainFileName(serverId))
        refusedServerId = serverId;
    std::wstring commonData;
    if (!isPlainFileName(serverId) || !getShellFolderPath(CSIDL_COMMON_APPDATA, commonData))
        return std::wstring();
    const std::wstring preferences = commonData + kPreferencesFolder + serverId + L".ini";
    return ::PathFileExistsW(preferences.c_str()) ? preferences : std::wstring();
}

// Where the install folder is now, against where the interrupted removal began: a folder that cannot be
// opened plainly (a link now, or one on the way) or whose place differs is not the same.
ClientInstallInfo::InterruptedFolder compareWithRecord(const std::wstring& installFolder,
                                                      const std::optional<PlaceIdentity>& recorded)
{
    if (!recorded)
        return ClientInstallInfo::InterruptedFolder::Elsewhere;
    TreeWalk walk(installFolder, false);
    switch (walk.openRoot()) {
    case TreeWalk::Root::Missing:
        return ClientInstallInfo::InterruptedFolder::Gone;
    case TreeWalk::Root::Folder: {
        PlaceIdentity place;
        return queryPlace(walk.folders().front().handle.get(), place) && samePlace(place, *recorded)
                   ? ClientInstallInfo::InterruptedFolder::Same
                   : ClientInstallInfo::InterruptedFolder::Elsewhere;
    }
    default:
        return ClientInstallInfo::InterruptedFolder::Elsewhere;
    }
}

}  // namespace

bool readRecordedRemovalFolder(PlaceIdentity& place)
{
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    if (!key.open(KEY_QUERY_VALUE) || !key.readStringValue(kRemovalFolderPathValue, place.finalPath) ||
        place.finalPath.empty())
        return false;
    DWORD volume = 0;
    DWORD size = sizeof volume;
    ULONGLONG id = 0;
    DWORD idSize = sizeof id;
    if (::RegGetValueW(key.handle(), nullptr, kRemovalFolderVolumeValue, RRF_RT_REG_DWORD, nullptr, &volume, &size) !=
            ERROR_SUCCESS ||
        ::RegGetValueW(key.handle(), nullptr, kRemovalFolderIdValue, RRF_RT_REG_QWORD, nullptr, &id, &idSize) !=
            ERROR_SUCCESS)
        return false;
    place.volumeSerial = volume;
    place.fileId = id;
    return true;
}

bool eraseRemovalRecordWithoutClient()
{
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    std::wstring value;
    if (!key.open(KEY_ALL_ACCESS) || key.readStringValue(kClientPathValue, value) ||
        !key.readStringValue(kRemovalRecordValue, value))
        return false;
    if (::RegDeleteValueW(key.handle(), kRemovalRecordValue) != ERROR_SUCCESS)
        return false;
    for (const wchar_t* name : kRemovalFolderValues)
        ::RegDeleteValueW(key.handle(), name);
    const bool empty = key.isEmpty();
    key.close();
    if (empty)
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    return true;
}

ClientInstallInfo::ClientInstallInfo()
{
    const RegistryFolder client = readRegistryFolder(kClientRegistryKey, true);
    installFolder = client.folder;
    clientPath = client.clientPath;
    finishesInterruptedRemoval = client.interrupted;
    if (finishesInterruptedRemoval) {
        PlaceIdentity recorded;
        if (readRecordedRemovalFolder(recorded))
            removalFolder = recorded;
        interruptedFolder = compareWithRecord(installFolder, removalFolder);
    }
    legacyFolder = readRegistryFolder(kLegacyClientKey, false).folder;
    preferencesFile = findPreferencesFile(installFolder, refusedServerId);
}

ClientInstallInfo::ClientInstallInfo(std::wstring installFolder, std::wstring legacyFolder,
                                     std::wstring preferencesFile)
    : installFolder(std::move(installFolder)),
      legacyFolder(std::move(legacyFolder)),
      preferencesFile(std::move(preferencesFile))
{
}

std::wstring ClientInstallInfo::readClientSetting(const std::wstring& section, const std::wstring& key) const
{
    const std::wstring files[] = {preferencesFile, applicationFile(installFolder)};
    for (const std::wstring& file : files) {
        if (file.empty())
            continue;
        const std::wstring value = readSetting(file, section, key);
        if (!value.empty())
            return value;
    }
    return std::wstring();
}

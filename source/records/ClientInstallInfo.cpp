#include "records/ClientInstallInfo.h"

#include "utilities/PathUtils.h"
#include "utilities/RegistryKey.h"
#include "utilities/UninstallUtils.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <utility>

namespace {

constexpr const wchar_t* kLegacyClientKey = L"Software\\Brannoc Studios\\KV Core";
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
    if (!key.open(KEY_QUERY_VALUE) || !key.readStringValue(kClientPathValue, clientPath))
        return result;
    if (!::PathFileExistsW(clientPath.c_str())) {
        if (!acceptRemovalRecord || !recordsRemovalOf(clientPath))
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

// The shared preferences file lives in the machine's common application data, named after the
// "SharedServerId" of the application file.
std::wstring findPreferencesFile(const std::wstring& installFolder, std::wstring& refusedServerId)
{
    const std::wstring file = applicationFile(installFolder);
    if (file.empty())
        return std::wstring();
    const std::wstring serverId = readSetting(file, L"KVCore", L"SharedServerId");
    // The id must be a plain file name: the file it names is deleted with the client, so it may not
    // reach outside the preferences folder, nor stand for more than one file.
    if (!serverId.empty() && !isPlainNamePart(serverId))
        refusedServerId = serverId;
    std::wstring commonData;
    if (serverId.empty() || !isPlainNamePart(serverId) || !getShellFolderPath(CSIDL_COMMON_APPDATA, commonData))
        return std::wstring();
    const std::wstring preferences = commonData + kPreferencesFolder + serverId + L".ini";
    return ::PathFileExistsW(preferences.c_str()) ? preferences : std::wstring();
}

}  // namespace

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
        interruptedFolder = compareWithRecordedFolder(installFolder, removalFolder);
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

// Where the client is installed: looked up once by the program entry, before anything is shown, and
// read-only afterwards. The entry owns the record for the whole run; the dialog and the engine hold
// plain references to it.
#pragma once

#include "removal/FolderHandles.h"

#include <optional>
#include <string>

// The client's key under HKLM (32-bit view) and the value in it that records a removal under way: it
// names the "ClientPath" being removed, written before the first deletion and removed last, so a run
// ended halfway can be found and finished by the next. Only an elevated program can write there.
constexpr const wchar_t* kClientRegistryKey = L"Software\\Tavrel";
constexpr const wchar_t* kRemovalRecordValue = L"RemovalInProgress";
// Beside the record: where the install folder was when the removal began (its final path, its volume's
// serial number and its file id), so that a run finishing the removal goes on only in that very folder,
// whatever link was re-pointed above it between the runs.
constexpr const wchar_t* kRemovalFolderPathValue = L"RemovalFolderPath";
constexpr const wchar_t* kRemovalFolderVolumeValue = L"RemovalFolderVolume";
constexpr const wchar_t* kRemovalFolderIdValue = L"RemovalFolderId";
constexpr const wchar_t* kRemovalFolderValues[] = {kRemovalFolderPathValue, kRemovalFolderVolumeValue,
                                                   kRemovalFolderIdValue};

// Reads the install folder's place as the record keeps it; false when any part is missing.
bool readRecordedRemovalFolder(PlaceIdentity& place);

// A record of a removal under way left in the client's key after "ClientPath" went (a run ended after
// the registry step had begun) can never be trusted again: erases it, and the key if nothing else is in
// it. True when there was such a record and it is gone.
bool eraseRemovalRecordWithoutClient();

struct ClientInstallInfo {
    // Looks the installation up in HKLM (32-bit view) and in the client's configuration files. Never
    // fails and logs nothing: whatever cannot be found stays empty.
    ClientInstallInfo();
    // A record of known places, for code that must not look at the machine's installation.
    ClientInstallInfo(std::wstring installFolder, std::wstring legacyFolder, std::wstring preferencesFile);

    // A client setting: from the preferences file first, then from the application file
    // "KVCore_App.ini" in the install folder. An empty value counts as absent; empty when neither
    // file has one.
    std::wstring readClientSetting(const std::wstring& section, const std::wstring& key) const;

    std::wstring installFolder;    // without a trailing separator; empty when the client was not found
    std::wstring legacyFolder;     // the older client generation's install folder, if recorded
    std::wstring preferencesFile;  // the client's shared preferences file, if it exists
    std::wstring refusedServerId;  // a "SharedServerId" passed over: it held a path or a wildcard
    std::wstring clientPath;       // the "ClientPath" the install folder was taken from
    // The client's executable is gone, but a removal of that very path had begun and was ended
    // halfway: the install folder was taken from it all the same, so this run finishes the job.
    bool finishesInterruptedRemoval = false;
    // For such a run: where the install folder was when the removal began, as recorded, and whether the
    // install folder is that folder still (or gone, as a finished tree removal leaves it).
    enum class InterruptedFolder { Same, Gone, Elsewhere };
    std::optional<PlaceIdentity> removalFolder;
    InterruptedFolder interruptedFolder = InterruptedFolder::Elsewhere;
};

// Where the client is installed: looked up once by the program entry, before anything is shown, and
// read-only afterwards. The entry owns the record for the whole run; the dialog and the engine hold
// plain references to it.
#pragma once

#include <string>

// The client's key under HKLM (32-bit view) and the value in it that records a removal under way: it
// names the "ClientPath" being removed, written before the first deletion and removed last, so a run
// ended halfway can be found and finished by the next. Only an elevated program can write there.
constexpr const wchar_t* kClientRegistryKey = L"Software\\Tavrel";
constexpr const wchar_t* kRemovalRecordValue = L"RemovalInProgress";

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
    std::wstring clientPath;       // the "ClientPath" the install folder was taken from
    // The client's executable is gone, but a removal of that very path had begun and was ended
    // halfway: the install folder was taken from it all the same, so this run finishes the job.
    bool finishesInterruptedRemoval = false;
};

// Where the client is installed: looked up once by the program entry, before anything is shown, and
// read-only afterwards. The lookup only reads (the registry, the client's files, the record of a removal
// under way through RemovalRecord); it writes and erases nothing. The entry owns the record for the
// whole run; the dialog and the engine hold plain references to it.
#pragma once

#include "removal/RemovalRecord.h"

#include <optional>
#include <string>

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
    // install folder is that folder still (or gone, as a finished tree removal leaves it, or unknown
    // because no place was recorded).
    std::optional<PlaceIdentity> removalFolder;
    RecordedFolder interruptedFolder = RecordedFolder::Elsewhere;
};

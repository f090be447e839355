// Where the client is installed, looked up once by the constructor and read-only afterwards.
#pragma once

#include <string>

struct ClientInstallInfo {
    ClientInstallInfo();

    std::wstring installFolder;  // without a trailing backslash; empty when the client is not found
    std::wstring legacyFolder;
    std::wstring preferencesFile;
};

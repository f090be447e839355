// A complete client installation made by a test in its own sandbox, with the footprint a real client
// leaves: the install folder, the data, cache and log folders, the preferences file, the shortcuts
// and every registry entry, plus neighbours that are not the client's (another product of the same
// maker, another Run value, another protocol). The inventory lists everything in the places the
// uninstaller may touch, so a test can show what changed and what did not.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace testing_support {

class SampleClient {
public:
    // Tests start from nothing and clean up; the demo makes and inspects an installation in steps.
    enum Lifetime { CleanUp, KeepOnExit };

    // Everything goes below root (install folder root\Games\Tavrel) or into the machine's shell folders
    // and registry, under the client's own names (the cache in the machine's "Tavrel" folder). With CleanUp, whatever an
    // earlier run left there is removed first.
    explicit SampleClient(const std::wstring& root, Lifetime lifetime = CleanUp);
    // With CleanUp, removes whatever the uninstaller left of the client and of the neighbours.
    ~SampleClient();
    SampleClient(const SampleClient&) = delete;
    SampleClient& operator=(const SampleClient&) = delete;

    // The things of other products that share the client's folders and keys. Made first, so that an
    // inventory taken afterwards holds them.
    void addNeighbours();
    // The client itself. Registers it as the installed client.
    void install();
    // Before install: the application ini's cache setting names this folder instead of the client's
    // own cache, which is then not made.
    void setCacheSetting(const std::wstring& folder) { cacheSetting_ = folder; }
    // After install: more cache files in a folder of their own below the cache; gives their paths.
    std::vector<std::wstring> addCacheFiles(const std::wstring& folder, int count);

    std::wstring installFolder() const { return root_ + L"\\Games\\Tavrel"; }
    // The client's download cache, in one of its own folders, where the removal sweeps it.
    std::wstring cacheFolder() const;
    // The folder the client installs games into: an empty folder in the install folder.
    std::wstring baseInstallFolder() const { return installFolder() + L"\\Games"; }
    std::wstring applicationFile() const { return installFolder() + L"\\KVCore_App.ini"; }
    // What the client's removal keeps on purpose (downloaded game content and cache checksums).
    const std::set<std::wstring>& keptByDesign() const { return kept_; }
    // The inventory lines of those files and of the folders that hold them.
    std::set<std::wstring> keptLines() const;
    // What an inventory shows after a finished removal: the lines of before (taken before the client
    // came), the lines of what the removal keeps on purpose, and the extra lines a test expects to stay.
    std::set<std::wstring> afterRemoval(const std::set<std::wstring>& before,
                                        const std::set<std::wstring>& extra = {}) const;
    // The inventory lines of these paths (a folder's path ends with "\\") and of the folders that hold
    // them, for items a test expects to stay.
    std::set<std::wstring> linesOf(const std::set<std::wstring>& paths) const;

    // Every file and folder (not following links) and every registry key and value in the places the
    // client occupies, one line each; the temporary folder of the tests is left out.
    std::set<std::wstring> inventory() const;

    static std::wstring shellFolder(int csidl);

private:
    void writeClientFile(const std::wstring& path, const std::string& bytes);
    void removeEverything();

    std::wstring root_;
    Lifetime lifetime_;
    std::wstring serverId_;
    std::set<std::wstring> kept_;
    std::wstring cacheSetting_;
};

// The inventory lines that one set has and the other has not, for failure messages.
std::wstring inventoryDifference(const std::set<std::wstring>& expected, const std::set<std::wstring>& actual);

}  // namespace testing_support

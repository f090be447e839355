// The real program where what a user can write would aim it: a cache setting naming a folder that is not
// the client's, a link above the cache re-pointed before the sweep, the client's logs folder re-created as
// a link after its row, the maker's ProgramData folder made a link to another account's data, and the
// recorded profiles folder. Each test makes a fresh sample client in its own sandbox and puts whatever
// a setting or a link names there or in folders of its own, so a failing guard could only touch what the
// test made.
#include "removal/ProtectedFolders.h"

#include "FileScenario.h"
#include "RestartManagerDouble.h"
#include "SampleClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <memory>

using namespace testing_support;

namespace {

const char* const kRefusal = "Warning\tRefusing to remove protected folder named by a client setting: ";

struct CacheSettingCase {
    const char* what;
    std::wstring folder;     // what the setting names
    bool checksums = false;  // the folder holds the client's checksum files
    bool swept = false;
};

// The cache setting is written without elevation; it is swept only where the folder it names is plainly
// the client's: at or below one of the client's own folders. A folder's name and content prove nothing:
// another product's "Cache" below ProgramData, where any user may add a checksum file, stays. Everything
// else is refused with a Warning and stays whole, judged where the folder really is, not where its name
// seems to be.
TEST_F(Scenario, ACacheSettingIsSweptOnlyWhereItIsPlainlyTheClients)
{
    const TestDrive drive;
    ASSERT_FALSE(drive.root().empty()) << "a second drive of the test's own";
    const MadeFolder programFiles(shell(CSIDL_PROGRAM_FILES) + L"\\" + uniqueName(L"Tavrel Test Product"));
    const MadeFolder programData(shell(CSIDL_COMMON_APPDATA) + L"\\" + uniqueName(L"Tavrel Test Product"));
    // Below the machine's "Tavrel" folder by its name, elsewhere in truth: a link on the way leads to
    // another product's folder in the sandbox.
    const std::wstring clientData = shell(CSIDL_COMMON_APPDATA) + L"\\Tavrel";
    ASSERT_TRUE(makeFolders(clientData));
    ASSERT_TRUE(makeFolders(sandbox_ / L"Other Product\\cache"));
    auto games = std::make_unique<MadeLink>(clientData + L"\\Games", relativeTarget(clientData, sandbox_ / L"Other Product"));
    ASSERT_TRUE(games->made());
    const std::wstring profile = sandbox_ / L"Profile";

    const CacheSettingCase cases[] = {
        {"a folder of the user's own profile", profile + L"\\Projects"},
        {"another product's folder below Program Files", programFiles.path() + L"\\Data"},
        {"another product's cache below ProgramData, without checksums", programData.path() + L"\\cache"},
        {"a folder on another drive", drive.root() + L"Other Product\\Data"},
        {"a cache below the client's folder by name, another product's in truth", clientData + L"\\Games\\cache"},
        {"a cache with checksum files on another drive", drive.root() + L"Games Cache\\cache", true},
        {"another product's Cache below ProgramData with a planted checksum file", programData.path() + L"\\Cache",
         true},
    };
    client_.addNeighbours();
    for (const CacheSettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring files[] = {c.folder + L"\\data.bin", c.folder + L"\\sub\\more.bin"};
        const std::wstring checksums[] = {c.folder + L"\\a.file_crcs", c.folder + L"\\sub\\b.file_crcs"};
        for (const std::wstring& file : files)
            ASSERT_TRUE(writeFile(file)) << narrow(file);
        if (c.checksums) {
            for (const std::wstring& file : checksums)
                ASSERT_TRUE(writeFile(file)) << narrow(file);
        }
        // What a refused setting names is there before and must be there after.
        const std::set<std::wstring> before = client_.inventory();
        client_.setCacheSetting(c.folder);
        client_.install();

        const RunResult result = run({{L"USERPROFILE", profile}});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_EQ(!c.swept, logged(kRefusal + narrow(c.folder))) << logText();
        for (const std::wstring& file : files)
            EXPECT_EQ(!c.swept, fileExists(file)) << narrow(file);
        if (c.checksums) {
            for (const std::wstring& file : checksums)
                EXPECT_EQ("client file", readFileBytes(file)) << "checksums are kept: " << narrow(file);
        }
        expectOnlyTheFootprintChanged(before);
        removeTree(c.folder);
    }
    games.reset();
    removeTree(clientData);
}

struct ClientFolderCase {
    const char* what;
    std::wstring folder;  // what the cache setting names
    bool refused;         // another's: refused, named and counted, its files intact
    std::wstring redirectedLocal;  // where the user's Local AppData points for the run; empty: where it is
};

// The folders a cache setting may name are those the client's rows sweep, and only below them. The
// maker's own folder holds its other products; a client's folder itself, or one below it, holds the
// downloaded game content its rows keep, which no sweep of a cache takes; and the user's Local AppData
// is the client's only where it really lies in the account's profile.
TEST_F(Scenario, ACacheSettingSweepsOnlyBelowTheClientsRowFoldersAndKeepsTheirContent)
{
    const std::wstring common = shell(CSIDL_COMMON_APPDATA), local = shell(CSIDL_LOCAL_APPDATA);
    // Outside the account's profile (the sandbox lies in it, below the user's temporary folder).
    const TestDrive drive;
    ASSERT_FALSE(drive.root().empty()) << "a second drive of the test's own";
    const std::wstring elsewhere = drive.root() + L"Elsewhere\\Local";
    const ClientFolderCase cases[] = {
        {"the maker's other product below ProgramData", common + L"\\Brannoc Studios\\Other Game", true, L""},
        {"the maker's other product below LocalAppData", local + L"\\Brannoc Studios\\Other Game", true, L""},
        {"the client's ProgramData folder itself", common + L"\\Tavrel", false, L""},
        {"the client's downloaded content", common + L"\\Tavrel\\LocalContent", false, L""},
        {"the client's folder in a Local AppData redirected out of the profile", elsewhere + L"\\Tavrel\\cache", true,
         elsewhere},
    };
    for (const ClientFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        client_.addNeighbours();
        const std::wstring files[] = {c.folder + L"\\data.bin", c.folder + L"\\sub\\more.bin"};
        if (c.refused) {
            for (const std::wstring& file : files)
                ASSERT_TRUE(writeFile(file)) << narrow(file);
        }
        const std::set<std::wstring> before = client_.inventory();
        client_.setCacheSetting(c.folder);
        client_.install();

        std::unique_ptr<ShellFolderRedirect> redirect;
        if (!c.redirectedLocal.empty())
            redirect = std::make_unique<ShellFolderRedirect>(L"Local AppData", c.redirectedLocal);
        const RunResult result = run();
        redirect.reset();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_EQ(c.refused, logged(kRefusal + narrow(c.folder))) << logText();
        EXPECT_EQ(c.refused, logged("Warning\tLeft in place, a folder a client setting names outside the client's "
                                    "folders: " + narrow(c.folder)))
            << logText();
        if (c.refused) {
            for (const std::wstring& file : files)
                EXPECT_EQ("client file", readFileBytes(file)) << narrow(file);
        }
        // A client's folder itself is left to its own row, which keeps what it keeps.
        EXPECT_EQ(c.folder == common + L"\\Tavrel",
                  logged("Event\tLeaving the cache a client setting names to its own folder's step: " + narrow(c.folder)))
            << logText();
        if (c.redirectedLocal.empty())
            expectOnlyTheFootprintChanged(before);
        client_.setCacheSetting(L"");
        removeTree(elsewhere);
    }
}

// A client installed at the root of a drive (its install folder's parent is no folder of its own) keeps
// its cache in its install folder: the install folder, as pinned, is one of the client's own folders, and
// the cache is swept by its own step.
TEST_F(Scenario, ACacheInAnInstallFolderAtADrivesRootIsSwept)
{
    const TestDrive drive;
    ASSERT_FALSE(drive.root().empty()) << "a second drive of the test's own";
    const std::wstring install = drive.root() + L"Tavrel", cache = install + L"\\cache";
    ASSERT_TRUE(writeFile(install + L"\\Tavrel.exe") && writeFile(cache + L"\\b.bin") &&
                writeFile(cache + L"\\sub\\c.bin"));
    ASSERT_TRUE(writeFileBytes(install + L"\\KVCore_App.ini",
                               "[KVCoreSession]\r\nfull_base_cache_dir=" + narrow(cache) + "\r\n"));
    const ClientRegistration registration(install + L"\\Tavrel.exe");

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_FALSE(logged(kRefusal + narrow(cache))) << logText();
    for (const wchar_t* file : {L"\\b.bin", L"\\sub\\c.bin"})
        EXPECT_TRUE(logged("Event\tDelete file: " + narrow(cache + file))) << logText();
    EXPECT_FALSE(fileExists(install));
}

struct BaseFolderCase {
    const char* what;
    std::wstring setting;  // what base_install_dir names
    std::wstring target;   // a link's target, or empty for a plain folder
    bool removed;
};

// The base folder the client installs into is removed only when it is empty, where the folder opened
// lies in one of the client's own folders (or holds the install folder), and never when it is a link:
// an empty folder of the system's, such as Windows Installer's rollback folder, named in the setting at
// a moment of the user's choosing, stays, and so does a link with its target.
TEST_F(Scenario, ABaseInstallSettingRemovesOnlyAnEmptyFolderOfTheClients)
{
    const BaseFolderCase cases[] = {
        {"an empty folder that is not the client's", sandbox_ / L"Config.Msi", L"", false},
        {"a link to an empty folder", sandbox_ / L"Base Link", sandbox_ / L"Link Target", false},
        {"an empty folder in the install folder", client_.installFolder() + L"\\Games", L"", true},
    };
    for (const BaseFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        client_.install();
        std::unique_ptr<MadeLink> link;
        if (c.target.empty()) {
            ASSERT_TRUE(makeFolders(c.setting));
        } else {
            ASSERT_TRUE(makeFolders(c.target));
            link = std::make_unique<MadeLink>(c.setting, relativeTarget(sandbox_.path(), c.target));
            ASSERT_TRUE(link->made());
        }
        const std::string application = readFileBytes(client_.applicationFile());
        const std::string key = "base_install_dir=" + narrow(client_.baseInstallFolder()) + "\r\n";
        const std::size_t at = application.find(key);
        ASSERT_NE(std::string::npos, at);
        ASSERT_TRUE(writeFileBytes(client_.applicationFile(), application.substr(0, at) + "base_install_dir=" +
                                                                  narrow(c.setting) + "\r\n" +
                                                                  application.substr(at + key.size())));

        const RunResult result = run();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_EQ(!c.removed, fileExists(c.setting)) << logText();
        EXPECT_EQ(!c.removed, logged(kRefusal + narrow(c.setting))) << logText();
        EXPECT_EQ(c.removed, logged("Event\tRemoving directory " + narrow(c.setting))) << logText();
        if (!c.target.empty()) {
            EXPECT_TRUE(fileExists(c.target));
        }
        link.reset();
        removeTree(c.setting);
        removeTree(c.target);
    }
}

// The user's own known folders come from values the account's unelevated programs can write (its "User
// Shell Folders", and the USERPROFILE they expand), so each per-user row is judged on the folder opened:
// pointed into another account's profile, the rows remove nothing there and say so.
TEST_F(Scenario, PerUserRowsRedirectedIntoAnotherProfileRemoveNothingThere)
{
    const MadeProfile other;
    const std::wstring local = other.path() + L"\\AppData\\Local", roaming = other.path() + L"\\AppData\\Roaming";
    const std::wstring theirs[] = {local + L"\\Brannoc Studios\\KV Core\\theirs.db", local + L"\\Tavrel\\theirs.json",
                                   roaming + L"\\Tavrel\\Cloud Saves\\save1.sav", roaming + L"\\Tavrel\\user.cfg"};
    for (const std::wstring& file : theirs)
        ASSERT_TRUE(writeFile(file));
    {
        const ShellFolderRedirect localRedirect(L"Local AppData", local);
        const ShellFolderRedirect roamingRedirect(L"AppData", roaming);
        ASSERT_EQ(narrow(local), narrow(shell(CSIDL_LOCAL_APPDATA)));
        client_.install();
        const RunResult result = run();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
    }
    for (const std::wstring& file : theirs)
        EXPECT_TRUE(fileExists(file)) << narrow(file);
    for (const char* row : {"\\Brannoc Studios\\KV Core", "\\Tavrel"})
        EXPECT_TRUE(logged("Warning\tLeft alone, a link on the way: " + narrow(local) + row)) << logText();
    EXPECT_TRUE(logged("Warning\tLeft alone, a link on the way: " + narrow(roaming) + "\\Tavrel")) << logText();
    for (const std::string& line : lines_)
        EXPECT_EQ(std::string::npos, line.find("theirs")) << line;
}

// The cache is named through a link above it, in a folder the user can write. While the run is held up
// in an earlier step (a client library another program holds), the user re-points the link at a folder
// of theirs that is no client's cache: the sweep judges the folder it opens, refuses it, and nothing
// there goes.
TEST_F(Scenario, ALinkAboveTheCacheRepointedBeforeTheSweepSendsItNowhere)
{
    const std::wstring real = sandbox_ / L"Cache Real", decoy = sandbox_ / L"Decoy", link = sandbox_ / L"Cache Link";
    ASSERT_TRUE(writeFile(real + L"\\cache\\a.file_crcs") && writeFile(real + L"\\cache\\b.bin"));
    ASSERT_TRUE(writeFile(decoy + L"\\cache\\precious.txt") && writeFile(decoy + L"\\cache\\sub\\also.txt"));
    auto linked = std::make_unique<MadeLink>(link, L"Cache Real");
    ASSERT_TRUE(linked->made());
    const std::wstring setting = link + L"\\cache";
    client_.setCacheSetting(setting);
    client_.install();

    DWORD exitCode = ~0u;
    runHeldUpOnTheFirstLibrary(
        [&] {
            linked.reset();
            linked = std::make_unique<MadeLink>(link, L"Decoy");
            ASSERT_TRUE(linked->made());
            ASSERT_EQ("client file", readFileBytes(setting + L"\\precious.txt")) << "the setting now leads to the decoy";
        },
        exitCode);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ("client file", readFileBytes(decoy + L"\\cache\\precious.txt"));
    EXPECT_EQ("client file", readFileBytes(decoy + L"\\cache\\sub\\also.txt"));
    EXPECT_TRUE(logged(kRefusal + narrow(setting))) << logText();
    for (const std::string& line : lines_)
        EXPECT_EQ(std::string::npos, line.find("precious")) << line;
}

struct LogIdCase {
    const char* logId;
    bool refused;  // the id itself is refused: it would widen the deletion
};

// The logs folder goes with its row (the maker's "KV Core" folder under ProgramData). While the run is
// held up in a later row, a user makes "KV Core" again with "logs" a link to their own pages: the log
// step never lists through the link, whatever the log id, and an id with a wildcard is refused outright.
TEST_F(Scenario, ALogsFolderMadeALinkAfterItsRowIsNeverListed)
{
    const std::wstring common = shell(CSIDL_COMMON_APPDATA);
    const std::wstring core = common + L"\\Brannoc Studios\\KV Core", logs = core + L"\\logs";
    const std::wstring target = sandbox_ / L"Their Pages";
    const std::wstring pages[] = {target + L"\\page-1.html", target + L"\\other.html", target + L"\\logReader.html"};
    for (const LogIdCase& c : {LogIdCase{"*", true}, LogIdCase{"page", false}}) {
        SCOPED_TRACE(c.logId);
        for (const std::wstring& page : pages)
            ASSERT_TRUE(writeFile(page));
        client_.install();
        const std::string application = readFileBytes(client_.applicationFile());
        const std::size_t id = application.find("LogId=sample");
        ASSERT_NE(std::string::npos, id);
        ASSERT_TRUE(writeFileBytes(client_.applicationFile(), application.substr(0, id) + "LogId=" + c.logId +
                                                                  application.substr(id + 12)));

        // Held in row 13, after the "KV Core" row and before the log step.
        const std::wstring held = common + L"\\Tavrel\\LocalContent\\old.tmp";
        ScratchFolder markers;
        auto holder = std::make_unique<FileHolderProcess>(markers, held);
        ASSERT_TRUE(holder->holding());
        ::DeleteFileW(program_.logPath().c_str());  // the wait below reads this run's lines only
        ChildProcess removal(programPath(), {L"/Silent", L"/Handoff"}, program_.environment());
        ASSERT_TRUE(waitForFileText(program_.logPath(), "File couldn't be locked for deletion: " + narrow(held)));
        ASSERT_FALSE(fileExists(core)) << "its row removed the folder";
        ASSERT_TRUE(makeFolders(core));
        {
            const MadeLink link(logs, relativeTarget(core, target));
            ASSERT_TRUE(link.made());
            holder.reset();
            ASSERT_TRUE(removal.wait(120000)) << "the run ends";
            readLog();
            EXPECT_EQ(0u, removal.exitCode());
            for (const std::wstring& page : pages)
                EXPECT_EQ("client file", readFileBytes(page)) << narrow(page);
            EXPECT_EQ(c.refused,
                      logged("Warning\tIgnoring log id with a path or a wildcard in it: " + std::string(c.logId)))
                << logText();
            for (const std::string& line : lines_) {
                for (const char* name : {"page-1.html", "other.html", "logReader.html"})
                    EXPECT_EQ(std::string::npos, line.find(name)) << line << ": nothing below the link";
            }
        }
        removeTree(core);
    }
}

// Another account's folder of the maker's products, reached through a link that a user made in place of
// ProgramData's "Brannoc Studios": the rows below it never follow the link, and say so.
TEST_F(Scenario, TheProgramDataRowsUnderALinkedMakersFolderLeaveItsTarget)
{
    const std::wstring common = shell(CSIDL_COMMON_APPDATA);
    const std::wstring maker = common + L"\\Brannoc Studios";
    ASSERT_FALSE(fileExists(maker)) << "no maker's folder left by an earlier test";
    const std::wstring target = sandbox_ / L"Another Account\\Brannoc Studios";
    const std::wstring theirs[] = {target + L"\\KV Core\\theirs.db", target + L"\\KVDM\\theirs.db",
                                   target + L"\\KVDMUI\\theirs.db"};
    for (const std::wstring& file : theirs)
        ASSERT_TRUE(writeFile(file));
    const MadeLink link(maker, relativeTarget(common, target));
    ASSERT_TRUE(link.made());
    client_.install();

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    for (const std::wstring& file : theirs)
        EXPECT_EQ("client file", readFileBytes(file)) << narrow(file);
    // What the client's installation wrote through the link is in the other account's folder now, and
    // stays there: its log pages and its preferences file.
    EXPECT_TRUE(fileExists(target + L"\\KV Core\\logs\\sample-1.html"));
    EXPECT_FALSE(::PathIsDirectoryEmptyW((target + L"\\KV Core\\prefs").c_str()));
    EXPECT_TRUE(logged("Warning\tLeft alone, a link on the way: " + narrow(maker))) << logText();
    for (const std::string& line : lines_) {
        const bool removal = line.find("\tRemoving ") != std::string::npos ||
                             line.find("Killed") != std::string::npos ||
                             line.find("Scheduled for deletion") != std::string::npos;
        EXPECT_FALSE(removal && line.find(narrow(maker) + "\\") != std::string::npos) << line;
    }
}

// The install folder's parent is a games folder the user can write: made a link into another account's
// profile, it would lead every step that builds on the install folder there. Where the install folder
// really is goes through the guard, and every such step passes it over.
TEST_F(Scenario, AnInstallFolderThatLeadsIntoAnotherProfileIsPassedOver)
{
    const MadeProfile other;
    ASSERT_TRUE(makeFolders(other.path()));
    const MadeLink games(sandbox_ / L"Games", relativeTarget(sandbox_.path(), other.path()));
    ASSERT_TRUE(games.made());
    client_.install();  // through the link, into the other account's folder
    const std::wstring theirs[] = {other.path() + L"\\Tavrel\\Tavrel.exe", other.path() + L"\\Tavrel\\KVCore.dll",
                                   other.path() + L"\\Tavrel\\data\\world.pak"};
    for (const std::wstring& file : theirs)
        ASSERT_TRUE(fileExists(file)) << narrow(file);

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    for (const std::wstring& file : theirs)
        EXPECT_EQ("client file", readFileBytes(file)) << narrow(file);
    EXPECT_TRUE(logged("Warning\tPassing over an install folder inside a protected folder: " +
                       narrow(client_.installFolder())))
        << logText();
    // The client's files stay: one item, named where they really are.
    EXPECT_TRUE(loggedAnyCase("Warning\tLeft in place, the client's files in a protected folder: " +
                              narrow(other.path()) + "\\Tavrel"))
        << logText();
    EXPECT_TRUE(logged("Event\tItems left in place: 1")) << logText();
    EXPECT_FALSE(std::any_of(lines_.begin(), lines_.end(), [](const std::string& line) {
        return line.find("Launching") != std::string::npos && line.find("Tavrel.exe") != std::string::npos;
    })) << "nothing is started from it";
}

// The system records where the accounts' profiles are (ProfilesDirectory, written with a variable in
// it); every folder directly inside that folder is a profile, and another account's is refused, even
// where the shell's folders name another place. Pointed at the sandbox for the time of the test.
TEST_F(Scenario, TheRecordedProfilesFolderIsHonoured)
{
    const std::wstring profiles = sandbox_ / L"Profiles";
    ASSERT_TRUE(makeFolders(profiles + L"\\Someone Else\\Documents"));
    ASSERT_FALSE(isProtectedFolder(profiles + L"\\Someone Else\\Documents")) << "a plain folder of the sandbox";

    HKEY list = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                             L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                                             KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &list));
    wchar_t old[MAX_PATH * 2] = {};
    DWORD oldSize = sizeof old - sizeof(wchar_t), oldType = REG_NONE;
    const bool hadOld = ::RegQueryValueExW(list, L"ProfilesDirectory", nullptr, &oldType,
                                           reinterpret_cast<BYTE*>(old), &oldSize) == ERROR_SUCCESS;
    // Written as the system writes it: an expandable string with a variable in it.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVREL_TEST_SANDBOX", sandbox_.path().c_str()));
    const std::wstring recorded = L"%TAVREL_TEST_SANDBOX%\\Profiles";
    EXPECT_EQ(ERROR_SUCCESS, ::RegSetValueExW(list, L"ProfilesDirectory", 0, REG_EXPAND_SZ,
                                              reinterpret_cast<const BYTE*>(recorded.c_str()),
                                              static_cast<DWORD>((recorded.size() + 1) * sizeof(wchar_t))));
    const bool refused = isProtectedFolder(profiles + L"\\Someone Else\\Documents");
    const bool ownWayAllowed = !isProtectedFolder(sandbox_ / L"Elsewhere");
    if (hadOld)
        ::RegSetValueExW(list, L"ProfilesDirectory", 0, oldType, reinterpret_cast<const BYTE*>(old), oldSize);
    else
        ::RegDeleteValueW(list, L"ProfilesDirectory");
    ::RegCloseKey(list);
    ::SetEnvironmentVariableW(L"TAVREL_TEST_SANDBOX", nullptr);
    EXPECT_TRUE(refused) << "another account's folder inside the recorded profiles folder";
    EXPECT_TRUE(ownWayAllowed) << "a folder outside it stays allowed";
}

}  // namespace

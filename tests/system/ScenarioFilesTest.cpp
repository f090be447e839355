// The real program on files as users' machines have them: held open by other processes, with every
// attribute, behind a folder link, named by a setting that points at the user's profile or another
// account's, deeper than MAX_PATH, and with names in any script. Each test makes a fresh sample client in its own sandbox
// and judges the run by its exit code, its log, and the sandbox's inventory before and after: what
// changed must be the client's footprint and nothing else.
#include "removal/ProtectedFolders.h"

#include "FileScenario.h"
#include "RestartManagerDouble.h"
#include "SampleClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace testing_support;

namespace {

// Scenarios with holders that the Restart Manager's stand-in reports.
class HeldFileScenario : public Scenario {
protected:
    void SetUp() override { ASSERT_TRUE(double_.placed()); }

    // Holders of one file, each ready once it holds the file; their markers live outside the sandbox.
    std::vector<std::unique_ptr<FileHolderProcess>> startHolders(const std::wstring& file, int count)
    {
        std::vector<std::unique_ptr<FileHolderProcess>> holders;
        for (int i = 0; i < count; ++i)
            holders.push_back(std::make_unique<FileHolderProcess>(markers_, file));
        return holders;
    }

    static std::map<std::wstring, std::wstring> reporting(const std::vector<std::unique_ptr<FileHolderProcess>>& holders)
    {
        std::wstring script;
        for (const auto& holder : holders)
            script += L"holder=" + std::to_wstring(holder->id()) + L":1;";
        return {{L"TAVREL_RM_DOUBLE", script}};
    }

    RestartManagerDouble double_;
    ScratchFolder markers_;
    PendingRenamesCleanup cleanup_{sandbox_.path()};
};

class HeldByHolders : public HeldFileScenario, public ::testing::WithParamInterface<int> {};

TEST_P(HeldByHolders, AreEndedAndTheFileAndTheInstallFolderGo)
{
    const std::set<std::wstring> before = installBesideNeighbours();
    const std::wstring file = client_.installFolder() + L"\\data\\world.pak";
    const auto holders = startHolders(file, GetParam());
    for (const auto& holder : holders)
        ASSERT_TRUE(holder->holding());

    const RunResult result = run(reporting(holders));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(fileExists(client_.installFolder()));
    expectOnlyTheFootprintChanged(before);

    const std::string path = narrow(file);
    for (const auto& holder : holders) {
        EXPECT_TRUE(holder->ended(5000));
        EXPECT_TRUE(logged("Event\tKilled process PID: " + std::to_string(holder->id()))) << logText();
        EXPECT_TRUE(loggedAnyCase("Warning\tSharing violation on file: " + path +
                                  " ; Killed process: " + holder->description("Window (Main)")))
            << logText();
    }
    EXPECT_TRUE(logged("Warning\tWaiting and trying again. Attempt #1")) << logText();
    EXPECT_TRUE(errorLines().empty()) << logText();
    EXPECT_TRUE(pendingDeletionsUnder(sandbox_.path()).empty());
    EXPECT_EQ(std::string::npos, logText().find("Items to be removed at restart")) << "nothing left for a restart";
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldByHolders, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "Count" + std::to_string(info.param); });

// Eleven holders overflow the Restart Manager's list of ten: no holder is named, none is ended. The
// install folder lies in a games folder its user can write, so the file still held after its attempts
// is not left to the restart (until then the user could point its folder anywhere): it stays, the log
// says so and counts it, and the run goes on. Then the attack itself: the file's folder replaced by a
// link to other data holding a file of the same name, and a restart: that data survives.
TEST_F(HeldFileScenario, ElevenHoldersLeaveTheFileInPlaceAndTheRestartDeletesNothingElsewhere)
{
    const std::set<std::wstring> before = installBesideNeighbours();
    const std::wstring install = client_.installFolder();
    const std::wstring file = install + L"\\data\\world.pak";
    auto holders = startHolders(file, 11);
    for (const auto& holder : holders)
        ASSERT_TRUE(holder->holding());

    const RunResult result = run(reporting(holders));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    for (const auto& holder : holders)
        EXPECT_FALSE(holder->ended(0)) << "no holder is ended";
    EXPECT_TRUE(fileExists(file));
    expectOnlyTheFootprintChanged(before, client_.linesOf({file}));

    const std::string path = narrow(file);
    EXPECT_EQ((std::vector<std::string>{"Error\tUnable to getList from Restart Manager session ; Error = 234",
                                        "Error\tFile couldn't be locked for deletion: " + path + " ; 32",
                                        "Error\tUnable to obtain delete lock for file: " + path}),
              errorLines())
        << logText();
    EXPECT_TRUE(logged("Warning\tWaiting and trying again. Attempt #20")) << logText();
    EXPECT_TRUE(logged("Warning\tLeft in place, its path is not safe for the restart: " + path)) << logText();
    EXPECT_EQ(std::string::npos, logText().find("Scheduled for deletion at restart")) << logText();
    EXPECT_TRUE(pendingDeletionsUnder(sandbox_.path()).empty());
    // Told once more at the end, with their number: in a Silent run the only sign that files stayed.
    EXPECT_TRUE(logged("Event\tItems left in place: 1")) << logText();
    EXPECT_EQ(std::string::npos, logText().find("Items to be removed at restart")) << logText();
    // The run went on past the held file to its last steps.
    EXPECT_TRUE(logged("Event\tDelete file: " + narrow(shell(CSIDL_COMMON_DESKTOPDIRECTORY)) + "\\Tavrel.lnk"))
        << logText();

    holders.clear();
    const std::wstring otherData = markers_ / L"other-data";
    ASSERT_TRUE(::CreateDirectoryW(otherData.c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(otherData + L"\\world.pak", "not the client's"));
    ASSERT_TRUE(::MoveFileW((install + L"\\data").c_str(), (install + L"\\data-moved").c_str()));
    // Relative, as Wine makes links; install is <sandbox>\\Games\\Tavrel, beside the markers' folder.
    const std::wstring markersName = markers_.path().substr(markers_.path().find_last_of(L'\\') + 1);
    ASSERT_TRUE(makeSymbolicLink(install + L"\\data", L"..\\..\\..\\" + markersName + L"\\other-data", true));
    // Wine carries out the deletions left for the restart when asked to restart; Windows only at a boot.
    const std::wstring restartProgram = systemFolder() + L"\\wineboot.exe";
    if (fileExists(restartProgram)) {
        EXPECT_TRUE(runProgram(restartProgram, {L"-r"}, {}, 60000).finished);
    }
    EXPECT_TRUE(fileExists(otherData + L"\\world.pak")) << "the data the link points to survives the restart";
    EXPECT_TRUE(removeFolderLink(install + L"\\data"));
}

// A client library held at the install root is met twice, by the library step and by the install
// folder's walk. Below Program Files it goes at restart: scheduled once, after one round of attempts,
// and then the install folder above it.
TEST_F(Scenario, AHeldLibraryBelowProgramFilesIsScheduledOnceAfterOneRoundOfAttempts)
{
    ScratchFolder programFiles(programFilesFolder());
    PendingRenamesCleanup cleanup(programFiles.path());
    SampleClient client(programFiles.path());
    client.install();
    const std::wstring install = client.installFolder();
    const std::wstring library = install + L"\\KVCore.dll";
    ScratchFolder markers;
    FileHolderProcess holder(markers, library);
    ASSERT_TRUE(holder.holding());

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(fileExists(library));
    const std::string scheduled = "Warning\tScheduled for deletion at restart: " + narrow(library);
    EXPECT_EQ(1, std::count(lines_.begin(), lines_.end(), scheduled)) << logText();
    EXPECT_EQ(1, std::count(lines_.begin(), lines_.end(), "Warning\tWaiting and trying again. Attempt #20")) << logText();
    EXPECT_EQ((std::vector<std::wstring>{L"\\??\\" + library, L"\\??\\" + install}),
              pendingDeletionsUnder(programFiles.path()));
    EXPECT_TRUE(logged("Event\tItems to be removed at restart: 2")) << logText();
    EXPECT_EQ(std::string::npos, logText().find("Items left in place")) << logText();
}

struct AttributeItem {
    int base;  // a CSIDL, or -1 for the install folder
    const wchar_t* path;
    DWORD attributes;
    bool folder;
};

constexpr DWORD kAllThree = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

const AttributeItem kAttributeItems[] = {
    {-1, L"\\ReadOnly.dll", FILE_ATTRIBUTE_READONLY, false},
    {-1, L"\\Hidden.cfg", FILE_ATTRIBUTE_HIDDEN, false},
    {-1, L"\\System.sys", FILE_ATTRIBUTE_SYSTEM, false},
    {-1, L"\\data\\AllThree.bin", kAllThree, false},
    {-1, L"\\Sealed\\inside.txt", FILE_ATTRIBUTE_READONLY, false},
    {-1, L"\\Sealed", FILE_ATTRIBUTE_READONLY, true},
    {CSIDL_LOCAL_APPDATA, L"\\Tavrel\\settings.json", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
    {CSIDL_COMMON_APPDATA, L"\\Tavrel\\machine.id", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, false},
    {CSIDL_APPDATA, L"\\Tavrel\\Cloud Saves\\save1.sav", kAllThree, false},
    {CSIDL_APPDATA, L"\\Tavrel\\Cloud Saves", FILE_ATTRIBUTE_READONLY, true},
};

TEST_F(Scenario, ReadOnlyHiddenAndSystemItemsAreRemoved)
{
    const std::set<std::wstring> before = installBesideNeighbours();
    std::vector<std::wstring> readOnlyFiles;
    for (const AttributeItem& item : kAttributeItems) {
        const std::wstring path = (item.base < 0 ? client_.installFolder() : shell(item.base)) + item.path;
        ASSERT_TRUE(item.folder ? makeFolders(path) : (fileExists(path) || writeFile(path))) << narrow(path);
        ASSERT_TRUE(::SetFileAttributesW(path.c_str(), item.attributes)) << narrow(path);
        // The platform here keeps no read-only mark on a folder; it keeps every mark on a file.
        if (!item.folder) {
            ASSERT_EQ(item.attributes, ::GetFileAttributesW(path.c_str()) & kAllThree) << narrow(path);
        }
        if (!item.folder && (item.attributes & FILE_ATTRIBUTE_READONLY))
            readOnlyFiles.push_back(path);
    }

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    expectOnlyTheFootprintChanged(before);
    EXPECT_TRUE(errorLines().empty()) << logText();
    // A read-only file goes at the second try, once its attributes are cleared.
    for (const std::wstring& path : readOnlyFiles) {
        const std::string warning =
            "Warning\tUnable to remove file: " + narrow(path) + " SysErr: 5; Trying to modify permissions.";
        const auto at = std::find(lines_.begin(), lines_.end(), warning);
        ASSERT_NE(lines_.end(), at) << logText();
        ASSERT_NE(lines_.end(), at + 1);
        EXPECT_EQ("Event\tSucceeded in deleting file after changing permissions.", *(at + 1));
    }
}

// Removes the link when the test ends, whatever happened (the sandbox's own removal cannot).
class LinkCleanup {
public:
    explicit LinkCleanup(const std::wstring& link) : link_(link) {}
    ~LinkCleanup() { EXPECT_TRUE(removeFolderLink(link_)); }
    LinkCleanup(const LinkCleanup&) = delete;
    LinkCleanup& operator=(const LinkCleanup&) = delete;

private:
    std::wstring link_;
};

// The link is removed through a handle on the link itself, which only FILE_OPEN_REPARSE_POINT gives.
// Wine opens the target instead (no link, so the removal refuses it), so here this shows the target
// untouched and nothing below the link named; on Windows it also checks the flag: without it the open
// lands on the target, whose id is not the link's, and the run logs a change, not "Removed link".
TEST_F(Scenario, AFolderLinkInTheInstallTreeIsNeverFollowed)
{
    // Other data, beside the installation in the sandbox, which a link inside the install tree names.
    const std::wstring other = sandbox_ / L"Other Data";
    ASSERT_TRUE(makeFolders(other + L"\\sub"));
    ASSERT_TRUE(writeFileBytes(other + L"\\precious.txt", "precious"));
    ASSERT_TRUE(writeFileBytes(other + L"\\sub\\also.txt", "also"));
    const std::set<std::wstring> before = installBesideNeighbours();
    const std::wstring link = client_.installFolder() + L"\\data\\Linked";
    LinkCleanup cleanup(link);
    ASSERT_TRUE(makeSymbolicLink(link, L"..\\..\\..\\Other Data", true));
    ASSERT_EQ("precious", readFileBytes(link + L"\\precious.txt")) << "the link leads to the other data";

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_EQ("precious", readFileBytes(other + L"\\precious.txt"));
    EXPECT_EQ("also", readFileBytes(other + L"\\sub\\also.txt"));

    // Windows removes the link itself; this platform cannot, and says so. Either way the log names the
    // link once, and nothing below it.
    const std::string linkPath = narrow(link);
    const std::string removed = "Event\tRemoved link " + linkPath + " ; its target is left alone.";
    const std::string refused = "Warning\tUnable to remove link " + linkPath + " ; ";
    const std::string refusedEnd = " ; its target is left alone.";
    int linkLines = 0;
    for (const std::string& line : lines_) {
        EXPECT_EQ(std::string::npos, line.find(linkPath + "\\")) << line << ": nothing below the link is touched";
        linkLines += line == removed || (line.compare(0, refused.size(), refused) == 0 &&
                                         line.size() > refused.size() + refusedEnd.size() &&
                                         line.compare(line.size() - refusedEnd.size(), refusedEnd.size(), refusedEnd) == 0);
    }
    EXPECT_EQ(1, linkLines) << logText();
    EXPECT_TRUE(errorLines().empty()) << logText();
    const bool linkStays = ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(linkStays, !logged(removed));
    expectOnlyTheFootprintChanged(before, linkStays ? client_.linesOf({link + L"\\"}) : std::set<std::wstring>());
}

TEST_F(Scenario, TheRealProfileIsRefusedByTheGuardHoweverItIsWritten)
{
    // Checked, never swept: nothing runs against the real profile.
    const std::wstring profile = shell(CSIDL_PROFILE);
    ASSERT_FALSE(profile.empty());
    std::wstring forward = profile;
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    for (const std::wstring& spelling : {profile, profile + L"\\", forward + L"/", profile + L"\\AppData\\..",
                                         profile + L"\\.", L"\\\\?\\" + profile})
        EXPECT_TRUE(isProtectedFolder(spelling)) << narrow(spelling);
}

// The user's profile as the program sees it in its environment, moved into the sandbox: if the guard
// failed, only the sandbox could suffer. (This platform takes the profile's shell folder from its own
// records, not from the environment, so that one cannot be moved for one test.)
TEST_F(Scenario, ACacheSettingNamingTheUsersProfileSweepsNothing)
{
    const std::wstring profile = sandbox_ / L"Profile";
    for (const wchar_t* name : {L"\\NTUSER.DAT", L"\\Documents\\letter.txt", L"\\AppData\\Local\\app.db"})
        ASSERT_TRUE(writeFile(profile + name));
    ASSERT_FALSE(isProtectedFolder(profile)) << "a plain folder of the sandbox, until it is the profile";
    {
        EnvironmentOverride moved(L"USERPROFILE", profile);
        ASSERT_TRUE(isProtectedFolder(profile)) << "the guard refuses the profile the program will be shown";
    }
    client_.addNeighbours();
    const std::set<std::wstring> before = client_.inventory();

    std::wstring forward = profile;
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    for (const std::wstring& setting : {profile, forward + L"/", profile + L"\\Documents\\.."}) {
        client_.setCacheSetting(setting);
        client_.install();
        const RunResult result = run({{L"USERPROFILE", profile}});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_TRUE(logged("Warning\tRefusing to remove protected folder named by a client setting: " + narrow(setting)))
            << logText();
        for (const std::string& line : lines_) {
            const bool removal = line.find("\tDelete ") != std::string::npos || line.find("\tRemoving ") != std::string::npos;
            EXPECT_FALSE(removal && lower(line).find(lower(narrow(profile))) != std::string::npos) << line;
        }
        expectOnlyTheFootprintChanged(before);
    }
}

TEST_F(Scenario, ACacheSettingNamingAnotherProfileSweepsNothing)
{
    const MadeProfile other;
    const std::wstring cache = other.path() + L"\\AppData\\Local\\Brannoc Studios\\KV Core\\cache";
    const std::wstring files[] = {other.path() + L"\\NTUSER.DAT", other.path() + L"\\Documents\\letter.txt",
                                  cache + L"\\b.bin"};
    client_.addNeighbours();
    const std::set<std::wstring> before = client_.inventory();

    for (const std::wstring& setting : {other.path(), cache}) {
        for (const std::wstring& file : files)
            ASSERT_TRUE(writeFile(file)) << narrow(file);
        client_.setCacheSetting(setting);
        client_.install();
        const RunResult result = run();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_TRUE(logged("Warning\tRefusing to remove protected folder named by a client setting: " + narrow(setting)))
            << logText();
        for (const std::wstring& file : files)
            EXPECT_EQ("client file", readFileBytes(file)) << narrow(setting) << " swept " << narrow(file);
        for (const std::string& line : lines_) {
            const bool removal = line.find("\tDelete ") != std::string::npos || line.find("\tRemoving ") != std::string::npos;
            EXPECT_FALSE(removal && lower(line).find(lower(narrow(other.path()))) != std::string::npos) << line;
        }
        expectOnlyTheFootprintChanged(before);
    }
}

// Makes a file whose full path is at least `length` characters, through folders of 40-character names.
std::wstring makeDeepFile(const std::wstring& base, std::size_t length)
{
    std::wstring path = base;
    for (int level = 0; path.size() + 52 < length; ++level) {
        path += L"\\" + std::wstring(38, static_cast<wchar_t>(L'a' + level)) + std::to_wstring(level % 10) + L"x";
        if (!makeFolders(L"\\\\?\\" + path))
            return std::wstring();
    }
    path += L"\\" + std::wstring(length > path.size() + 5 ? length - path.size() - 5 : 8, L'f') + L".bin";
    return writeFileBytes(L"\\\\?\\" + path, "deep") ? path : std::wstring();
}

// The cache lies in a folder the user can write. While the sweep is held up on a file another program
// holds, a program of the user's renames a cache folder the sweep has not reached and puts a link to the
// user's own data in its place: the sweep finds the change and leaves it, and nothing outside the cache
// is deleted, changed, asked about or scheduled.
TEST_F(Scenario, ACacheFolderSwappedForALinkDuringTheSweepIsNeverSweptThrough)
{
    installBesideNeighbours();
    const std::wstring cache = client_.cacheFolder();
    const std::wstring outside = sandbox_ / L"Outside";
    const std::wstring precious = outside + L"\\precious.txt";
    ASSERT_TRUE(writeFile(precious) && writeFile(outside + L"\\sub\\also.txt"));
    ASSERT_TRUE(::SetFileAttributesW(precious.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const std::wstring held = cache + L"\\0held.bin", swapped = cache + L"\\zz-swap";
    ASSERT_TRUE(writeFile(held) && writeFile(swapped + L"\\precious.txt") && writeFile(swapped + L"\\also.txt"));
    ScratchFolder markers;
    auto holder = std::make_unique<FileHolderProcess>(markers, held);
    ASSERT_TRUE(holder->holding());

    ChildProcess removal(programPath(), {L"/Silent", L"/Handoff"}, program_.environment());
    ASSERT_TRUE(waitForFileText(program_.logPath(), "File couldn't be locked for deletion: " + narrow(held)))
        << "the sweep is held up on the held file";
    const bool renamed = ::MoveFileW(swapped.c_str(), (swapped + L"-moved").c_str()) != FALSE;
    if (renamed) {
        ASSERT_TRUE(makeSymbolicLink(swapped, relativeTarget(cache, outside), true));
    }
    holder.reset();
    ASSERT_TRUE(removal.wait(120000)) << "the run ends";
    readLog();

    EXPECT_EQ(0u, removal.exitCode());
    EXPECT_EQ("client file", readFileBytes(precious));
    EXPECT_EQ("client file", readFileBytes(outside + L"\\sub\\also.txt"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              ::GetFileAttributesW(precious.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(pendingDeletionsUnder(sandbox_.path()).empty());
    const std::string changed = "Warning\tLeft alone, changed while being removed: " + narrow(swapped) + "\\";
    // The sweep's own lines: the cache's row, later, removes the link itself (never its target) as it
    // removes any link in the client's folder.
    bool swept = false;
    for (const std::string& line : lines_) {
        swept = swept || line.rfind("Event\tDelete path: ", 0) == 0;
        if (renamed && !swept && line != changed) {
            EXPECT_EQ(std::string::npos, line.find(narrow(swapped))) << line << ": only that it was left";
        }
        EXPECT_EQ(std::string::npos, line.find("Outside")) << line;
    }
    EXPECT_FALSE(fileExists(held)) << "the cache's own files go";
    if (renamed) {
        EXPECT_TRUE(logged(changed)) << logText();
    }
    removeFolderLink(swapped);
}

TEST_F(Scenario, PathsOfThreeHundredCharactersAreRemoved)
{
    const std::set<std::wstring> before = installBesideNeighbours();
    const std::wstring bases[] = {client_.installFolder() + L"\\data", shell(CSIDL_LOCAL_APPDATA) + L"\\Tavrel",
                                  shell(CSIDL_APPDATA) + L"\\Tavrel\\Cloud Saves"};
    for (const std::wstring& base : bases) {
        const std::wstring deep = makeDeepFile(base, 300);
        ASSERT_GE(deep.size(), 300u) << narrow(base);
        ASSERT_TRUE(fileExists(L"\\\\?\\" + deep));
    }

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    expectOnlyTheFootprintChanged(before);
    EXPECT_TRUE(errorLines().empty()) << logText();
}

// Names in Cyrillic, Japanese, Korean, Greek, accented Latin and emoji.
const wchar_t* const kClientNames[] = {
    L"\\\u041a\u0430\u0440\u0442\u044b\\\u0441\u0435\u0432\u0435\u0440.map",              // Karty\sever.map
    L"\\\u65e5\u672c\u8a9e\\\u30c6\u30af\u30b9\u30c1\u30e3.pak",                             // Japanese folder, file
    L"\\\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt",                               // Ellinika.txt
    L"\\caf\u00e9\\r\u00e9sum\u00e9 d\u00e9j\u00e0 vu.dat",                                  // cafe\resume deja vu.dat
    L"\\\U0001F3AE\\\U0001F600 save.bin",                                                    // game controller\smile
    L"\\\ud55c\uad6d\uc5b4.dll",                                                              // Korean name
};

TEST_F(Scenario, NonLatinNamesAreRemovedAndANonLatinNeighbourStays)
{
    const std::wstring neighbours[] = {
        sandbox_ / L"Games\\\u0386\u03bb\u03bb\u03bf \u03c0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9\\game.exe",
        shell(CSIDL_LOCAL_APPDATA) + L"\\Brannoc Studios\\\u0414\u0440\u0443\u0433\u0430\u044f \u0438\u0433\u0440\u0430"
                                     L"\\\u0441\u043e\u0445\u0440\u0430\u043d\u0435\u043d\u0438\u0435.dat",
        shell(CSIDL_COMMON_APPDATA) + L"\\Brannoc Studios\\\u4ed6\u306e\u30b2\u30fc\u30e0\\\u8a2d\u5b9a \U0001F3B2.ini",
    };
    for (const std::wstring& path : neighbours)
        ASSERT_TRUE(writeFile(path));
    const std::set<std::wstring> before = installBesideNeighbours();
    const std::wstring dataFolders[] = {shell(CSIDL_LOCAL_APPDATA) + L"\\Tavrel", shell(CSIDL_APPDATA) + L"\\Tavrel\\Cloud Saves",
                                        shell(CSIDL_COMMON_APPDATA) + L"\\Tavrel",
                                        shell(CSIDL_LOCAL_APPDATA) + L"\\Brannoc Studios\\KV Core"};
    for (const wchar_t* name : kClientNames) {
        ASSERT_TRUE(writeFile(client_.installFolder() + name));
        for (const std::wstring& folder : dataFolders)
            ASSERT_TRUE(writeFile(folder + name));
    }

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    expectOnlyTheFootprintChanged(before);
    for (const std::wstring& path : neighbours)
        EXPECT_EQ("client file", readFileBytes(path));
    EXPECT_TRUE(errorLines().empty()) << logText();
    // The log names what it removed readably, in UTF-8: the Cyrillic and Japanese folders of a data folder.
    const std::wstring data = shell(CSIDL_LOCAL_APPDATA) + L"\\Brannoc Studios\\KV Core";
    for (const wchar_t* folder : {L"\\\u041a\u0430\u0440\u0442\u044b", L"\\\u65e5\u672c\u8a9e"}) {
        const std::string line = "Event\tRemoving directory " + utf8(data + folder);
        EXPECT_TRUE(std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }))
            << line << "\n" << logText();
    }
}

}  // namespace

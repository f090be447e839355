// What stays after a run, and what the run keeps on purpose: every item that stays is named in the log
// by one "Left in place, <reason>: " Warning and counted once in "Items left in place: ", however it
// came to stay, and a folder that stays only for what stays in it is no item of its own. The real
// program runs on a fresh sample client in each case, as the hand-off's copy would.
#include "FileScenario.h"
#include "RestartManagerDouble.h"
#include "SampleClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const std::string kLeftInPlace = "Warning\tLeft in place, ";

class ItemsThatStay : public Scenario, public ::testing::WithParamInterface<int> {
public:
    // What a case made stay: the Warnings that name it (compared without regard to case, since final
    // paths come back in the case on disk), and a link the platform may be unable to remove, which
    // then stays as an item of its own.
    struct Made {
        std::vector<std::string> lines;
        std::wstring linkThatMayStay;
    };

    // A file of the install folder, in a games folder its user can write, held to the end by a program
    // that the Restart Manager does not name: it cannot be left to the restart, so it stays.
    Made heldFileInTheGamesFolder()
    {
        const std::wstring file = client_.installFolder() + L"\\data\\world.pak";
        holder_ = std::make_unique<FileHolderProcess>(markers_, file);
        EXPECT_TRUE(holder_->holding());
        return {{kLeftInPlace + "its path is not safe for the restart: " + narrow(file)}, {}};
    }

    // A sub-folder of the install folder that cannot be listed (another program holds it sharing
    // nothing): nothing below it is known, so it stays, and the folders above it stay only for it.
    Made subFolderThatCannotBeListed()
    {
        const std::wstring sealed = client_.installFolder() + L"\\data\\Sealed";
        EXPECT_TRUE(writeFile(sealed + L"\\inside.bin"));
        holder_ = std::make_unique<FileHolderProcess>(markers_, sealed, 60000, FileHolderProcess::SealedFolder);
        EXPECT_TRUE(holder_->holding());
        return {{kLeftInPlace + "could not be listed: " + narrow(sealed)}, {}};
    }

    // A sub-folder of the install folder into which another program keeps making files: emptied, it is
    // not empty when its turn comes, so it stays (the files made after it was listed are no items the
    // run met).
    Made subFolderKeptFilled()
    {
        const std::wstring busy = client_.installFolder() + L"\\data\\Busy";
        EXPECT_TRUE(writeFile(busy + L"\\first.bin"));
        holder_ = std::make_unique<FileHolderProcess>(markers_, busy, 120000, FileHolderProcess::RefilledFolder);
        EXPECT_TRUE(holder_->holding());
        return {{kLeftInPlace + "not empty: " + narrow(busy)}, {}};
    }

    // A registry key of the client's that holds a key of someone else's: deleted without its sub-keys,
    // it stays.
    Made registryKeyWithASubKey()
    {
        const wchar_t* const uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel";
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(uninstall) + L"\\Patch").c_str(), 0,
                                                   nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
        ::RegCloseKey(key);
        return {{kLeftInPlace + "a registry key that cannot be deleted: HKEY_LOCAL_MACHINE\\" + narrow(uninstall)}, {}};
    }

    // The cache setting names a link to a folder: the link is not followed, and the cache stays.
    Made cacheSettingThatIsALink()
    {
        const std::wstring link = sandbox_ / L"Cache Link";
        EXPECT_TRUE(writeFile(sandbox_ / L"Cache Real\\b.bin"));
        EXPECT_TRUE(makeSymbolicLink(link, L"Cache Real", true));
        link_ = link;
        client_.setCacheSetting(link);
        client_.install();
        return {{kLeftInPlace + "a cache that is a link: " + narrow(link)}, {}};
    }

    // The install folder is a link to where the client's files really are: with no place to pin, nothing
    // in it is touched, the link included, and the log says where the files stay.
    Made installFolderThatIsALink()
    {
        const std::wstring install = client_.installFolder();
        const std::wstring real = sandbox_ / L"Real Tavrel";
        EXPECT_TRUE(::MoveFileW(install.c_str(), real.c_str()));
        EXPECT_TRUE(makeSymbolicLink(install, L"..\\Real Tavrel", true));
        link_ = install;
        realFolder_ = real;
        return {{kLeftInPlace + "the client's files where the install folder's link leads: " + narrow(real)}, L""};
    }

    ~ItemsThatStay() override
    {
        if (!link_.empty()) {
            EXPECT_TRUE(removeFolderLink(link_));
        }
    }

    std::vector<std::string> leftInPlaceLines() const
    {
        std::vector<std::string> found;
        std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(found),
                     [](const std::string& line) { return line.compare(0, kLeftInPlace.size(), kLeftInPlace) == 0; });
        return found;
    }

    ScratchFolder markers_;
    std::unique_ptr<FileHolderProcess> holder_;
    std::wstring link_;
    std::wstring realFolder_;
};

struct StayCase {
    const char* name;
    ItemsThatStay::Made (ItemsThatStay::*make)();
};

const StayCase kStayCases[] = {
    {"HeldFileInTheGamesFolder", &ItemsThatStay::heldFileInTheGamesFolder},
    {"SubFolderThatCannotBeListed", &ItemsThatStay::subFolderThatCannotBeListed},
    {"InstallFolderThatIsALink", &ItemsThatStay::installFolderThatIsALink},
    {"SubFolderKeptFilled", &ItemsThatStay::subFolderKeptFilled},
    {"RegistryKeyWithASubKey", &ItemsThatStay::registryKeyWithASubKey},
    {"CacheSettingThatIsALink", &ItemsThatStay::cacheSettingThatIsALink},
};

TEST_P(ItemsThatStay, AreEachNamedOnceAndCounted)
{
    client_.install();
    Made made = (this->*kStayCases[GetParam()].make)();
    ASSERT_FALSE(HasFailure());

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    holder_.reset();

    if (!made.linkThatMayStay.empty() && ::GetFileAttributesW(made.linkThatMayStay.c_str()) != INVALID_FILE_ATTRIBUTES)
        made.lines.push_back(kLeftInPlace + "a link that cannot be removed: " + narrow(made.linkThatMayStay));
    std::vector<std::string> expected, found;
    for (const std::string& line : made.lines)
        expected.push_back(lower(line));
    for (const std::string& line : leftInPlaceLines())
        found.push_back(lower(line));
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(expected, found) << logText();
    EXPECT_TRUE(logged("Event\tItems left in place: " + std::to_string(made.lines.size()))) << logText();
    if (!realFolder_.empty()) {
        EXPECT_EQ("client file", readFileBytes(realFolder_ + L"\\KVCore.dll")) << "nothing behind the link is touched";
        EXPECT_EQ("client file", readFileBytes(realFolder_ + L"\\Tavrel.exe"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ItemsThatStay, ::testing::Range(0, static_cast<int>(std::size(kStayCases))),
                         [](const ::testing::TestParamInfo<int>& info) { return kStayCases[info.param].name; });

// The downloaded game content is kept, measured by the walk that spares it, and told once with the
// folder that holds it; nothing of it counts as left in place.
TEST_F(Scenario, TheKeptGameContentIsMeasuredAndTold)
{
    client_.install();
    const std::wstring contentFolder = shell(CSIDL_COMMON_APPDATA) + L"\\Tavrel";
    unsigned long long bytes = 0;
    for (const std::wstring& kept : client_.keptByDesign()) {
        if (kept.compare(0, contentFolder.size() + 1, contentFolder + L"\\") == 0 && kept.back() != L'\\')
            bytes += readFileBytes(kept).size();
    }
    ASSERT_GT(bytes, 0u);

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    const std::string told = "Event\tDownloaded game content kept for a later installation: " + std::to_string(bytes) +
                             " bytes in " + narrow(contentFolder);
    EXPECT_EQ(1, std::count(lines_.begin(), lines_.end(), told)) << logText();
    EXPECT_EQ(std::string::npos, logText().find("Left in place")) << logText();
    EXPECT_EQ(std::string::npos, logText().find("Items left in place")) << logText();
}

}  // namespace

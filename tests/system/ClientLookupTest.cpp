// The client lookup against the machine's real registry and common application data, written the way
// the client's 32-bit installer writes them, and the program's refusal to run without a client.
#include "records/ClientInstallInfo.h"
#include "removal/FolderHandles.h"
#include "removal/RemovalRecord.h"

#include "TestSupport.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace testing_support;

constexpr const wchar_t* kClientKey = L"Software\\Tavrel";
constexpr const wchar_t* kLegacyKey = L"Software\\Brannoc Studios\\KV Core";

// Takes over one HKLM value for a test and puts back what was there: the old value, or nothing, and
// removes the keys it had to create. Without a view flag this 32-bit test writes the 32-bit view.
class MachineValue {
public:
    MachineValue(const std::wstring& keyPath, const std::wstring& name, REGSAM view = 0)
        : keyPath_(keyPath), name_(name), view_(view)
    {
        createdKey_ = firstMissingKey();
        std::vector<BYTE> data(65536);
        DWORD size = static_cast<DWORD>(data.size());
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_READ | view_, &key) == ERROR_SUCCESS) {
            hadValue_ = ::RegQueryValueExW(key, name_.c_str(), nullptr, &type_, data.data(), &size) == ERROR_SUCCESS;
            ::RegCloseKey(key);
        }
        if (hadValue_)
            saved_.assign(data.begin(), data.begin() + size);
        remove();
    }

    ~MachineValue()
    {
        if (!createdKey_.empty()) {
            HKEY key = nullptr;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, createdKey_.c_str(), 0, KEY_ALL_ACCESS | view_, &key) ==
                ERROR_SUCCESS) {
                ::RegDeleteTreeW(key, nullptr);
                ::RegCloseKey(key);
            }
            ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, createdKey_.c_str(), view_, 0);
        } else if (hadValue_) {
            write(type_, saved_.data(), static_cast<DWORD>(saved_.size()));
        } else {
            remove();
        }
    }

    MachineValue(const MachineValue&) = delete;
    MachineValue& operator=(const MachineValue&) = delete;

    void set(const std::wstring& text)
    {
        write(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    void setDword(DWORD value) { write(REG_DWORD, &value, sizeof value); }
    void setQword(ULONGLONG value) { write(REG_QWORD, &value, sizeof value); }

    void remove()
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_SET_VALUE | view_, &key) == ERROR_SUCCESS) {
            ::RegDeleteValueW(key, name_.c_str());
            ::RegCloseKey(key);
        }
    }

private:
    std::wstring firstMissingKey() const
    {
        for (std::size_t end = keyPath_.find(L'\\');; end = keyPath_.find(L'\\', end + 1)) {
            const std::wstring prefix = keyPath_.substr(0, end);
            HKEY key = nullptr;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, prefix.c_str(), 0, KEY_READ | view_, &key) != ERROR_SUCCESS)
                return prefix;
            ::RegCloseKey(key);
            if (end == std::wstring::npos)
                return std::wstring();
        }
    }

    void write(DWORD type, const void* data, DWORD bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0,
                                                   KEY_ALL_ACCESS | view_, nullptr, &key, nullptr));
        EXPECT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key, name_.c_str(), 0, type, static_cast<const BYTE*>(data), bytes));
        ::RegCloseKey(key);
    }

    std::wstring keyPath_;
    std::wstring name_;
    REGSAM view_;
    std::wstring createdKey_;
    bool hadValue_ = false;
    DWORD type_ = REG_NONE;
    std::vector<BYTE> saved_;
};

// The client's shared preferences folder under the common application data; the folders a test had
// to make are removed afterwards with everything in them, and files it wrote into existing ones.
class PreferencesFolder {
public:
    PreferencesFolder()
    {
        std::wstring common;
        wchar_t buffer[MAX_PATH + 1] = {};
        if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)))
            common = buffer;
        path_ = common;
        for (const wchar_t* name : {L"Brannoc Studios", L"KV Core", L"prefs"}) {
            path_ += L"\\";
            path_ += name;
            if (createdFolder_.empty() && !fileExists(path_))
                createdFolder_ = path_;
            ::CreateDirectoryW(path_.c_str(), nullptr);
        }
    }
    ~PreferencesFolder()
    {
        for (const std::wstring& file : files_)
            ::DeleteFileW(file.c_str());
        if (!createdFolder_.empty())
            removeTree(createdFolder_);
    }
    PreferencesFolder(const PreferencesFolder&) = delete;
    PreferencesFolder& operator=(const PreferencesFolder&) = delete;

    const std::wstring& path() const { return path_; }

    // Writes a file at a path relative to the preferences folder.
    std::wstring write(const std::wstring& relative, const std::string& content)
    {
        const std::wstring file = path_ + L"\\" + relative;
        files_.push_back(file);
        EXPECT_TRUE(writeFileBytes(file, content));
        return file;
    }

private:
    std::wstring path_;
    std::wstring createdFolder_;
    std::vector<std::wstring> files_;
};

// A unique id per test, so that a leftover of one run can never be mistaken for another's file.
std::wstring uniqueId()
{
    return L"tavrel-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount());
}

// A scratch client installation: <scratch>\Tavrel\Tavrel.exe and its application file.
class ClientLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(::CreateDirectoryW(installFolder().c_str(), nullptr));
        ASSERT_TRUE(writeFileBytes(clientExecutable(), "MZ"));
    }

    std::wstring installFolder() const { return scratch_ / L"Tavrel"; }
    std::wstring clientExecutable() const { return installFolder() + L"\\Tavrel.exe"; }
    void writeApplicationFile(const std::string& content) const
    {
        ASSERT_TRUE(writeFileBytes(installFolder() + L"\\KVCore_App.ini", content));
    }

    ScratchFolder scratch_;
    MachineValue clientPath_{kClientKey, L"ClientPath"};
    MachineValue legacyPath_{kLegacyKey, L"ClientPath"};
    MachineValue removalRecord_{kClientKey, kRemovalRecordValue};
    MachineValue recordedFolderPath_{kClientKey, kRemovalFolderPathValue};
    MachineValue recordedFolderVolume_{kClientKey, kRemovalFolderVolumeValue};
    MachineValue recordedFolderId_{kClientKey, kRemovalFolderIdValue};

    // Records where a folder is, as a run records its install folder when its removal begins.
    void recordRemovalFolder(const std::wstring& folder)
    {
        UniqueKernelHandle handle;
        PlaceIdentity place;
        ASSERT_TRUE(openFolderByPath(folder, OpenPurpose::Browse, handle));
        ASSERT_TRUE(queryPlace(handle.get(), place));
        recordedFolderPath_.set(place.finalPath);
        recordedFolderVolume_.setDword(place.volumeSerial);
        recordedFolderId_.setQword(place.fileId);
    }
};

TEST_F(ClientLookup, InstallFolderIsTheFolderOfTheRecordedExecutable)
{
    clientPath_.set(clientExecutable());
    const ClientInstallInfo install;
    EXPECT_EQ(installFolder(), install.installFolder);
    EXPECT_EQ(L"", install.legacyFolder);
    EXPECT_EQ(L"", install.preferencesFile);
}

TEST_F(ClientLookup, APathWithATrailingSeparatorGivesTheFolderAboveIt)
{
    clientPath_.set(installFolder() + L"\\");
    EXPECT_EQ(scratch_.path(), ClientInstallInfo().installFolder);
}

TEST_F(ClientLookup, APathWithForwardSlashesIsSplitAtTheLastSlash)
{
    std::wstring slashed = clientExecutable();
    for (wchar_t& c : slashed)
        c = c == L'\\' ? L'/' : c;
    clientPath_.set(slashed);
    EXPECT_EQ(slashed.substr(0, slashed.size() - std::wstring(L"/Tavrel.exe").size()),
              ClientInstallInfo().installFolder);
}

TEST_F(ClientLookup, APathThatNoLongerExistsOrNoValueLeavesTheInstallFolderEmpty)
{
    clientPath_.set(installFolder() + L"\\Gone.exe");
    EXPECT_EQ(L"", ClientInstallInfo().installFolder);
    clientPath_.remove();
    EXPECT_EQ(L"", ClientInstallInfo().installFolder);
}

// A run ended halfway leaves "ClientPath" naming an executable that is gone, and a record of the removal
// that had begun: the folder is found again only when the record names that very path.
TEST_F(ClientLookup, AMissingExecutableIsFoundOnlyWhenARemovalOfThatPathHadBegun)
{
    const std::wstring gone = installFolder() + L"\\Gone.exe";
    struct Case {
        const char* what;
        std::wstring clientPath;
        std::wstring record;  // empty: no record
        std::wstring folder;
        bool interrupted;
    };
    const Case cases[] = {
        {"a record of the same path", gone, gone, installFolder(), true},
        {"no record", gone, L"", L"", false},
        {"a record of another path", gone, installFolder() + L"\\Other.exe", L"", false},
        {"a record of another client's executable that exists", gone, clientExecutable(), L"", false},
        {"a record beside an executable still there", clientExecutable(), clientExecutable(), installFolder(), false},
    };
    for (const Case& c : cases) {
        clientPath_.set(c.clientPath);
        if (c.record.empty())
            removalRecord_.remove();
        else
            removalRecord_.set(c.record);
        const ClientInstallInfo install;
        EXPECT_EQ(c.folder, install.installFolder) << c.what;
        EXPECT_EQ(c.interrupted, install.finishesInterruptedRemoval) << c.what;
        EXPECT_EQ(c.folder.empty() ? L"" : c.clientPath, install.clientPath) << c.what;
    }
}

TEST_F(ClientLookup, ABareNameOfAFileInTheCurrentFolderGivesDot)
{
    wchar_t previous[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryW(MAX_PATH + 1, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(installFolder().c_str()));
    clientPath_.set(L"Tavrel.exe");
    const ClientInstallInfo install;
    ::SetCurrentDirectoryW(previous);
    EXPECT_EQ(L".", install.installFolder);
}

// A 32-bit installer's values live in the 32-bit view; one written to the 64-bit view only is not
// the client's record for this 32-bit program.
TEST_F(ClientLookup, ReadsThe32BitViewOnly)
{
    BOOL wow64 = FALSE;
    ::IsWow64Process(::GetCurrentProcess(), &wow64);
    if (!wow64)
        GTEST_SKIP() << "a 32-bit system has one view only";
    MachineValue native(kClientKey, L"ClientPath", KEY_WOW64_64KEY);
    native.set(clientExecutable());
    EXPECT_EQ(L"", ClientInstallInfo().installFolder);

    clientPath_.set(clientExecutable());
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClientKey, 0, KEY_READ | KEY_WOW64_32KEY, &key));
    ::RegCloseKey(key);
    EXPECT_EQ(installFolder(), ClientInstallInfo().installFolder);
}

TEST_F(ClientLookup, LegacyFolderComesFromTheOlderGenerationsKey)
{
    ScratchFolder legacy;
    ASSERT_TRUE(writeFileBytes(legacy / L"KVCore.exe", "MZ"));
    clientPath_.set(clientExecutable());
    legacyPath_.set(legacy / L"KVCore.exe");
    const ClientInstallInfo install;
    EXPECT_EQ(installFolder(), install.installFolder);
    EXPECT_EQ(legacy.path(), install.legacyFolder);
}

TEST_F(ClientLookup, ALegacyFolderAloneIsNoClient)
{
    ScratchFolder legacy;
    ASSERT_TRUE(writeFileBytes(legacy / L"KVCore.exe", "MZ"));
    legacyPath_.set(legacy / L"KVCore.exe");
    const ClientInstallInfo install;
    EXPECT_EQ(L"", install.installFolder);
    EXPECT_EQ(legacy.path(), install.legacyFolder);
}

TEST_F(ClientLookup, PreferencesFileIsNamedBySharedServerIdUnderCommonApplicationData)
{
    PreferencesFolder prefs;
    const std::wstring id = uniqueId();
    const std::wstring file = prefs.write(id + L".ini", "[KVCore]\r\nLogId=fromPrefs\r\n");
    writeApplicationFile("[KVCore]\r\nSharedServerId=" + std::string(id.begin(), id.end()) +
                         "\r\nLogId=fromApp\r\nbase_install_dir=C:\\Base\r\n");
    clientPath_.set(clientExecutable());

    const ClientInstallInfo install;
    EXPECT_EQ(file, install.preferencesFile);
    EXPECT_NE(std::wstring::npos, file.find(L"\\Brannoc Studios\\KV Core\\prefs\\"));
    EXPECT_EQ(L"fromPrefs", install.readClientSetting(L"KVCore", L"LogId"));
    EXPECT_EQ(L"C:\\Base", install.readClientSetting(L"KVCore", L"base_install_dir"));
}

TEST_F(ClientLookup, NoPreferencesFileWithoutSharedServerIdOrWithoutTheFile)
{
    PreferencesFolder prefs;
    const std::wstring id = uniqueId();
    prefs.write(id + L".ini", "[KVCore]\r\nLogId=fromPrefs\r\n");
    clientPath_.set(clientExecutable());

    writeApplicationFile("[KVCore]\r\nLogId=fromApp\r\n");
    ClientInstallInfo withoutId;
    EXPECT_EQ(L"", withoutId.preferencesFile);
    EXPECT_EQ(L"fromApp", withoutId.readClientSetting(L"KVCore", L"LogId"));

    writeApplicationFile("[KVCore]\r\nSharedServerId=" + std::string(id.begin(), id.end()) + "-other\r\n");
    EXPECT_EQ(L"", ClientInstallInfo().preferencesFile);
}

// The preferences file is deleted with the client, so its name may not lead out of its folder.
TEST_F(ClientLookup, ASharedServerIdThatIsNotAPlainNameGivesNoPreferencesFile)
{
    PreferencesFolder prefs;
    const std::wstring id = uniqueId();
    prefs.write(L"..\\" + id + L".ini", "[KVCore]\r\nLogId=outside\r\n");
    clientPath_.set(clientExecutable());
    const std::string narrowId(id.begin(), id.end());
    for (const std::string& serverId : {"..\\" + narrowId, "../" + narrowId, "sub\\..\\..\\" + narrowId}) {
        writeApplicationFile("[KVCore]\r\nSharedServerId=" + serverId + "\r\n");
        const ClientInstallInfo install;
        EXPECT_EQ(L"", install.preferencesFile) << serverId;
        EXPECT_EQ(L"", install.readClientSetting(L"KVCore", L"LogId")) << serverId;
    }
}

// The real program, with its log in a scratch temporary folder. It runs in place (/Handoff) and
// removes nothing (/Simulate), so that it may find the scratch client.
struct UninstallerRun {
    RunResult result;
    std::string log;
};

UninstallerRun runUninstaller()
{
    ScratchFolder temp;
    const ProgramRun program(temp.path());
    UninstallerRun run;
    run.result = program.run({L"/Handoff", L"/Silent", L"/Simulate"}, 60000);
    run.log = program.log();
    return run;
}

TEST_F(ClientLookup, TheProgramRefusesWithExitCode1WhenClientPathNamesAMissingFile)
{
    clientPath_.set(installFolder() + L"\\Gone.exe");
    // Without a record, or with one of another path.
    for (const std::wstring& record : {std::wstring(), installFolder() + L"\\Other.exe"}) {
        if (record.empty())
            removalRecord_.remove();
        else
            removalRecord_.set(record);
        const UninstallerRun run = runUninstaller();
        ASSERT_TRUE(run.result.finished);
        EXPECT_EQ(1u, run.result.exitCode);
        EXPECT_NE(std::string::npos, run.log.find("Error\tUnable to locate client installation.\r\n")) << run.log;
        EXPECT_EQ(std::string::npos, run.log.find("Uninstalling client located at"));
    }
}

TEST_F(ClientLookup, TheProgramFinishesAnInterruptedRemovalOfTheRecordedPath)
{
    const std::wstring gone = installFolder() + L"\\Gone.exe";
    clientPath_.set(gone);
    removalRecord_.set(gone);
    recordRemovalFolder(installFolder());
    const UninstallerRun run = runUninstaller();
    ASSERT_TRUE(run.result.finished);
    EXPECT_EQ(0u, run.result.exitCode);
    const std::string warning =
        "Warning\tClient executable missing; finishing an interrupted removal of " + narrow(gone) + "\r\n";
    const std::size_t warned = run.log.find(warning);
    EXPECT_NE(std::string::npos, warned) << run.log;
    EXPECT_LT(warned, run.log.find("Event\tUninstalling client located at " + narrow(installFolder()) + "\r\n"));
}

struct InterruptedFolderCase {
    const char* what;
    enum { OwnPlace, NoPlace, AnotherFolder, FolderGone, ParentRepointed } place;
    bool finishes;
    bool removesFolder;  // the finishing run's steps include the install folder
};

// An interrupted removal is finished only in the folder where it began: between the runs the install
// folder's parent (a games folder the user can write) may be re-pointed by a link at another folder that
// holds a "Tavrel" folder of its own, which the finishing run would otherwise remove whole. A folder that
// is gone is no danger (its tree removal had ended). A record without a place (its writing failed) is
// finished in everything but the install folder, which nothing vouches for and which stays, named.
TEST_F(ClientLookup, AnInterruptedRemovalIsFinishedOnlyInTheFolderWhereItBegan)
{
    const InterruptedFolderCase cases[] = {
        {"the recorded place", InterruptedFolderCase::OwnPlace, true, true},
        {"no place recorded", InterruptedFolderCase::NoPlace, true, false},
        {"another folder's place", InterruptedFolderCase::AnotherFolder, false, false},
        {"the install folder gone", InterruptedFolderCase::FolderGone, true, true},
        {"the parent re-pointed by a link", InterruptedFolderCase::ParentRepointed, false, false},
    };
    const std::wstring games = scratch_ / L"Games", moved = scratch_ / L"Games-moved";
    const std::wstring other = scratch_ / L"Other";
    const std::wstring install = games + L"\\Tavrel", gone = install + L"\\Gone.exe";
    ASSERT_TRUE(::SHCreateDirectoryExW(nullptr, install.c_str(), nullptr) == ERROR_SUCCESS);
    ASSERT_TRUE(::SHCreateDirectoryExW(nullptr, (other + L"\\Tavrel").c_str(), nullptr) == ERROR_SUCCESS);
    ASSERT_TRUE(writeFileBytes(other + L"\\Tavrel\\precious.txt", "precious"));
    clientPath_.set(gone);
    removalRecord_.set(gone);
    for (const InterruptedFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        recordedFolderPath_.remove();
        recordRemovalFolder(c.place == InterruptedFolderCase::AnotherFolder ? other + L"\\Tavrel" : install);
        if (c.place == InterruptedFolderCase::NoPlace)
            recordedFolderPath_.remove();
        if (c.place == InterruptedFolderCase::FolderGone) {
            ASSERT_TRUE(::RemoveDirectoryW(install.c_str()));
        }
        if (c.place == InterruptedFolderCase::ParentRepointed) {
            ASSERT_TRUE(::MoveFileW(games.c_str(), moved.c_str()));
            ASSERT_TRUE(makeSymbolicLink(games, L"Other", true));
            ASSERT_EQ("precious", readFileBytes(install + L"\\precious.txt")) << "the old path leads to the other folder";
        }

        const UninstallerRun run = runUninstaller();
        ASSERT_TRUE(run.result.finished);
        EXPECT_EQ(c.finishes ? 0u : 1u, run.result.exitCode) << run.log;
        const std::string refusal =
            "Error\tNot finishing the interrupted removal: the install folder is no longer the one it began on: " +
            narrow(install) + "\r\n";
        EXPECT_EQ(!c.finishes, run.log.find(refusal) != std::string::npos) << run.log;
        EXPECT_EQ(c.removesFolder, run.log.find("Delete path: " + narrow(install) + "\r\n") != std::string::npos)
            << run.log;
        const std::string passedOver =
            "Warning\tLeft in place, no place was recorded for it when the removal began: " + narrow(install) + "\r\n";
        EXPECT_EQ(c.place == InterruptedFolderCase::NoPlace, run.log.find(passedOver) != std::string::npos) << run.log;
        EXPECT_EQ("precious", readFileBytes(other + L"\\Tavrel\\precious.txt"));

        if (c.place == InterruptedFolderCase::FolderGone) {
            ASSERT_TRUE(::CreateDirectoryW(install.c_str(), nullptr));
        }
        if (c.place == InterruptedFolderCase::ParentRepointed) {
            ASSERT_TRUE(removeFolderLink(games));
            ASSERT_TRUE(::MoveFileW(moved.c_str(), games.c_str()));
        }
    }
}

// A record of a removal whose "ClientPath" is gone (the run was ended inside the registry step) can
// help no later run: the next run erases it, and the client's key with it when nothing else is there.
TEST_F(ClientLookup, ARecordLeftWithoutItsClientPathIsErasedByTheNextRun)
{
    removalRecord_.set(clientExecutable());
    recordRemovalFolder(installFolder());
    const UninstallerRun run = runUninstaller();
    ASSERT_TRUE(run.result.finished);
    EXPECT_EQ(1u, run.result.exitCode);
    EXPECT_NE(std::string::npos,
              run.log.find("Warning\tErased the record of an interrupted removal whose client entry is gone.\r\n"))
        << run.log;
    for (const wchar_t* name : {kRemovalRecordValue, kRemovalFolderPathValue, kRemovalFolderVolumeValue,
                                kRemovalFolderIdValue}) {
        DWORD size = 0;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, ::RegGetValueW(HKEY_LOCAL_MACHINE, kClientKey, name, RRF_RT_ANY, nullptr,
                                                       nullptr, &size))
            << narrow(name);
    }
}

TEST_F(ClientLookup, TheProgramRefusesWithExitCode1WithoutAnyClientRecord)
{
    const UninstallerRun run = runUninstaller();
    ASSERT_TRUE(run.result.finished);
    EXPECT_EQ(1u, run.result.exitCode);
    EXPECT_NE(std::string::npos, run.log.find("Error\tUnable to locate client installation.\r\n")) << run.log;
}

TEST_F(ClientLookup, TheProgramLogsTheInstallFolderItFound)
{
    clientPath_.set(clientExecutable());
    const UninstallerRun run = runUninstaller();
    ASSERT_TRUE(run.result.finished);
    EXPECT_EQ(0u, run.result.exitCode);
    const std::wstring folder = installFolder();
    EXPECT_NE(std::string::npos,
              run.log.find("Event\tUninstalling client located at " + std::string(folder.begin(), folder.end()) + "\r\n"))
        << run.log;
    EXPECT_EQ(std::string::npos, run.log.find("Unable to locate client installation."));
}

}  // namespace

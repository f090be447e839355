#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Used only with KEY_WOW64_32KEY, so the key is read and written in the 32-bit registry view.
constexpr const wchar_t* kRegistration = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KV Download Manager UI";

// The download manager's uninstall registration, as its 32-bit installer writes it; removed again
// when the object ends. Without a value, the key alone is made.
class UninstallRegistration {
public:
    // Any leftover key is deleted first, so an earlier case's value cannot be seen. If creating
    // the key fails, nothing is written and the run sees no registration.
    explicit UninstallRegistration(const std::wstring* value)
    {
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRegistration, KEY_WOW64_32KEY, 0);
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegistration, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        // The byte count includes the terminating null: a 5-character path gives (5+1)*2 = 12
        // bytes.
        if (value)
            ::RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                             static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    // Deletes in the same 32-bit view, so each loop case in the last test starts without a key.
    ~UninstallRegistration() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRegistration, KEY_WOW64_32KEY, 0); }
};


class RegisteredUninstaller : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder must exist before the copy into it, and its name holds a space.
        ASSERT_TRUE(::CreateDirectoryW((scratch_ / L"KVDM UI").c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(install().c_str(), nullptr));
        ASSERT_TRUE(::CopyFileW((binFolder() + L"\\ArgumentRecorder.exe").c_str(), uninstaller().c_str(), FALSE));
        ASSERT_TRUE(writeFileBytes(uninstaller() + L".standin", "record"));
    }
    std::wstring uninstaller() const { return scratch_ / L"KVDM UI\\Uninstall.exe"; }
    std::wstring install() const { return scratch_ / L"Client"; }

    // The progress items of the download manager's step, from companion_harness's trace.
    std::vector<std::string> runSteps()
    {
        const ProgramRun harness(temp_.path(), binFolder() + L"\\companion_harness.exe");
        // The arguments are the trace file and the install folder, with a 60000 ms limit.
        const RunResult result = harness.run({temp_ / L"trace.txt", install()}, 60000);
        EXPECT_TRUE(result.finished);
        // The log is copied out so the tests can search it after the harness object is gone.
        log_ = harness.log();
        std::vector<std::string> items;
        // Client program items (Tavrel.exe) are dropped, and substr(9) strips the 9-character
        // "progress " prefix.
        for (const std::string& line : splitLines(readFileBytes(temp_ / L"trace.txt")))
            if (line.rfind("progress ", 0) == 0 && line.find("Tavrel.exe") == std::string::npos)
                items.push_back(line.substr(9));
        return items;
    }

    ScratchFolder scratch_;
    ScratchFolder temp_;
    std::string log_;
};

TEST_F(RegisteredUninstaller, AnUninstallStringNamingAFileIsRunWithQuiet)
{
    const std::wstring value = uninstaller();  // a path with a space, unquoted
    UninstallRegistration registration(&value);
    const std::vector<std::string> items = runSteps();
    const std::vector<std::string> expected = {"Execute: |" + narrow(uninstaller()) + " /quiet|100"};
    EXPECT_EQ(expected, items);
    const std::vector<std::wstring> arguments = {uninstaller(), L"/quiet"};
    // The record's first entry is the program path itself.
    EXPECT_EQ(arguments, argvOfRecord(readArgumentRecord(uninstaller() + L".record")));
    EXPECT_NE(std::string::npos, log_.find("Event\tLaunching \"" + narrow(uninstaller()) + "\" /quiet\r\n")) << log_;
}

TEST_F(RegisteredUninstaller, OneInAFolderOpenToEveryoneRunsWithoutAdministratorRights)
{
    ASSERT_TRUE(writeFileBytes(uninstaller() + L".standin", "rights"));
    ASSERT_TRUE(openFolderToEveryone(scratch_ / L"KVDM UI"));
    const std::wstring value = uninstaller();
    UninstallRegistration registration(&value);
    EXPECT_EQ(std::vector<std::string>{"Execute: |" + narrow(uninstaller()) + " /quiet|100"}, runSteps());
    // The account's own unelevated twin: not elevated, of the limited elevation type. (Windows makes the
    // twin's Administrators group deny-only; Wine's twin reports it enabled, so "rights" is not read.)
    EXPECT_EQ("not elevated 3 " + narrow(ownUserSid()), readFileBytes(uninstaller() + L".token"));
    EXPECT_NE(std::string::npos, log_.find("Warning\tStarted without administrator rights, its folder can be changed "
                                           "by other users: " +
                                           narrow(uninstaller()) + "\r\n"))
        << log_;
}

TEST_F(RegisteredUninstaller, AnUninstallStringThatIsNotAnExistingFileIsNotRun)
{
    struct Case {
        const char* what;
        std::wstring value;
        bool hasValue;
    };
    const Case cases[] = {
        {"quoted path", L"\"" + uninstaller() + L"\"", true},
        {"path with an argument", uninstaller() + L" /x", true},
        {"missing file", scratch_ / L"KVDM UI\\Gone.exe", true},
        {"empty value", L"", true},
        {"no value", L"", false},
    };
    for (const Case& c : cases) {
        // A null pointer creates the key with no UninstallString value.
        UninstallRegistration registration(c.hasValue ? &c.value : nullptr);
        EXPECT_TRUE(runSteps().empty()) << c.what;
        EXPECT_FALSE(fileExists(uninstaller() + L".record")) << c.what;
    }
    // Every registration was removed by its destructor, so this run has no key at all.
    EXPECT_TRUE(runSteps().empty()) << "no registration at all";
}

}  // namespace

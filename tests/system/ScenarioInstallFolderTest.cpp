// The real program where the install folder's place is what a user can change: the install folder
// itself a link when the run begins, and a folder above it re-pointed while the run is held up. Every step
// that acts in the install folder keeps to the place pinned when the run began, or, without one, is
// passed over. Each test makes its folders and links in its own sandbox, so a failing pin could only
// touch what the test made.
#include "FileScenario.h"
#include "SampleClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testing_support;

namespace {

// The client's programs in the install folder, replaced by stand-ins that leave a record when started.
constexpr const wchar_t* kStartedPrograms[] = {L"\\Tavrel.exe", L"\\RUDO6DudEvevadavuvOvozovaze.exe"};

// An install folder that is a link when the run begins has no place to pin: no library, tree or
// companion step acts there, the run says so, and the link's target keeps every file.
TEST_F(Scenario, AnInstallFolderThatIsALinkAtThePinIsPassedOverByEveryStepInIt)
{
    const std::wstring target = sandbox_ / L"Somewhere Else\\Tavrel";
    const std::wstring install = sandbox_ / L"Games\\Tavrel";
    const std::wstring files[] = {target + L"\\KVCore.dll", target + L"\\KVDM.exe", target + L"\\data\\world.pak",
                                  target + L"\\KVCore_App.ini"};
    for (const std::wstring& file : files)
        ASSERT_TRUE(writeFile(file));
    for (const wchar_t* program : kStartedPrograms) {
        ASSERT_TRUE(::CopyFileW((binFolder() + L"\\ArgumentRecorder.exe").c_str(), (target + program).c_str(), FALSE));
        ASSERT_TRUE(writeFileBytes(target + program + L".standin", "record"));
    }
    ASSERT_TRUE(makeFolders(sandbox_ / L"Games"));
    const MadeLink link(install, relativeTarget(sandbox_ / L"Games", target));
    ASSERT_TRUE(link.made());
    const ClientRegistration registration(install + L"\\Tavrel.exe");

    const RunResult result = run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(logged("Warning\tPassing over an install folder whose place cannot be read: " + narrow(install)))
        << logText();
    for (const std::wstring& file : files)
        EXPECT_EQ("client file", readFileBytes(file)) << narrow(file);
    for (const wchar_t* program : kStartedPrograms) {
        EXPECT_TRUE(fileExists(target + program)) << narrow(target + program);
        EXPECT_FALSE(fileExists(target + program + L".record")) << narrow(target + program) << " was started";
    }
    for (const std::string& line : lines_) {
        EXPECT_EQ(std::string::npos, line.find("Delete file: " + narrow(install))) << line;
        EXPECT_EQ(std::string::npos, line.find("Delete path: " + narrow(install))) << line;
    }
}

// The games folder above the install folder is a link the user can re-point. While the run is held up on
// a client library another program holds, the user points it at a decoy holding a "Tavrel" of its own:
// the remaining libraries and the install folder's tree keep to the folder pinned when the run began, and
// the decoy keeps every file.
TEST_F(Scenario, AGamesFolderRepointedWhileTheRunIsHeldUpLeavesTheDecoyWhole)
{
    const std::wstring decoy = sandbox_ / L"Decoy";
    const std::wstring decoyFiles[] = {decoy + L"\\Tavrel\\Tavrel.exe", decoy + L"\\Tavrel\\KVCore.dll",
                                       decoy + L"\\Tavrel\\QtCore4.dll", decoy + L"\\Tavrel\\saves\\precious.sav"};
    for (const std::wstring& file : decoyFiles)
        ASSERT_TRUE(writeFile(file));
    ASSERT_TRUE(makeFolders(sandbox_ / L"Games Real"));
    auto games = std::make_unique<MadeLink>(sandbox_ / L"Games", L"Games Real");
    ASSERT_TRUE(games->made());
    client_.install();  // through the link, into "Games Real"
    ASSERT_TRUE(fileExists(sandbox_ / L"Games Real\\Tavrel\\KVCore.dll"));

    DWORD exitCode = ~0u;
    runHeldUpOnTheFirstLibrary(
        [&] {
            games.reset();
            games = std::make_unique<MadeLink>(sandbox_ / L"Games", L"Decoy");
            ASSERT_TRUE(games->made());
            ASSERT_EQ("client file", readFileBytes(client_.installFolder() + L"\\saves\\precious.sav"))
                << "the install folder's path now leads to the decoy";
        },
        exitCode);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(0u, exitCode);
    for (const std::wstring& file : decoyFiles)
        EXPECT_EQ("client file", readFileBytes(file)) << narrow(file);
    for (const std::string& line : lines_)
        EXPECT_EQ(std::string::npos, line.find("precious")) << line;
    games.reset();
}

}  // namespace

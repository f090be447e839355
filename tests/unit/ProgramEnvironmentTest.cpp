#include "frame/ProgramEnvironment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

using namespace testing_support;

namespace {

// Sets TMP (which the system's temporary path comes from) for the life of the object.
class TemporaryPathOverride {
public:
    explicit TemporaryPathOverride(const std::wstring& path)
    {
        wchar_t old[4096] = {};
        hadOld_ = ::GetEnvironmentVariableW(L"TMP", old, 4096) > 0;
        old_ = old;
        ::SetEnvironmentVariableW(L"TMP", path.c_str());
    }
    ~TemporaryPathOverride() { ::SetEnvironmentVariableW(L"TMP", hadOld_ ? old_.c_str() : nullptr); }

private:
    bool hadOld_ = false;
    std::wstring old_;
};

TEST(ProgramTempFolder, IsMadeUnderTheTemporaryPathAndFoundAgain)
{
    ScratchFolder scratch;
    TemporaryPathOverride tmp(scratch.path());
    std::wstring path;
    ASSERT_TRUE(getProgramTempFolder(path));
    EXPECT_EQ(scratch.path() + L"\\Tavrel\\", path);
    EXPECT_TRUE(fileExists(path));
    std::wstring again;
    EXPECT_TRUE(getProgramTempFolder(again)) << "an existing folder is fine";
    EXPECT_EQ(path, again);
}

TEST(ProgramTempFolder, MakesMissingParents)
{
    ScratchFolder scratch;
    TemporaryPathOverride tmp(scratch / L"one\\two");
    std::wstring path;
    ASSERT_TRUE(getProgramTempFolder(path));
    EXPECT_TRUE(fileExists(scratch / L"one\\two\\Tavrel"));
}

TEST(ProgramTempFolder, FailsWithAnEmptyPathWhenTheTemporaryPathIsTooLong)
{
    ScratchFolder scratch;
    const std::wstring longPath = scratch.path() + L"\\" + std::wstring(261 - scratch.path().size(), L'x');
    TemporaryPathOverride tmp(longPath);
    std::wstring path = L"stale";
    EXPECT_FALSE(getProgramTempFolder(path));
    EXPECT_TRUE(path.empty());
}

TEST(ProgramTempFolder, FailsWhenTheFolderCannotBeMade)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch / L"Tavrel", "a file in the folder's place"));
    TemporaryPathOverride tmp(scratch.path());
    std::wstring path = L"stale";
    EXPECT_FALSE(getProgramTempFolder(path));
    EXPECT_TRUE(path.empty());
}

// A library planted beside the program under the Restart Manager's name must not be loaded.
class PlantedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe_ = scratch_ / L"library_probe.exe";
        ASSERT_TRUE(::CopyFileW((binFolder() + L"\\library_probe.exe").c_str(), probe_.c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW((binFolder() + L"\\planted_library.dll").c_str(),
                                (scratch_ / L"rstrtmgr.dll").c_str(), FALSE));
    }
    std::wstring marker() const { return scratch_ / L"planted-library-ran.txt"; }

    ScratchFolder scratch_;
    std::wstring probe_;
};

TEST_F(PlantedLibrary, IsNotLoadedOnceTheSearchIsRestricted)
{
    const RunResult run = runProgram(probe_, {L"restricted"});
    ASSERT_TRUE(run.finished);
    EXPECT_NE(2u, run.exitCode) << "the library came from the program's own folder";
    EXPECT_FALSE(fileExists(marker()));
}

TEST_F(PlantedLibrary, WouldBeLoadedWithoutTheRestriction)
{
    // Shows that the planted library is a real threat here, so the test above can fail.
    const RunResult run = runProgram(probe_, {L"unrestricted"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(2u, run.exitCode);
    EXPECT_TRUE(fileExists(marker()));
}

// The names of the libraries an executable imports at load time, upper-cased.
std::set<std::string> importedLibraries(const std::string& image)
{
    std::set<std::string> names;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    auto toOffset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if (rva >= sections[i].VirtualAddress && rva < sections[i].VirtualAddress + sections[i].Misc.VirtualSize)
                return rva - sections[i].VirtualAddress + sections[i].PointerToRawData;
        return 0;
    };
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + toOffset(directory.VirtualAddress));
         entry->Name != 0; ++entry) {
        std::string name(image.data() + toOffset(entry->Name));
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.insert(name);
    }
    return names;
}

TEST(ProgramImports, AreWindowsOwnLibrariesOnly)
{
    const std::string image = readFileBytes(programPath());
    ASSERT_GT(image.size(), 4096u);
    const std::set<std::string> imports = importedLibraries(image);
    ASSERT_TRUE(imports.count("KERNEL32.DLL"));
    const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL",   "GDI32.DLL",    "ADVAPI32.DLL",
                                           "SHELL32.DLL",  "SHLWAPI.DLL",  "OLE32.DLL",    "OLEAUT32.DLL",
                                           "COMCTL32.DLL", "MSVCRT.DLL"};
    for (const std::string& name : imports)
        EXPECT_TRUE(allowed.count(name)) << name << " is not one of Windows' own libraries";
    EXPECT_FALSE(imports.count("RSTRTMGR.DLL")) << "the Restart Manager is bound at run time";
}

}  // namespace

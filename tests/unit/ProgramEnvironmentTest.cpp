#include "frame/ProgramEnvironment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <cwchar>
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

bool holdsAnyEntry(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool any = false;
    do
        any = any || (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0);
    while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return any;
}

enum class Planted { Nothing, AdminOnlyFolder, FolderOpenToEveryone, LinkToAFolder };

struct LogFolderCase {
    const char* what;
    Planted planted;
    bool fresh;  // otherwise "Tavrel" is used
};

// Where the log of a run whose temporary folder others may create folders in (LocalSystem's) goes, for
// each thing found at "Tavrel" there. What another user made, or a link, receives nothing: the log goes
// into a folder made fresh with the run's own access list, as does a "Tavrel" the call makes itself.
// (Wine, on this file system, reads a folder's access list back from its Unix mode, whatever the call
// that made it gave: the list itself cannot be checked here.)
TEST(LogFolderBelowASharedTemporaryFolder, IsTavrelOnlyWhenMadeHereOrAdminOnly)
{
    const LogFolderCase cases[] = {
        {"nothing", Planted::Nothing, false},
        {"a folder only administrators change", Planted::AdminOnlyFolder, false},
        {"a folder open to everyone", Planted::FolderOpenToEveryone, true},
        {"a link to another folder", Planted::LinkToAFolder, true},
    };
    for (const LogFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const std::wstring root = scratch.path() + L"\\";
        const std::wstring named = root + L"Tavrel";
        const std::wstring elsewhere = root + L"elsewhere";
        ASSERT_TRUE(::CreateDirectoryW(elsewhere.c_str(), nullptr));
        if (c.planted == Planted::AdminOnlyFolder || c.planted == Planted::FolderOpenToEveryone) {
            ASSERT_TRUE(::CreateDirectoryW(named.c_str(), nullptr));
        }
        if (c.planted == Planted::FolderOpenToEveryone) {
            ASSERT_TRUE(openFolderToEveryone(named));
        }
        if (c.planted == Planted::LinkToAFolder) {
            ASSERT_TRUE(makeSymbolicLink(named, L"elsewhere", true));
        }

        bool fresh = !c.fresh;
        const std::wstring folder = logFolderBelow(root, fresh);
        EXPECT_EQ(c.fresh, fresh);
        if (c.fresh) {
            EXPECT_EQ(0u, folder.find(root + L"Tavrel-")) << narrow(folder);
            EXPECT_EQ(root.size() + 7 + 16 + 1, folder.size()) << narrow(folder);
        } else {
            EXPECT_EQ(named + L"\\", folder);
        }
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(writeFileBytes(folder + L"TavrelUninstall_Log.txt", "the log"));
        if (c.fresh) {
            EXPECT_FALSE(holdsAnyEntry(named)) << "the planted folder gets no file";
            EXPECT_FALSE(holdsAnyEntry(elsewhere)) << "nor what a link leads to";
        }
        if (c.planted == Planted::LinkToAFolder) {
            EXPECT_TRUE(removeFolderLink(named));
        }
    }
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

struct LibrarySearchCase {
    const wchar_t* search;
    const wchar_t* loader;
    bool plantedLoaded;  // otherwise the system's library is
};

// The program's binding loads the system's library even where the search could not be restricted
// (Windows 7 without its loader update: only the current folder is taken out of the search). A load
// by bare name would take the planted one there, and wherever the search is left as it is: that the
// planted library is a real threat here shows that the other rows can fail.
TEST_F(PlantedLibrary, IsNeverLoadedByTheProgramsBinding)
{
    const LibrarySearchCase cases[] = {
        {L"restricted", L"program", false}, {L"fallback", L"program", false}, {L"none", L"program", false},
        {L"restricted", L"bare", false},    {L"fallback", L"bare", true},     {L"none", L"bare", true},
    };
    for (const LibrarySearchCase& c : cases) {
        SCOPED_TRACE(narrow(c.search) + " search, " + narrow(c.loader) + " load");
        ::DeleteFileW(marker().c_str());
        const RunResult run = runProgram(probe_, {c.search, c.loader});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(c.plantedLoaded ? 2u : 0u, run.exitCode) << "2: from the program's own folder, 3: not loaded";
        EXPECT_EQ(c.plantedLoaded, fileExists(marker()));
    }
}

// A 32-bit executable's bytes, read by relative virtual address.
class ImageReader {
public:
    explicit ImageReader(const std::string& image) : image_(image)
    {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image_.data());
        nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image_.data() + dos->e_lfanew);
    }
    const IMAGE_DATA_DIRECTORY& directory(int index) const { return nt_->OptionalHeader.DataDirectory[index]; }
    const char* at(DWORD rva) const { return image_.data() + toOffset(rva); }

private:
    std::size_t toOffset(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt_);
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i)
            if (rva >= sections[i].VirtualAddress && rva < sections[i].VirtualAddress + sections[i].Misc.VirtualSize)
                return rva - sections[i].VirtualAddress + sections[i].PointerToRawData;
        return 0;
    }

    const std::string& image_;
    const IMAGE_NT_HEADERS32* nt_;
};

// The names of the libraries an executable imports at load time, upper-cased.
std::set<std::string> importedLibraries(const std::string& image)
{
    std::set<std::string> names;
    const ImageReader reader(image);
    const IMAGE_DATA_DIRECTORY& directory = reader.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(reader.at(directory.VirtualAddress));
         entry->Name != 0; ++entry) {
        std::string name(reader.at(entry->Name));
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

// The libraries the program imports, and those they pull in, come from the system folder only (the
// dependent-load flags of the image's load configuration): the loader resolves them before the entry
// can restrict the search, and the temporary copy runs from a folder the user can write.
TEST(ProgramImports, AreLookedUpInTheSystemFolderOnly)
{
    const std::string image = readFileBytes(programPath());
    ASSERT_GT(image.size(), 4096u);
    const ImageReader reader(image);
    const IMAGE_DATA_DIRECTORY& directory = reader.directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    ASSERT_NE(0u, directory.VirtualAddress) << "the image has no load configuration";
    ASSERT_GE(directory.Size, 64u);
    const char* record = reader.at(directory.VirtualAddress);
    DWORD size = 0;
    WORD dependentLoadFlags = 0;
    std::memcpy(&size, record, sizeof size);
    std::memcpy(&dependentLoadFlags, record + 0x36, sizeof dependentLoadFlags);  // after CSDVersion
    EXPECT_GE(size, 0x38u) << "the record reaches its dependent-load flags";
    EXPECT_EQ(static_cast<WORD>(LOAD_LIBRARY_SEARCH_SYSTEM32), dependentLoadFlags);
}

}  // namespace

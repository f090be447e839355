/*
 * Tests the admin-only judgement of security descriptors and the walk that holds a program or
 * folder open once it passes. The judging tests turn SDDL text into descriptors with
 * ConvertStringSecurityDescriptorToSecurityDescriptorW. Each descriptor goes to
 * descriptorLetsOnlyTrustedHold with a rights mask and is then freed with LocalFree. Every row is
 * traced by name, so a failure points at one row. The level test takes its mask from
 * rightsJudgedAt, so it checks what each depth of a path is weighed by. The walk tests call
 * AdminOnlyPath::holdAdminOnly on real scratch folders, then check from outside that held objects
 * resist writing and renaming and that loosened folders, links and malformed paths are refused.
 */
#include "removal/AdminOnlyPath.h"

#include "TestSupport.h"

#include <sddl.h>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The rights judged on a folder on the way below the root, a program's own folder and a program's file.
constexpr ACCESS_MASK kFolderBelowRoot = kFolderOnTheWayRights | kNameRights;
// A program's own folder is judged for everything a folder below the root is, plus the
// program-folder rights; a program's file gets the name rights and its own file rights but none of
// the folder-on-the-way rights.
constexpr ACCESS_MASK kProgramFolder = kFolderBelowRoot | kProgramFolderRights;
constexpr ACCESS_MASK kProgramFile = kNameRights | kProgramFileRights;

// Used only as an owner, spliced into SDDL text; the root and Program Files rows expect a folder
// it owns to pass or fail on its access list alone.
const std::wstring kInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// A user SID the rows treat as untrusted: whenever it owns the object or holds a right being
// judged, the row fails.
const std::wstring kSomeUser = L"S-1-5-21-1-2-3-1001";

// One row: the descriptor as SDDL, the mask it is judged against, and whether it should count as
// admin-only for that mask.
struct DescriptorCase {
    const char* name;
    std::wstring sddl;
    ACCESS_MASK rights;
    bool adminOnly;
};

// Descriptors as Windows makes them, and as users and installers change them. Wine makes every
// descriptor it reports from a Unix mode, so these are built in memory.
std::vector<DescriptorCase> descriptorCases()
{
    // Authenticated Users hold one grant on the root itself and one inherit-only grant; the two
    // root rows show the direct grant passes for a folder on the way but fails once the root is
    // judged as a program's folder.
    const std::wstring root = L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)"
                              L"(A;;LC;;;AU)";
    // Every CREATOR OWNER entry here is inherit-only; the row with this list passes with the SID
    // above as owner and fails with a user as owner.
    const std::wstring programFiles =
        L"D:PAI(A;;FA;;;" + kInstaller + L")(A;CIIO;GA;;;" + kInstaller +
        L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
        L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;S-1-15-2-1)(A;OICIIO;GXGR;;;S-1-15-2-1)";
    // A folder an administrator made below the root: the root's inherit-only Modify for Authenticated
    // Users applies to it.
    const std::wstring games = L"D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"
                               L"(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)";
    // Administrators and SYSTEM with full control, the base that most hand-made rows add one entry
    // to.
    const std::wstring adminsAndSystem = L"(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    // Opens an entry giving the Modify mask the row names; the row appends the SID and the closing
    // parenthesis.
    const std::wstring modifyFor = L"(A;OICI;0x1301bf;;;";
    // Among other things, the rows show that the owner is judged as well as the list, that
    // inherit-only and CREATOR OWNER entries are not held against the object, and that OWNER
    // RIGHTS count only when the owner is trusted. A descriptor with no list or no owner fails
    // while an empty list passes. A generic right fails only where it maps onto a judged right.
    return {
        {"RootOfCOnTheWay", L"O:" + kInstaller + root, kFolderOnTheWayRights, true},
        {"RootOfCAsAProgramsFolder", L"O:" + kInstaller + root, kFolderOnTheWayRights | kProgramFolderRights, false},
        {"ProgramFilesAsAProgramsFolder", L"O:" + kInstaller + programFiles, kProgramFolder, true},
        {"GamesFolderMadeBelowTheRoot", L"O:BA" + games, kFolderBelowRoot, false},
        {"OwnedByAUser", L"O:" + kSomeUser + programFiles, kFolderBelowRoot, false},
        {"OwnedByThisRunsAccount", L"O:" + ownUserSid() + L"D:" + adminsAndSystem, kProgramFolder, true},
        {"NamedUserGrantedModify", L"O:BAD:" + adminsAndSystem + modifyFor + kSomeUser + L")", kFolderBelowRoot, false},
        {"DomainUsersGrantedModify", L"O:BAD:" + adminsAndSystem + modifyFor + L"S-1-5-21-1-2-3-513)", kFolderBelowRoot,
         false},
        {"LocalGrantedModify", L"O:BAD:" + adminsAndSystem + modifyFor + L"S-1-2-0)", kFolderBelowRoot, false},
        {"LocalAccountGrantedModify", L"O:BAD:" + adminsAndSystem + modifyFor + L"S-1-5-113)", kFolderBelowRoot, false},
        {"ThisOrganizationGrantedModify", L"O:BAD:" + adminsAndSystem + modifyFor + L"S-1-5-15)", kFolderBelowRoot,
         false},
        {"InheritOnlyCreatorOwner", L"O:BAD:" + adminsAndSystem + L"(A;OICIIO;GA;;;CO)", kProgramFolder, true},
        {"CreatorOwnerOnTheObjectItself", L"O:BAD:" + adminsAndSystem + L"(A;;FA;;;CO)", kProgramFolder, true},
        {"InheritOnlyModifyForUsers", L"O:BAD:" + adminsAndSystem + L"(A;OICIIO;SDGXGWGR;;;BU)", kProgramFolder, true},
        {"OwnerRightsOfATrustedOwner", L"O:BAD:(A;;FA;;;SY)(A;;FA;;;OW)", kProgramFolder, true},
        {"OwnerRightsLeaveAUserOwnerUntrusted", L"O:" + kSomeUser + L"D:(A;;FA;;;SY)(A;;0x1200a9;;;OW)", kProgramFolder,
         false},
        {"NoAccessList", L"O:BA", kNameRights, false},
        {"EmptyAccessList", L"O:BAD:", kProgramFolder, true},
        {"NoOwner", L"D:" + adminsAndSystem, kNameRights, false},
        {"GenericWriteToUsersOnAProgramsFile", L"O:BAD:(A;;FA;;;SY)(A;;GW;;;BU)", kProgramFile, false},
        {"GenericWriteToUsersOnAFolderOnTheWay", L"O:BAD:(A;;FA;;;SY)(A;;GW;;;BU)", kFolderBelowRoot, true},
        {"GenericAllToUsers", L"O:BAD:(A;;FA;;;SY)(A;;GA;;;BU)", kFolderBelowRoot, false},
        {"AppendDataToUsersOnAProgramsFile", L"O:BAD:(A;;FA;;;SY)(A;;0x4;;;BU)", kProgramFile, false},
        {"UsersMayAddFilesToAFolderOnTheWay", L"O:BAD:(A;;FA;;;SY)(A;;0x6;;;BU)", kFolderBelowRoot, true},
        {"UsersMayAddFilesToAProgramsFolder", L"O:BAD:(A;;FA;;;SY)(A;;0x6;;;BU)", kProgramFolder, false},
        {"EveryoneMayDeleteChildren", L"O:BAD:(A;;FA;;;SY)(A;;0x40;;;WD)", kFolderOnTheWayRights, false},
        {"EveryoneMayTakeOwnership", L"O:BAD:(A;;FA;;;SY)(A;;WO;;;WD)", kNameRights, false},
    };
}

TEST(AdminOnlyJudge, DescriptorsPassOnlyWhenNoUntrustedSidHoldsARightJudged)
{
    for (const DescriptorCase& c : descriptorCases()) {
        SCOPED_TRACE(c.name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // ASSERT leaves the whole test on the first row that does not parse, printing its SDDL and
        // the error code.
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                           nullptr))
            << narrow(c.sddl) << " " << ::GetLastError();
        // The descriptor is freed after the check, so every parsed row is released before the next
        // is built.
        EXPECT_EQ(c.adminOnly, descriptorLetsOnlyTrustedHold(descriptor, c.rights)) << narrow(c.sddl);
        ::LocalFree(descriptor);
    }
}

// One row: how deep the judged object is, what kind of object is being held, a single right given
// to an untrusted user, and whether that level still passes.
struct LevelCase {
    const char* level;
    std::size_t at;      // 0 the root; 3 the object of a path with three names below the root
    AdminOnlyObject kind;
    const wchar_t* right;  // one right granted to another user, as SDDL
    bool passes;
};

// Which rights another user may hold at each level of "C:\Games\Tavrel\Tavrel.exe" (and of a folder
// at the same depth), each judged as the walk judges that level, on one descriptor per row.
TEST(AdminOnlyJudge, EachLevelOfAPathWeighsItsOwnRights)
{
    // At the root only deleting children counts. A folder on the way also counts deleting itself
    // or changing its list, but not adding entries. The program's folder adds adding entries and
    // taking ownership, and the program's file counts writing, appending and deleting. When a
    // Folder or File is held, adding entries or writing to it is allowed, but deleting is not.
    const LevelCase cases[] = {
        {"root, add a folder", 0, AdminOnlyObject::Program, L"0x4", true},
        {"root, delete children", 0, AdminOnlyObject::Program, L"0x40", false},
        {"root, delete itself", 0, AdminOnlyObject::Program, L"SD", true},
        {"folder on the way, add a file", 1, AdminOnlyObject::Program, L"0x2", true},
        {"folder on the way, add a folder", 1, AdminOnlyObject::Program, L"0x4", true},
        {"folder on the way, delete itself", 1, AdminOnlyObject::Program, L"SD", false},
        {"folder on the way, delete children", 1, AdminOnlyObject::Program, L"0x40", false},
        {"folder on the way, change its list", 1, AdminOnlyObject::Program, L"WD", false},
        {"program's folder, add a file", 2, AdminOnlyObject::Program, L"0x2", false},
        {"program's folder, add a folder", 2, AdminOnlyObject::Program, L"0x4", false},
        {"program's folder, delete children", 2, AdminOnlyObject::Program, L"0x40", false},
        {"program's folder, take ownership", 2, AdminOnlyObject::Program, L"WO", false},
        {"program's folder, read", 2, AdminOnlyObject::Program, L"FR", true},
        {"program's file, write", 3, AdminOnlyObject::Program, L"0x2", false},
        {"program's file, append", 3, AdminOnlyObject::Program, L"0x4", false},
        {"program's file, delete", 3, AdminOnlyObject::Program, L"SD", false},
        {"program's file, read and run", 3, AdminOnlyObject::Program, L"FRFX", true},
        {"folder's parent, add a file", 2, AdminOnlyObject::Folder, L"0x2", true},
        {"folder itself, add a file", 3, AdminOnlyObject::Folder, L"0x2", true},
        {"folder itself, delete children", 3, AdminOnlyObject::Folder, L"0x40", false},
        {"file itself, write", 3, AdminOnlyObject::File, L"0x2", true},
        {"file itself, delete", 3, AdminOnlyObject::File, L"SD", false},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.level);
        // Administrators and SYSTEM hold everything, so the single entry for the untrusted user is
        // the only one that can fail the row.
        const std::wstring sddl = L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;" + std::wstring(c.right) + L";;;" + kSomeUser + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                           nullptr))
            << narrow(sddl);
        // rightsJudgedAt takes the level, the depth of the path's object below the root (3 here)
        // and the kind held, and gives the mask that level is weighed by.
        EXPECT_EQ(c.passes, descriptorLetsOnlyTrustedHold(descriptor, rightsJudgedAt(c.at, 3, c.kind)));
        ::LocalFree(descriptor);
    }
}

// A present but null access list lets everyone do everything.
TEST(AdminOnlyJudge, ANullAccessListIsNeverAdminOnly)
{
    // Built by hand in absolute form and owned by Administrators, so the owner alone cannot fail
    // it.
    SECURITY_DESCRIPTOR descriptor;
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof administrators;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    ASSERT_TRUE(::SetSecurityDescriptorOwner(&descriptor, administrators, FALSE));
    // sizeof ACL is just the header, so this list has room for no entries at all.
    ACL empty;
    ASSERT_TRUE(::InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE));
    EXPECT_TRUE(descriptorLetsOnlyTrustedHold(&descriptor, kNameRights)) << "an empty list lets no one in";
    // Same descriptor, now with the list marked present but given no list.
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_FALSE(descriptorLetsOnlyTrustedHold(&descriptor, kNameRights));
}

// What this platform reports for a folder only its own account writes, read through a handle: with
// READ_CONTROL it passes; without it the descriptor cannot be read, which is never admin-only.
TEST(AdminOnlyJudge, AHandleWithoutReadControlIsNeverAdminOnly)
{
    // A folder made by this run, so only its own account writes it.
    ScratchFolder scratch;
    for (const bool readControl : {true, false}) {
        SCOPED_TRACE(readControl ? "with READ_CONTROL" : "without READ_CONTROL");
        HANDLE folder = ::CreateFileW(scratch.path().c_str(), FILE_READ_ATTRIBUTES | (readControl ? READ_CONTROL : 0),
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, folder);
        // onlyTrustedMayHold reads the descriptor through the handle; comparing with readControl
        // checks both outcomes with one line.
        EXPECT_EQ(readControl, onlyTrustedMayHold(folder, kFolderBelowRoot));
        ::CloseHandle(folder);
    }
}

// The walk from the volume's root, on real folders of this test.
class AdminOnlyWalk : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test if the install folder or its two-byte program file cannot be
    // made.
    void SetUp() override
    {
        ASSERT_TRUE(::CreateDirectoryW(folder().c_str(), nullptr));
        ASSERT_TRUE(writeFileBytes(program(), "MZ"));
    }
    std::wstring folder() const { return scratch_ / L"install"; }
    std::wstring program() const { return folder() + L"\\Tavrel.exe"; }

    ScratchFolder scratch_;
};

TEST_F(AdminOnlyWalk, AProgramPassesAndIsHeldUnwritableAndUnrenamableWithItsFolders)
{
    AdminOnlyPath held;
    // Once the walk succeeds, object() gives the held handle.
    ASSERT_TRUE(held.holdAdminOnly(program(), AdminOnlyObject::Program));
    ASSERT_NE(nullptr, held.object());
    // The writer offers every share mode, so ERROR_SHARING_VIOLATION means the held handle refuses
    // to share writing.
    HANDLE writer = ::CreateFileW(program().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
    // Neither the program nor its folder can be renamed while held.
    EXPECT_FALSE(::MoveFileW(program().c_str(), (program() + L".moved").c_str()));
    EXPECT_FALSE(::MoveFileW(folder().c_str(), (folder() + L".moved").c_str()));
    // This reader does not share writing, so it would fail if the hold had write access; success
    // shows the hold still lets the file be read and run.
    HANDLE reader = ::CreateFileW(program().c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader) << "the loader may still read it";
    if (reader != INVALID_HANDLE_VALUE)
        ::CloseHandle(reader);
}

TEST_F(AdminOnlyWalk, AFolderOpenToEveryoneFailsWhereverItIsOnThePath)
{
    // A fresh base folder each time keeps the first pass's loosened folder from touching the
    // second.
    for (const bool programsOwnFolder : {true, false}) {
        SCOPED_TRACE(programsOwnFolder ? "the program's folder" : "a folder above it");
        ScratchFolder base;
        const std::wstring install = base / L"install";
        ASSERT_TRUE(::CreateDirectoryW(install.c_str(), nullptr));
        ASSERT_TRUE(writeFileBytes(install + L"\\Tavrel.exe", "MZ"));
        AdminOnlyPath held;
        // The first call must pass, so the later failure comes only from the loosened folder.
        ASSERT_TRUE(held.holdAdminOnly(install + L"\\Tavrel.exe", AdminOnlyObject::Program)) << "before";
        ASSERT_TRUE(openFolderToEveryone(programsOwnFolder ? install : base.path()));
        EXPECT_FALSE(held.holdAdminOnly(install + L"\\Tavrel.exe", AdminOnlyObject::Program));
        // A failed call leaves object() null even though the earlier call held one, so failing
        // drops the earlier hold.
        EXPECT_EQ(nullptr, held.object());
    }
}

TEST_F(AdminOnlyWalk, ALinkOnTheWayFails)
{
    // A link inside the scratch folder pointing at the install folder by a relative name.
    ASSERT_TRUE(makeSymbolicLink(scratch_ / L"link", L"install", true));
    AdminOnlyPath held;
    EXPECT_FALSE(held.holdAdminOnly(scratch_ / L"link\\Tavrel.exe", AdminOnlyObject::Program));
    EXPECT_TRUE(removeFolderLink(scratch_ / L"link"));
}

TEST_F(AdminOnlyWalk, OnlyFullyQualifiedDrivePathsNamingTheRightKindPass)
{
    AdminOnlyPath held;
    EXPECT_TRUE(held.holdAdminOnly(L"\\\\?\\" + program(), AdminOnlyObject::Program)) << "the long form";
    EXPECT_TRUE(held.holdAdminOnly(folder(), AdminOnlyObject::Folder));
    EXPECT_FALSE(held.holdAdminOnly(folder(), AdminOnlyObject::Program)) << "a folder is no program";
    EXPECT_FALSE(held.holdAdminOnly(program(), AdminOnlyObject::Folder)) << "a file is no folder";
    // The Win32 path parser drops a trailing dot, so the name opened would differ from the name
    // given.
    EXPECT_FALSE(held.holdAdminOnly(program() + L".", AdminOnlyObject::Program)) << "a name the path parser changes";
    EXPECT_FALSE(held.holdAdminOnly(folder() + L"\\..\\install\\Tavrel.exe", AdminOnlyObject::Program));
    // A relative name, a UNC path and a bare root are all refused.
    EXPECT_FALSE(held.holdAdminOnly(L"Tavrel.exe", AdminOnlyObject::Program));
    EXPECT_FALSE(held.holdAdminOnly(L"\\\\server\\share\\Tavrel.exe", AdminOnlyObject::Program));
    EXPECT_FALSE(held.holdAdminOnly(L"C:\\", AdminOnlyObject::Folder));
}

}  // namespace

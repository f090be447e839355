// The admin-only judge on drives that are not local fixed disks: a network share's or a removable
// disk's descriptors say nothing of who can change the files there. The drive letters are the
// prefix's, so these run with the system tests.
#include "removal/AdminOnlyPath.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

struct DriveCase {
    const char* name;
    UINT type;
    bool passes;
};

class AdminOnlyDrives : public ::testing::TestWithParam<DriveCase> {};

TEST_P(AdminOnlyDrives, OnlyALocalFixedDiskIsJudgedByItsDescriptors)
{
    const TestDrive drive(GetParam().type);
    if (drive.root().empty())
        GTEST_SKIP() << "no drive of that type could be made here";
    ASSERT_EQ(GetParam().type, ::GetDriveTypeW(drive.root().c_str()));
    const std::wstring folder = drive.root() + L"install";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(folder + L"\\Tavrel.exe", "MZ"));
    AdminOnlyPath held;
    EXPECT_EQ(GetParam().passes, held.holdAdminOnly(folder + L"\\Tavrel.exe", AdminOnlyObject::Program));
    EXPECT_EQ(GetParam().passes, held.holdAdminOnly(folder, AdminOnlyObject::Folder));
    EXPECT_EQ(GetParam().passes, held.object() != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Types, AdminOnlyDrives,
                         ::testing::Values(DriveCase{"Fixed", DRIVE_FIXED, true},
                                           DriveCase{"Network", DRIVE_REMOTE, false},
                                           DriveCase{"Removable", DRIVE_REMOVABLE, false}),
                         [](const ::testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });

}  // namespace

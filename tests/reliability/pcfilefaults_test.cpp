// PC files that cannot be written or read: on a full device, in a folder
// without write permission, without read permission, or a folder. Each
// transfer fails with a message naming the file and the reason, never
// reports success, and leaves the member as it was.
#include "filesasnobody.h"
#include "sqliteorders.h"

#include <QDir>
#include <QFile>

#include <ostream>

namespace {

using PcFileFaults = SqliteOrdersFixture;

struct Unwritable {
    const char *name;
    const char *path;  // "/..." as it stands, else within the test's folder
    const char *reason;
};

void PrintTo(const Unwritable &target, std::ostream *out)
{
    *out << target.name;
}

class DownloadToUnwritable : public PcFileFaults, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(DownloadToUnwritable, FailsNamingFileAndReason)
{
    const Unwritable &target = GetParam();
    ASSERT_TRUE(QDir().mkpath(path("locked")));
    ASSERT_TRUE(QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                          | QFile::ExeOther));
    const QString file = target.path[0] == '/' ? QString(target.path) : path(target.path);
    {
        FilesAsNobody nobody(tmp.path());
        rig->download("SHOP.ORDERS", file);
    }
    EXPECT_FALSE(rig->succeeded()) << rig->shown();
    EXPECT_TRUE(
        rig->prompts().contains(QStringLiteral("Cannot write PC file %1: %2").arg(file, target.reason)))
        << rig->shown();
    EXPECT_EQ(QDir(path("locked")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

INSTANTIATE_TEST_SUITE_P(PcFiles, DownloadToUnwritable,
                         ::testing::Values(Unwritable{"FullDevice", "/dev/full", "No space left on device"},
                                           Unwritable{"FolderWithoutWritePermission", "locked/rows.txt",
                                                      "Permission denied"},
                                           Unwritable{"Folder", "locked", "Is a directory"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PcFileFaults, UploadOfUnreadableFileLeavesReplacedMemberAsItWas)
{
    const QString file = pcFile("rows.txt", newRows(3));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::WriteOwner));
    {
        FilesAsNobody nobody(tmp.path());
        rig->upload("SHOP.ORDERS", file, true);
    }
    EXPECT_FALSE(rig->succeeded()) << rig->shown();
    EXPECT_TRUE(
        rig->prompts().contains(QStringLiteral("PC file %1 cannot be read: Permission denied").arg(file)))
        << rig->shown();
    EXPECT_EQ(hostRows(), before);
}

// /dev/full reads as zero bytes without end: one endless item.
TEST_F(PcFileFaults, UploadFromFullDeviceEndsAtTheFirstItemAndLeavesReplacedMemberAsItWas)
{
    rig->upload("SHOP.ORDERS", "/dev/full", true);
    EXPECT_FALSE(rig->succeeded()) << rig->shown();
    EXPECT_TRUE(rig->prompts().contains("Item 1 is longer than 32,766 characters")) << rig->shown();
    EXPECT_EQ(hostRows(), before);
}

}  // namespace

// Files as nobody: setfsuid changes only the file system identity of the
// calling thread, and dropping it from 0 drops the capability to override
// modes; going back to 0 restores both.
#include "filesasnobody.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

}  // namespace

void FilesAsNobody::handOver(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0)
        owners_.push_back({name, info.st_uid, info.st_gid});
    EXPECT_EQ(::lchown(name.constData(), kNobody, kNogroup), 0) << path.toStdString();
}

FilesAsNobody::FilesAsNobody(const QString &tree)
{
    if (::geteuid() != 0)
        return;
    handOver(tree);
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        handOver(it.next());
    ::setfsgid(kNogroup);
    ::setfsuid(kNobody);
    switched_ = int(::setfsuid(uid_t(-1))) == int(kNobody);
    EXPECT_TRUE(switched_) << "cannot check files as user nobody";
}

FilesAsNobody::~FilesAsNobody()
{
    if (switched_) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    // The tree is the caller's again: a systems.conf of another user's is refused.
    for (const Owner &owner : owners_)
        ::lchown(owner.path.constData(), owner.uid, owner.gid);
}

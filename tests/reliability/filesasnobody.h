// Root may write anywhere, so a test of folder and file modes works on files
// as the user nobody: while a FilesAsNobody lives, the calling thread's file
// access is checked as nobody's, and the tree it was given belongs to nobody;
// after, to its owners again. For any other user it changes nothing.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <vector>

class FilesAsNobody {
public:
    explicit FilesAsNobody(const QString &tree);
    ~FilesAsNobody();
    FilesAsNobody(const FilesAsNobody &) = delete;
    FilesAsNobody &operator=(const FilesAsNobody &) = delete;

private:
    struct Owner {
        QByteArray path;
        uid_t uid;
        gid_t gid;
    };
    void handOver(const QString &path);

    bool switched_ = false;
    std::vector<Owner> owners_;  // of the tree before it was handed over
};

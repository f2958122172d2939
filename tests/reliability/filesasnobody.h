// Root may write anywhere, so a test of folder and file modes works on files
// as the user nobody: while a FilesAsNobody lives, the calling thread's file
// access is checked as nobody's, and the tree it was given belongs to nobody.
// For any other user it changes nothing.
#pragma once

#include <QString>

class FilesAsNobody {
public:
    explicit FilesAsNobody(const QString &tree);
    ~FilesAsNobody();
    FilesAsNobody(const FilesAsNobody &) = delete;
    FilesAsNobody &operator=(const FilesAsNobody &) = delete;

private:
    bool switched_ = false;
};

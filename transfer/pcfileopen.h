// Opening a PC file for a transfer without waiting on the other end of a
// pipe: only regular files and character devices (/dev/null, /dev/full) are
// transferred, so no open, read or write waits on another program.
#pragma once

#include <QString>

// The error of a PC file that is neither a regular file nor a character device.
constexpr int kNotAPcFile = -1;

// A descriptor of path opened with flags (O_RDONLY, or O_WRONLY with
// O_CREAT and O_TRUNC), or -1 with error the errno or kNotAPcFile.
int openPcFile(const QString &path, int flags, int &error);

// The reason of an error of openPcFile or of a read or write, for a box.
QString pcFileErrorText(int error);

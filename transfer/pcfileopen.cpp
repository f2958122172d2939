// Opening a PC file for a transfer, refusing pipes, sockets and block devices.
#include "pcfileopen.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool transferable(mode_t mode)
{
    return S_ISREG(mode) || S_ISCHR(mode);
}

}  // namespace

int openPcFile(const QString &path, int flags, int &error)
{
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a pipe waits for a program at its other end.
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        // A pipe with no reader, or a socket, refuses a writer.
        struct stat status {};
        if (error == ENXIO && ::stat(name.constData(), &status) == 0 && !transferable(status.st_mode))
            error = kNotAPcFile;
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (!transferable(status.st_mode))
        error = kNotAPcFile;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    else
        return fd;
    ::close(fd);
    return -1;
}

QString pcFileErrorText(int error)
{
    if (error == kNotAPcFile)
        return QStringLiteral("it is neither a regular file nor a character device");
    return QString::fromLocal8Bit(std::strerror(error));
}

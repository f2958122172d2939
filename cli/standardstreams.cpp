// "-" as the PC file of a command-line transfer.
#include "standardstreams.h"

#include "pcfilewriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool StreamDownload::CreatePcFile(PcFileWriter &file, const QString &path)
{
    if (path != kStandardStream)
        return Download::CreatePcFile(file, path);
    // The writer closes it at the end, so that a failing close is told;
    // nothing else is written there.
    file.adopt(STDOUT_FILENO, QStringLiteral("(standard output)"));
    return true;
}

std::unique_ptr<QIODevice> StreamUpload::NewPcFile(const QString &path, QString &error)
{
    if (path != kStandardStream)
        return Upload::NewPcFile(path, error);
    auto in = std::make_unique<QFile>();
    // Not open on failure: the reader then reports it as a file it cannot read.
    in->open(STDIN_FILENO, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    return in;
}

void guardStandardStreams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is fd: the smaller ones are open.
        const int reserved = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (reserved != fd && reserved >= 0)
            ::close(reserved);
    }
}

bool writeStandardOutput(QByteArrayView bytes, QString &error)
{
    const char *from = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, from, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : EIO));
            return false;
        }
        from += written;
        left -= written;
    }
    return true;
}

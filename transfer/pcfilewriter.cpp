// The PC file of a download.
#include "pcfilewriter.h"

#include "pcfileopen.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Collects a download's bytes in a one-megabyte buffer and passes them to a file descriptor with
// write(2). create() or adopt() must come first, as they supply the descriptor and size the
// buffer; close() flushes what is left. The first failure stays in error_, and no more bytes are
// written after it.
constexpr std::size_t kBufferBytes = 1 << 20;
}

PcFileWriter::~PcFileWriter()
{
    // Only reached without close() after a failure that was reported already.
    if (fd_ >= 0)
        ::close(fd_);
}

bool PcFileWriter::create(const QString &path)
{
    path_ = path;
    fd_ = openPcFile(path, O_WRONLY | O_CREAT | O_TRUNC, error_);
    if (fd_ < 0)
        return false;
    buffer_.resize(kBufferBytes);
    used_ = 0;
    return true;
}

void PcFileWriter::adopt(int fd, const QString &name)
{
    path_ = name;
    fd_ = fd;
    buffer_.resize(kBufferBytes);
    used_ = 0;
}

bool PcFileWriter::close()
{
    flush();
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && error_ == 0)
            error_ = errno;
        fd_ = -1;
    }
    return error_ == 0;
}

QString PcFileWriter::errorText() const
{
    return QStringLiteral("Cannot write PC file %1: %2").arg(path_, pcFileErrorText(error_));
}

bool PcFileWriter::flush()
{
    if (error_ != 0 || fd_ < 0)
        return false;
    writeThrough(std::string_view(buffer_.data(), used_));
    used_ = 0;
    return error_ == 0;
}

void PcFileWriter::writeThrough(std::string_view bytes)
{
    while (!bytes.empty() && error_ == 0) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        // A call interrupted by a signal is tried again with the same bytes; another errno ends
        // the loop. A short write removes only the bytes taken, so the rest follows next round.
        if (written < 0) {
            if (errno != EINTR)
                error_ = errno;
            continue;
        }
        bytes.remove_prefix(std::size_t(written));
    }
}

// "-" as the PC file of a command-line transfer.
#include "standardstreams.h"

#include "pcfilewriter.h"

#include <QFile>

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

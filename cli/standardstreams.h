// The command line's standard streams: the window's Download and Upload,
// with "-" as the PC file meaning standard output or standard input, and the
// checked writes of what the subcommands print.
#pragma once

#include "download.h"
#include "upload.h"

inline const QString kStandardStream = QStringLiteral("-");

class StreamDownload : public Download {
public:
    using Download::Download;

protected:
    bool CreatePcFile(PcFileWriter &file, const QString &path) override;
};

class StreamUpload : public Upload {
public:
    using Upload::Upload;

protected:
    std::unique_ptr<QIODevice> NewPcFile(const QString &path, QString &error) override;
};

// Puts /dev/null, opened the other way, in the place of a closed standard
// stream, so that no file or socket opened later takes its number and every
// use of the stream fails as on a closed one. Called before anything opens.
void guardStandardStreams();

// Writes bytes whole to standard output, unbuffered; false with error set to
// why they could not be.
bool writeStandardOutput(QByteArrayView bytes, QString &error);

// The transfers of the command line: the window's Download and Upload, with
// "-" as the PC file meaning standard output or standard input.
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

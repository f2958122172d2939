// Download: every row of a host file to a PC file or to the results window.
#pragma once

#include "diagnostics.h"
#include "sharedstorage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class Grid;
class PcFileWriter;

class Download {
public:
    Download(TransferContext &context, Diagnostics &diagnostics)
        : context_(context), diagnostics_(diagnostics)
    {}
    virtual ~Download() = default;

    void Download_Click(const TransferInputs &inputs);

    static void SizeCells(Grid &ThisGrid, int16_t &colCount);
    QString ConvertPackedToASCII(QByteArray &source, int32_t &decimalPosition);

protected:
    // Creates the PC file at path; the command line takes "-" for standard output.
    virtual bool CreatePcFile(PcFileWriter &file, const QString &path);

private:
    TransferContext &context_;
    Diagnostics &diagnostics_;
};

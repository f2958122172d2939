// Upload: every item of a PC file into one member of a host file.
#pragma once

#include "diagnostics.h"
#include "sharedstorage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class Upload {
public:
    Upload(TransferContext &context, Diagnostics &diagnostics) : context_(context), diagnostics_(diagnostics) {}

    void Upload_Click(const TransferInputs &inputs);

    static void StringToBytes(const QString &data, const int16_t &byteLen, QByteArray &return_Buffer);

private:
    TransferContext &context_;
    Diagnostics &diagnostics_;
};

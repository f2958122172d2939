// Upload: every item of a PC file into one member of a host file.
#pragma once

#include "diagnostics.h"
#include "sharedstorage.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>

class Upload {
public:
    Upload(TransferContext &context, Diagnostics &diagnostics) : context_(context), diagnostics_(diagnostics)
    {}
    virtual ~Upload() = default;

    void Upload_Click(const TransferInputs &inputs);

    static void StringToBytes(const QString &data, const int16_t &byteLen, QByteArray &return_Buffer);

    // The longest item a row buffer takes: its positions are 16-bit.
    static constexpr int16_t kMaxItemLength = 32766;

protected:
    // The PC file at path, open for reading, or nullptr with error set; tests
    // put a failing device in its place.
    virtual std::unique_ptr<QIODevice> NewPcFile(const QString &path, QString &error);

private:
    void EndRejected();
    void EndConnectionFailure();
    void EndRequestFailure();

    TransferContext &context_;
    Diagnostics &diagnostics_;
};

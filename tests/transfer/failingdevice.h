// A PC file whose bytes end in a read error, for the reader and the upload.
#pragma once

#include <QBuffer>

class FailingDevice : public QBuffer {
public:
    explicit FailingDevice(const QByteArray &good) { setData(good); }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        if (pos() >= data().size()) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        return QBuffer::readData(out, maxSize);
    }
};

// The PC file item reader with any file: read whole, and read again from a
// device that hands out only a few bytes at a time, it gives the same items
// and the same ending on the same lines, and no item is longer than the
// reader allows.
//
// Input: the size of the trickle's pieces (low half) and the row image's
// width (high half), the longest item allowed, then the file.
#include "fuzzcheck.h"
#include "pcfilereader.h"

#include <QBuffer>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A pipe-like device: sequential, and each read gives at most piece bytes.
class TrickleDevice : public QIODevice {
public:
    TrickleDevice(QByteArray bytes, qint64 piece) : bytes_(std::move(bytes)), piece_(piece) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min({maxSize, piece_, qint64(bytes_.size()) - at_});
        std::memcpy(data, bytes_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 piece_;
    qint64 at_ = 0;
};

struct Reading {
    std::vector<std::string> items;
    std::vector<qint64> lines;
    PcFileReader::Result ending = PcFileReader::Result::End;
};

Reading readAll(std::unique_ptr<QIODevice> device, qsizetype maxItemLength, qsizetype rowWidth)
{
    PcFileReader reader(maxItemLength);
    FUZZ_CHECK(reader.open(std::move(device)));
    reader.setRowWidth(rowWidth);
    Reading reading;
    std::string_view item;
    while ((reading.ending = reader.next(item)) == PcFileReader::Result::Item) {
        FUZZ_CHECK(qsizetype(item.size()) <= maxItemLength);
        FUZZ_CHECK(reading.lines.empty() || reader.line() >= reading.lines.back());
        reading.items.emplace_back(item);
        reading.lines.push_back(reader.line());
    }
    reader.close();
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qint64 piece = 1 + data[0] % 16;
    const qsizetype rowWidth = data[0] / 16;
    const qsizetype maxItemLength = data[1] < 128 ? data[1] % 32 : 32766;
    const QByteArray file(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    auto whole = std::make_unique<QBuffer>();
    whole->setData(file);
    const Reading once = readAll(std::move(whole), maxItemLength, rowWidth);

    auto trickle = std::make_unique<TrickleDevice>(file, piece);
    FUZZ_CHECK(trickle->open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const Reading again = readAll(std::move(trickle), maxItemLength, rowWidth);

    FUZZ_CHECK(once.ending != PcFileReader::Result::ReadFailed);
    FUZZ_CHECK(once.ending == again.ending);
    FUZZ_CHECK(once.items == again.items);
    FUZZ_CHECK(once.lines == again.lines);

    qsizetype bytes = 0;
    for (const std::string &item : once.items)
        bytes += qsizetype(item.size());
    FUZZ_CHECK(bytes <= file.size());
    return 0;
}

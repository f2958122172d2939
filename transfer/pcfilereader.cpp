// The PC file item reader: block-buffered, so a million lines read quickly.
#include "pcfilereader.h"

#include <cstdint>
#include <cstring>

namespace {

// Starting size of the buffer; setRowWidth() grows it when two rows with their line ends need
// more.
constexpr size_t kBlockSize = size_t(1) << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';  // the end of a file to DOS tools such as COPY /A

bool isDelimiter(char c)
{
    return c == ',' || c == '\r' || c == '\n';
}

// The first delimiter in [from, end), or end; eight bytes at a time while
// none of them is one (a byte equal to c leaves a zero byte in word ^ c).
const char *findDelimiter(const char *from, const char *end)
{
    // For a zero byte, 0x00 - 0x01 sets the top bit while ~0x00 keeps it, so the mask leaves a
    // non-zero result. The test can't miss a delimiter or report one in a word without any; which
    // byte it is, the byte loop below finds.
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    const auto hasZeroByte = [](uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    for (; end - from >= 8; from += 8) {
        uint64_t word;
        // Copied because from may lie at any alignment.
        std::memcpy(&word, from, 8);
        if (hasZeroByte(word ^ (ones * ',')) || hasZeroByte(word ^ (ones * '\r'))
            || hasZeroByte(word ^ (ones * '\n')))
            break;
    }
    while (from < end && !isDelimiter(*from))
        ++from;
    return from;
}

}  // namespace

PcFileReader::PcFileReader(qsizetype maxItemLength) : maxItemLength_(maxItemLength), buffer_(kBlockSize) {}

PcFileReader::~PcFileReader() = default;

bool PcFileReader::open(std::unique_ptr<QIODevice> device, bool utf8)
{
    close();
    pos_ = end_ = 0;
    atEof_ = failed_ = false;
    lineEnds_ = line_ = consumed_ = 0;
    atLineStart_ = true;
    error_.clear();
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        error_ = device->errorString();
        return false;
    }
    device_ = std::move(device);
    // An empty file also makes fill() return false, but without failed_: it opens, and the first
    // next() gives End.
    if (!fill() && failed_) {
        close();
        return false;
    }
    // A file shorter than the mark fails fillAtLeast() and keeps its bytes as data.
    if (utf8 && fillAtLeast(kByteOrderMark.size())
        && std::string_view(buffer_.data() + pos_, kByteOrderMark.size()) == kByteOrderMark)
        pos_ += kByteOrderMark.size();
    if (failed_) {
        close();
        return false;
    }
    return true;
}

void PcFileReader::close()
{
    if (device_)
        device_->close();
    device_.reset();
}

void PcFileReader::setRowWidth(qsizetype bytes)
{
    // The buffer must hold rowWidth_ + 1 bytes for atWholeLine(). A width of 40000 grows it to
    // 80004 bytes, one of 80 leaves it alone; resizing keeps bytes already read.
    rowWidth_ = bytes > 0 && bytes <= maxItemLength_ ? size_t(bytes) : 0;
    // Room for the line, its line end and the bytes already buffered.
    if (buffer_.size() < 2 * (rowWidth_ + 2))
        buffer_.resize(2 * (rowWidth_ + 2));
}

// Moves the unread bytes to the front, so pos_ changes and pointers into the buffer go stale. n
// must fit the buffer: with no room left, a read of 0 bytes would pass for the end of the file. On
// false, the bytes there are stay readable.
bool PcFileReader::fillAtLeast(size_t n)
{
    if (end_ - pos_ >= n)
        return true;
    if (atEof_ || failed_ || !device_)
        return false;
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < n) {
        const qint64 got = device_->read(buffer_.data() + end_, qint64(buffer_.size() - end_));
        if (got < 0) {
            failed_ = true;
            error_ = device_->errorString();
            return false;
        }
        if (got == 0) {
            atEof_ = true;
            return false;
        }
        end_ += size_t(got);
        consumed_ += got;
    }
    return true;
}

bool PcFileReader::atWholeLine()
{
    // The line and the byte after it, or the line at the end of the file.
    if (!fillAtLeast(rowWidth_ + 1) && (failed_ || end_ - pos_ != rowWidth_))
        return false;
    const char *line = buffer_.data() + pos_;
    if (end_ - pos_ > rowWidth_ && line[rowWidth_] != '\n' && line[rowWidth_] != '\r')
        return false;
    // With a width of 5, "ab\ncd\n" has a line end at the right place but holds two lines, so it
    // is not a whole row.
    return !std::memchr(line, '\n', rowWidth_) && !std::memchr(line, '\r', rowWidth_);
}

bool PcFileReader::atEndMark()
{
    // Needs a byte at pos_. The second byte is asked for only after a Ctrl+Z; a failed read gives
    // false too, so the caller checks failed_.
    return buffer_[pos_] == kCtrlZ && !fillAtLeast(2) && !failed_ && end_ - pos_ == 1;
}

void PcFileReader::consumeDelimiter()
{
    const char delimiter = buffer_[pos_++];
    // After a comma the rest of the line is never tried as a whole row, even if its length fits.
    atLineStart_ = delimiter != ',';
    if (atLineStart_)
        ++lineEnds_;
    if (delimiter == '\r')
        skipLineEnd();
}

// CR LF counts once, at the CR. lastWasCr_ outlives the call, so a pair split between two blocks
// still counts once.
void PcFileReader::countLineEnds(const char *from, const char *to)
{
    for (; from < to; ++from) {
        if (*from == '\n' && !lastWasCr_)
            ++lineEnds_;
        lastWasCr_ = *from == '\r';
        if (lastWasCr_)
            ++lineEnds_;
    }
}

// Reads only when the block is used up, and then overwrites it. False means end or failure;
// failed_ tells which.
bool PcFileReader::fill()
{
    if (pos_ < end_)
        return true;
    if (atEof_ || failed_ || !device_)
        return false;
    const qint64 n = device_->read(buffer_.data(), qint64(buffer_.size()));
    if (n < 0) {
        failed_ = true;
        error_ = device_->errorString();
        return false;
    }
    if (n == 0) {
        atEof_ = true;
        return false;
    }
    pos_ = 0;
    end_ = size_t(n);
    consumed_ += n;
    return true;
}

bool PcFileReader::append(const char *from, const char *to)
{
    const size_t n = size_t(to - from);
    if (bytes_.size() + n > size_t(maxItemLength_))
        return false;
    bytes_.append(from, n);
    return true;
}

PcFileReader::Result PcFileReader::finish(std::string_view &item)
{
    // Callers come here whenever fill() gives false, so a part read before a failure must not pass
    // for an item.
    if (failed_)
        return Result::ReadFailed;
    item = bytes_;
    return Result::Item;
}

PcFileReader::Result PcFileReader::finishInBlock(std::string_view &item, size_t stop)
{
    item = std::string_view(buffer_.data() + pos_, stop - pos_);
    // A line end in the block's last byte may read the next block over the item.
    if (stop + 1 >= end_) {
        bytes_.assign(item);
        item = bytes_;
    }
    pos_ = stop;
    // The line end may take the next block, whose read may fail.
    if (pos_ < end_)
        consumeDelimiter();
    if (failed_) {
        item = {};
        return Result::ReadFailed;
    }
    return Result::Item;
}

void PcFileReader::skipLineEnd()
{
    if (fill() && buffer_[pos_] == '\n')
        ++pos_;
}

PcFileReader::Result PcFileReader::next(std::string_view &item)
{
    item = {};
    bytes_.clear();
    line_ = lineEnds_ + 1;
    if (!fill())
        return failed_ ? Result::ReadFailed : Result::End;
    if (atLineStart_ && atEndMark()) {
        pos_ = end_;
        return Result::End;
    }
    if (failed_)
        return Result::ReadFailed;
    if (atLineStart_ && rowWidth_ > 0) {
        if (atWholeLine())
            return finishInBlock(item, pos_ + rowWidth_);
        if (failed_)
            return Result::ReadFailed;
    }
    atLineStart_ = false;

    for (;;) {
        while (pos_ < end_ && buffer_[pos_] == ' ')
            ++pos_;
        if (pos_ < end_)
            break;
        // Blanks up to the end of the file still give one empty item: "a,  " yields "a" and "",
        // while "a," yields only "a".
        if (!fill())
            return finish(item);
    }

    // Stays valid through the loops below, since fill() refills the same storage without resizing
    // it.
    const char *data = buffer_.data();
    if (data[pos_] == '"') {
        ++pos_;
        lastWasCr_ = false;
        for (;;) {
            if (!fill())
                return finish(item);  // no closing quote: the item runs to the end
            const char *from = data + pos_;
            const char *quote = static_cast<const char *>(std::memchr(from, '"', end_ - pos_));
            if (!append(from, quote ? quote : data + end_))
                return Result::TooLong;
            countLineEnds(from, quote ? quote : data + end_);
            if (quote) {
                // A doubled quote is no escape: "a""b" gives a, and the loop below drops the rest.
                pos_ = size_t(quote - data) + 1;
                break;
            }
            pos_ = end_;
        }
        for (;;) {
            if (!fill())
                return finish(item);
            while (pos_ < end_ && !isDelimiter(data[pos_]))
                ++pos_;
            if (pos_ < end_)
                break;
        }
    } else {
        for (;;) {
            if (!fill())
                return finish(item);
            const size_t stop = size_t(findDelimiter(data + pos_, data + end_) - data);
            // An item that lies whole in this block is decoded where it lies.
            if (stop < end_ && bytes_.empty()) {
                if (stop - pos_ > size_t(maxItemLength_))
                    return Result::TooLong;
                return finishInBlock(item, stop);
            }
            // The item crosses a block's end: "hel" is kept here, then "lo" from the next block
            // completes "hello".
            if (!append(data + pos_, data + stop))
                return Result::TooLong;
            pos_ = stop;
            if (pos_ < end_)
                break;
        }
    }

    consumeDelimiter();
    return finish(item);
}

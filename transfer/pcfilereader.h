// Reads a PC file item by item for the upload: comma-delimited text, one
// item a row, given as its bytes (the row image's code page reads them).
//
// A line exactly as long as the row image (setRowWidth) is one item, read
// whole, blanks, commas and quotes included: every line a download writes.
// Any other line is read comma-delimited. Leading blanks are skipped. An item that starts with a double quote
// runs to the next double quote (the quotes dropped, commas and line ends kept), or to the end of the file;
// what follows the closing quote up to the next delimiter is dropped. Any other item runs to the next comma,
// CR, LF, CR LF or the end of the file; blanks at its end and tabs are data. The delimiter is consumed, so an
// empty line gives an empty item, while a file ending in a line end (or a comma) gives no empty item after
// it. Two marks of Windows files are not data: a UTF-8 byte order mark at the very start of a file read as
// UTF-8, and one Ctrl+Z (0x1A) that is the file's last byte and stands where a line starts.
#pragma once

#include <QIODevice>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PcFileReader {
public:
    enum class Result { Item, End, TooLong, ReadFailed };

    // Items longer than maxItemLength characters are not read in full.
    explicit PcFileReader(qsizetype maxItemLength);
    ~PcFileReader();

    // Opens device for reading unless it is open, and reads its first bytes,
    // so that a file that cannot be read fails here. false with
    // errorString() set. utf8: the file is read as UTF-8, so a byte order
    // mark at its start is skipped.
    bool open(std::unique_ptr<QIODevice> device, bool utf8 = false);
    void close();

    // Lines of this many bytes are items read whole; 0 (the default) or
    // more than maxItemLength reads every line comma-delimited.
    void setRowWidth(qsizetype bytes);

    // Item: item holds the bytes of the next item, valid until the next
    // call. End: nothing is left. TooLong: the next item has more than
    // maxItemLength characters. ReadFailed: see errorString(). After TooLong
    // or ReadFailed the file is not read on.
    Result next(std::string_view &item);

    QString errorString() const { return error_; }
    // The line the last item read starts on, counting from 1.
    qint64 line() const { return line_; }
    // The bytes of the file read so far, up to the end of the last item.
    qint64 position() const { return consumed_ - qint64(end_ - pos_); }

private:
    bool fill();
    // At least n bytes from pos_ in the buffer, unless the file ends first.
    bool fillAtLeast(size_t n);
    // The line at pos_ is rowWidth_ bytes long.
    bool atWholeLine();
    // The byte at pos_ is a Ctrl+Z and the file's last.
    bool atEndMark();
    void consumeDelimiter();
    void countLineEnds(const char *from, const char *to);
    bool append(const char *from, const char *to);
    Result finish(std::string_view &item);
    // The item is buffer_[pos_, stop), the delimiter at stop.
    Result finishInBlock(std::string_view &item, size_t stop);
    void skipLineEnd();

    qsizetype maxItemLength_;
    size_t rowWidth_ = 0;
    qint64 lineEnds_ = 0;  // consumed so far
    qint64 line_ = 0;
    bool atLineStart_ = true;
    bool lastWasCr_ = false;  // within a quoted item
    std::unique_ptr<QIODevice> device_;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    qint64 consumed_ = 0;  // bytes read from the device
    bool atEof_ = false;
    bool failed_ = false;
    QString error_;
    std::string bytes_;
};

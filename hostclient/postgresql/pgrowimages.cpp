// Rows of a binary COPY as record images.
#include "pgrowimages.h"

#include "pgconnection.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace keldor {

// Strips the framing from binary COPY messages and turns each row left into a record image. The
// header flag stays with the caller, because the header and the first row can share a message.
// append then has split check the whole row and note where its values lie before any field is
// converted, so those offsets hold only for the row just passed.
bool takeBinaryRow(PgCopyRow &message, bool &headerRead)
{
    // The signature, flags, and the length of an extension that follows.
    constexpr size_t kHeaderBytes = sizeof kPgBinarySignature + 8;
    const std::string_view text = message.text();
    if (!headerRead && text.size() >= kHeaderBytes
        && text.compare(0, sizeof kPgBinarySignature, kPgBinarySignature, sizeof kPgBinarySignature) == 0) {
        headerRead = true;
        uint32_t extension = 0;
        for (size_t i = kHeaderBytes - 4; i < kHeaderBytes; ++i)
            extension = extension << 8 | static_cast<unsigned char>(text[i]);
        // Clamped, so an extension longer than the message leaves it empty, which counts as no
        // row.
        message.from += std::min(text.size(), kHeaderBytes + extension);
    }
    // The trailer is a field count of -1.
    return !message.empty() && message.text() != std::string_view("\xFF\xFF", 2);
}

bool PgBinaryRowImages::append(std::string_view row, const CodePage *codePage, std::string &image,
                               HostStatus &status)
{
    if (!split(row)) {
        status.fail(kPgServerError, "HY000", "the server sent a row that does not have the query's columns");
        return false;
    }
    if (images_.codePage() != codePage)
        images_ = PgValueImages(codePage);
    const size_t start = image.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const auto [from, length] = offsets_[i];
        std::string why;
        std::string sqlState;
        // NULL goes as a null pointer; an empty value has length 0 too, but a pointer into the
        // row.
        if (!images_.appendBinary(image, length == std::string::npos ? nullptr : row.data() + from,
                                  length == std::string::npos ? 0 : length, columns_[i], why, sqlState)) {
            // Drops the fields of this row already appended; rows before start stay.
            image.resize(start);
            status.failField(kPgServerError, sqlState, i, columns_[i].field.name, why);
            return false;
        }
    }
    return true;
}

bool PgBinaryRowImages::split(std::string_view row)
{
    offsets_.clear();
    if (row.size() < 2
        || (static_cast<unsigned char>(row[0]) << 8 | static_cast<unsigned char>(row[1]))
               != int(columns_.size()))
        return false;
    size_t at = 2;
    while (offsets_.size() < columns_.size()) {
        if (row.size() - at < 4)
            return false;
        uint32_t length = 0;
        std::memcpy(&length, row.data() + at, sizeof length);
        if constexpr (std::endian::native == std::endian::little)
            length = __builtin_bswap32(length);
        at += 4;
        // Tested before the size check, which would take NULL's -1 for a huge length.
        if (length == 0xFFFFFFFF) {
            offsets_.emplace_back(0, std::string::npos);
            continue;
        }
        // Compared by subtraction: at never passes row.size(), so nothing wraps.
        if (row.size() - at < length)
            return false;
        offsets_.emplace_back(at, length);
        at += length;
    }
    // Bytes left over refuse the row. With one column, 00 01, 00 00 00 02, 41 42 gives offset 6,
    // length 2, and at ends at 8, the row's size.
    return at == row.size();
}

}  // namespace keldor

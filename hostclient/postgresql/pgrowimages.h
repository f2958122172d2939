// Rows of a binary COPY: their messages without the COPY's header and
// trailer, and as record images, each row's values found by their lengths
// and appended, field by field, as the query's columns describe them.
#pragma once

#include "hostdriver.h"
#include "pgconnection.h"
#include "pgtypes.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keldor {

// Leaves in message, a message of the binary COPY, only its row: the header
// that leads the first message is skipped, and headerRead then set. false
// for a message that holds no row, such as the trailer.
bool takeBinaryRow(PgCopyRow &message, bool &headerRead);

class PgBinaryRowImages {
public:
    explicit PgBinaryRowImages(const std::vector<PgColumn> &columns) : columns_(columns) {}

    // Appends the image of row, in codePage; false with status failed and
    // image as it was when the row does not have the columns or a value does
    // not fit its field, which the message names.
    bool append(std::string_view row, const CodePage *codePage, std::string &image, HostStatus &status);

private:
    bool split(std::string_view row);

    std::vector<PgColumn> columns_;
    std::vector<std::pair<size_t, size_t>> offsets_;  // start and length in the row; length npos: NULL
    PgValueImages images_{nullptr};
};

}  // namespace keldor

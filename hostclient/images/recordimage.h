// Record images: the fixed-width bytes of one row as the download receives
// them and the upload hands them back.
//
// type 1 (CHAR, VARCHAR): n bytes of text in the PC code page, blank-padded.
// type 7 (DATE, TIME, TIMESTAMP): ISO text of 10, 8 or 26 bytes.
// type 6 (DECIMAL, NUMERIC, SMALLINT, INTEGER, BIGINT): packed decimal.
// type 0: anything else; no bytes.
#pragma once

#include "codepage.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldor {

constexpr int16_t kUnsupportedType = 0;
constexpr int16_t kCharType = 1;
constexpr int16_t kPackedType = 6;
constexpr int16_t kDateTimeType = 7;

struct FieldDescription {
    std::string name;  // UTF-8, as the host names the column
    int16_t type = kUnsupportedType;
    int32_t length = 0;     // bytes in the record image
    int16_t scale = 0;      // decimal places of a packed field
    int16_t precision = 0;  // digits of a packed field
    int16_t nullable = 1;
    bool varying = false;  // VARCHAR: an upload drops trailing blanks
    int16_t fraction = 6;  // digits of a second's fraction that a TIMESTAMP holds
    // Computed by the host: an upload reads its bytes, the host gives the value.
    bool generated = false;
};

// A value handed to the host: UTF-8 text (type 1), ISO text (type 7) or a
// plain decimal number such as "-1234.50" (type 6).
struct ParameterValue {
    ParameterValue() = default;
    ParameterValue(bool isNull, std::string value) : null(isNull), text(std::move(value)) {}

    bool null = false;
    std::string text;
    std::optional<int64_t> integer;  // text as a number, for a type 6 without decimals that fits
};

// A column's type as a driver reads it from its host's catalog.
enum class ColumnKind { Other, Char, VarChar, Date, Time, Timestamp, Decimal };

struct ColumnType {
    ColumnKind kind = ColumnKind::Other;
    int64_t length = 0;     // characters of a CHAR or VARCHAR
    int64_t precision = 0;  // digits of a DECIMAL; SMALLINT 5, INTEGER 11, BIGINT 19
    int64_t scale = 0;      // decimal places of a DECIMAL
    int64_t fraction = 6;   // digits of a second's fraction of a TIME or TIMESTAMP
};

// The field description of a column of that type: type 0 for Other and for
// lengths, precisions (1 to 31) and scales (0 to the precision) that have
// no image.
FieldDescription describeColumn(const std::string &name, const ColumnType &type);

// A line of a PC file is one row, so a character value holds no line end.
inline bool holdsLineEnd(std::string_view text)
{
    return std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\r', text.size());
}
// Text that a character image takes as it is.
inline bool isOneLineAscii(std::string_view text)
{
    return CodePage::isAscii(text) && !holdsLineEnd(text);
}

// Append one field of a row image; false with why set when the value does
// not fit (never cut or changed). codePage nullptr keeps UTF-8 bytes.
bool appendCharImage(std::string &image, std::string_view utf8, const FieldDescription &field,
                     const CodePage *codePage, std::string &why);
bool appendDateTimeImage(std::string &image, std::string_view iso, const FieldDescription &field,
                         std::string &why);
bool appendPackedImage(std::string &image, std::string_view decimal, const FieldDescription &field,
                       std::string &why);
// The number unscaled / 10^decimals (decimals 0 or more), as
// appendPackedImage gives it for that number's text, without the text when
// it fits.
bool appendPackedImage(std::string &image, int64_t unscaled, int32_t decimals, const FieldDescription &field,
                       std::string &why);
void appendNullImage(std::string &image, const FieldDescription &field);

// The width an upload item gives a field: n (type 1), the ISO width (type 7),
// 2n + 1 (type 6, packed text), 0 (others: the column gets NULL).
int32_t parameterWidth(const FieldDescription &field);

// Cuts one upload row image (the item's bytes, without the closing zero)
// into parameter values; a generated field's bytes give a NULL unread. false with why when the length
// is not the sum of the widths, or with why and place, the field ("field N (NAME)"), when a value does not
// parse.
bool parseRowImage(std::string_view row, const std::vector<FieldDescription> &fields,
                   const CodePage *codePage, std::vector<ParameterValue> &values, std::string &why,
                   std::string &place);

}  // namespace keldor

// PostgreSQL columns as field descriptions and their values as record images.
#include "pgtypes.h"

#include "decimaltext.h"
#include "packeddigits.h"

#include <libpq-fe.h>

#include <string_view>
#include <type_traits>

namespace keldor {

namespace {

static_assert(std::is_same_v<Oid, PgType>);

// Type OIDs of the built-in types (pg_type.dat).
constexpr PgType kInt8 = 20;
constexpr PgType kInt2 = 21;
constexpr PgType kInt4 = 23;
constexpr PgType kText = 25;
constexpr PgType kBpchar = 1042;
constexpr PgType kVarchar = 1043;
constexpr PgType kDate = 1082;
constexpr PgType kTime = 1083;
constexpr PgType kTimestamp = 1114;
constexpr PgType kTimestamptz = 1184;
constexpr PgType kNumeric = 1700;

constexpr int kVarHeaderSize = 4;  // typmods of character and numeric types are offset by it

constexpr int32_t kMaxPackedBytes = 16;  // 31 digits and the sign

// time(p) and timestamp(p) keep p digits of a second's fraction; without
// a p (typmod -1), six.
int64_t fractionDigits(int typmod)
{
    return typmod >= 0 ? typmod : 6;
}

// The type a column of this type and typmod has, Other for one without an
// image. timestamptz is kept as an instant, so read in UTC it is a
// TIMESTAMP without loss; timetz keeps its offset and has none. Text
// without a length is a VARCHAR of textWidth characters when that is set.
ColumnType columnType(PgType type, int typmod, int32_t textWidth)
{
    const ColumnType text = textWidth > 0 ? ColumnType{ColumnKind::VarChar, textWidth} : ColumnType{};
    switch (type) {
    case kBpchar:
        return typmod > kVarHeaderSize ? ColumnType{ColumnKind::Char, typmod - kVarHeaderSize} : ColumnType{};
    case kVarchar:
        return typmod > kVarHeaderSize ? ColumnType{ColumnKind::VarChar, typmod - kVarHeaderSize} : text;
    case kText:
        return text;
    case kDate:
        return {ColumnKind::Date};
    case kTime:
        return {ColumnKind::Time, 0, 0, 0, fractionDigits(typmod)};
    case kTimestamp:
    case kTimestamptz:
        return {ColumnKind::Timestamp, 0, 0, 0, fractionDigits(typmod)};
    case kNumeric: {
        if (typmod < kVarHeaderSize)
            return {};
        const int bits = typmod - kVarHeaderSize;
        const int precision = (bits >> 16) & 0xFFFF;
        const int scale = ((bits & 0x7FF) ^ 1024) - 1024;  // 11 bits, signed
        // A negative scale has no packed form.
        return scale < 0 ? ColumnType{} : ColumnType{ColumnKind::Decimal, 0, precision, scale};
    }
    case kInt2:
        return {ColumnKind::Decimal, 0, 5, 0};
    case kInt4:
        return {ColumnKind::Decimal, 0, 11, 0};
    case kInt8:
        return {ColumnKind::Decimal, 0, 19, 0};
    default:
        return {};
    }
}

// The packed image of a number as the server prints integers and decimals
// ("-12345.67", "0.50", "42"), digit by digit. false, with image unchanged,
// for a text that is no number or a number the field cannot hold: the
// general way judges those.
bool appendPrintedNumber(std::string &image, std::string_view text, const FieldDescription &field)
{
    const int32_t n = field.length;
    const int32_t digits = 2 * n - 1;
    const int32_t scale = field.scale;
    const int32_t precision = field.precision > 0 ? field.precision : digits;
    if (n < 1 || n > kMaxPackedBytes || scale < 0 || scale > precision || precision > digits)
        return false;
    DecimalText number;
    if (!scanDecimalText(text, number) || number.integers() > precision - scale || number.fractions() > scale)
        return false;
    unsigned char packed[kMaxPackedBytes] = {};
    writePackedDigits(packed, n, scale, number);
    image.append(reinterpret_cast<const char *>(packed), size_t(n));
    return true;
}

}  // namespace

PgColumn describePgColumn(const std::string &name, PgType type, int typmod, int32_t textWidth)
{
    return {type, describeColumn(name, columnType(type, typmod, textWidth))};
}

PgValueImages::PgValueImages(const CodePage *codePage) : codePage_(codePage) {}

bool PgValueImages::append(std::string &image, const char *value, size_t length, const PgColumn &column,
                           std::string &why, std::string &sqlState) const
{
    const FieldDescription &field = column.field;
    if (!value) {
        appendNullImage(image, field);
        return true;
    }
    std::string_view text(value, length);
    switch (field.type) {
    case kCharType:
        // The server pads CHAR(n) to n characters, which in UTF-8 may be more
        // than n bytes; the image pads to n bytes, so its blanks are padding.
        if (column.type == kBpchar)
            text.remove_suffix(text.size() - (text.find_last_not_of(' ') + 1));
        if (text.size() <= size_t(field.length) && isOneLineAscii(text)) {
            image.append(text).append(size_t(field.length) - text.size(), ' ');
            return true;
        }
        if (appendCharImage(image, text, field, codePage_, why))
            return true;
        sqlState = "22001";
        return false;
    case kDateTimeType:
        // The session's time zone is UTC.
        if (column.type == kTimestamptz && text.ends_with("+00"))
            text.remove_suffix(3);
        if (appendDateTimeImage(image, text, field, why))
            return true;
        sqlState = "22007";
        return false;
    case kPackedType:
        if (appendPrintedNumber(image, text, field) || appendPackedImage(image, text, field, why))
            return true;
        sqlState = "22003";
        return false;
    default:
        return true;
    }
}

}  // namespace keldor

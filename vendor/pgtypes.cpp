// PostgreSQL columns as field descriptions and their values as record images.
#include "pgtypes.h"

#include <string_view>

namespace keldor {

namespace {

// Type OIDs of the built-in types (pg_type.dat).
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;
constexpr Oid kDate = 1082;
constexpr Oid kTime = 1083;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestamptz = 1184;
constexpr Oid kNumeric = 1700;

constexpr int kVarHeaderSize = 4;  // typmods of character and numeric types are offset by it

// The SQL type a column of this type and typmod is declared with, or ""
// for one without an image. timestamptz is kept as an instant, so read in
// UTC it is a TIMESTAMP without loss; timetz keeps its offset and has none.
std::string declaredType(Oid type, int typmod)
{
    switch (type) {
    case kBpchar:
        return typmod > kVarHeaderSize ? "CHAR(" + std::to_string(typmod - kVarHeaderSize) + ")"
                                       : "";
    case kVarchar:
        return typmod > kVarHeaderSize
                   ? "VARCHAR(" + std::to_string(typmod - kVarHeaderSize) + ")"
                   : "";
    case kDate:
        return "DATE";
    case kTime:
        return "TIME";
    case kTimestamp:
    case kTimestamptz:
        return "TIMESTAMP";
    case kNumeric: {
        if (typmod < kVarHeaderSize)
            return "";
        const int bits = typmod - kVarHeaderSize;
        const int precision = (bits >> 16) & 0xFFFF;
        const int scale = ((bits & 0x7FF) ^ 1024) - 1024;  // 11 bits, signed
        // A negative scale has no packed form.
        return scale < 0 ? ""
                         : "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale)
                               + ")";
    }
    case kInt2:
        return "SMALLINT";
    case kInt4:
        return "INTEGER";
    case kInt8:
        return "BIGINT";
    default:
        return "";
    }
}

}  // namespace

PgColumn describePgColumn(const std::string &name, Oid type, int typmod)
{
    return {type, describeSqlType(name, declaredType(type, typmod))};
}

bool appendPgValue(std::string &image, const char *value, const PgColumn &column,
                   const CodePage *codePage, std::string &why, std::string &sqlState)
{
    const FieldDescription &field = column.field;
    if (!value) {
        appendNullImage(image, field);
        return true;
    }
    std::string_view text = value;
    switch (field.type) {
    case kCharType:
        // The server pads CHAR(n) to n characters, which in UTF-8 may be more
        // than n bytes; the image pads to n bytes, so its blanks are padding.
        if (column.type == kBpchar)
            text.remove_suffix(text.size() - (text.find_last_not_of(' ') + 1));
        sqlState = "22001";
        return appendCharImage(image, text, field, codePage, why);
    case kDateTimeType:
        // The session's time zone is UTC.
        if (column.type == kTimestamptz && text.ends_with("+00"))
            text.remove_suffix(3);
        sqlState = "22007";
        return appendDateTimeImage(image, text, field, why);
    case kPackedType:
        sqlState = "22003";
        return appendPackedImage(image, text, field, why);
    default:
        return true;
    }
}

}  // namespace keldor

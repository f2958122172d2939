// PostgreSQL columns as field descriptions and their values as record images.
#include "pgtypes.h"

#include "datetimeimage.h"
#include "decimaltext.h"
#include "packeddigits.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace keldor {

namespace {

static_assert(std::is_same_v<Oid, PgType>);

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

// Big-endian integers of the binary format.
uint64_t bigEndian(const char *bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

int16_t int16At(const char *bytes)
{
    return int16_t(uint16_t(bigEndian(bytes, 2)));
}

// The binary format counts days and microseconds from 2000-01-01.
constexpr int64_t kDaysFrom1970To2000 = 10957;

struct CivilDay {
    int64_t year;  // 0 is 1 BC
    int month;
    int day;
};

// The day of the proleptic Gregorian calendar, in eras of 400 years from 0000-03-01.
CivilDay civilDay(int64_t daysFrom2000)
{
    const int64_t days = daysFrom2000 + kDaysFrom1970To2000 + 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const int month = int(shifted < 10 ? shifted + 3 : shifted - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// "YYYY-MM-DD" of a day of the years 1 to 9999 at out.
void writeDay(char *out, const CivilDay &day)
{
    const auto year = int(day.year);
    const char text[] = {char('0' + year / 1000),
                         char('0' + year / 100 % 10),
                         char('0' + year / 10 % 10),
                         char('0' + year % 10),
                         '-',
                         char('0' + day.month / 10),
                         char('0' + day.month % 10),
                         '-',
                         char('0' + day.day / 10),
                         char('0' + day.day % 10)};
    std::memcpy(out, text, sizeof text);
}

// "HH:MM:SS.ffffff" of a time of day at out.
void writeTimeOfDay(char *out, int64_t microseconds)
{
    const int64_t seconds = microseconds / 1000000;
    int64_t fraction = microseconds % 1000000;
    char text[] = {char('0' + seconds / 36000),
                   char('0' + seconds / 3600 % 10),
                   ':',
                   char('0' + seconds / 600 % 6),
                   char('0' + seconds / 60 % 10),
                   ':',
                   char('0' + seconds % 60 / 10),
                   char('0' + seconds % 10),
                   '.',
                   '0',
                   '0',
                   '0',
                   '0',
                   '0',
                   '0'};
    for (size_t i = sizeof text - 1; fraction != 0; --i, fraction /= 10)
        text[i] = char('0' + fraction % 10);
    std::memcpy(out, text, sizeof text);
}

bool fourDigitYear(const CivilDay &day)
{
    return day.year >= 1 && day.year <= 9999;
}

// Appends "YYYY-MM-DD" of a day, and whether it is before year 1 (BC, its
// year counted from 1 as the server prints it).
bool appendDay(std::string &text, const CivilDay &civil)
{
    int64_t year = civil.year;
    const bool bc = year <= 0;
    if (bc)
        year = 1 - year;
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, year).ptr;
    text.append(size_t(std::max<ptrdiff_t>(0, 4 - (end - digits))), '0').append(digits, size_t(end - digits));
    const char rest[] = {'-', char('0' + civil.month / 10), char('0' + civil.month % 10),
                         '-', char('0' + civil.day / 10),   char('0' + civil.day % 10)};
    text.append(rest, sizeof rest);
    return bc;
}

// Appends "HH:MM:SS" and the fraction of a second without its trailing
// zeros, as the server prints a time.
void appendTimeOfDay(std::string &text, int64_t microseconds)
{
    const int64_t seconds = microseconds / 1000000;
    const char clock[] = {char('0' + seconds / 36000),   char('0' + seconds / 3600 % 10), ':',
                          char('0' + seconds / 600 % 6), char('0' + seconds / 60 % 10),   ':',
                          char('0' + seconds % 60 / 10), char('0' + seconds % 10)};
    text.append(clock, sizeof clock);
    int64_t fraction = microseconds % 1000000;
    if (fraction == 0)
        return;
    char digits[7] = {'.'};
    for (int i = 6; i >= 1; --i, fraction /= 10)
        digits[i] = char('0' + fraction % 10);
    size_t used = sizeof digits;
    while (digits[used - 1] == '0')
        --used;
    text.append(digits, used);
}

// The text the server prints for a numeric of the binary format: weight and
// digits in base 10000, dscale decimals.
std::string numericText(const char *value, size_t length)
{
    const int ndigits = int16At(value);
    const int weight = int16At(value + 2);
    const uint16_t sign = uint16_t(int16At(value + 4));
    const int dscale = int16At(value + 6);
    switch (sign) {
    case 0xC000:
        return "NaN";
    case 0xD000:
        return "Infinity";
    case 0xF000:
        return "-Infinity";
    default:
        break;
    }
    const auto appendGroup = [&](std::string &out, int position) {
        const int i = weight - position;
        int digit = i >= 0 && i < ndigits && size_t(8 + 2 * i + 2) <= length ? int16At(value + 8 + 2 * i) : 0;
        char group[4];
        for (int k = 3; k >= 0; --k, digit /= 10)
            group[k] = char('0' + digit % 10);
        out.append(group, 4);
    };
    std::string text;
    for (int position = weight; position >= 0; --position)
        appendGroup(text, position);
    const size_t lead = std::min(text.find_first_not_of('0'), text.size());
    text.erase(0, lead);
    if (text.empty())
        text = "0";
    if (sign == 0x4000)
        text.insert(0, 1, '-');
    if (dscale > 0) {
        std::string fraction;
        for (int position = -1; fraction.size() < size_t(dscale); --position)
            appendGroup(fraction, position);
        text.append(1, '.').append(fraction, 0, size_t(dscale));
    }
    return text;
}

// A numeric of the binary format as its value unscaled by 10^dscale, when
// that fits 64 bits.
bool unscaledNumeric(const char *value, size_t length, int64_t &unscaled, int32_t &decimals)
{
    const int ndigits = int16At(value);
    const int weight = int16At(value + 2);
    const uint16_t sign = uint16_t(int16At(value + 4));
    const int dscale = int16At(value + 6);
    if ((sign != 0 && sign != 0x4000) || dscale < 0 || length < size_t(8 + 2 * ndigits))
        return false;
    // Base 10000 positions from the highest to the last one of the scale.
    const int groups = (dscale + 3) / 4;
    const int top = std::max(weight, 0);
    if (top + groups + 1 > 4)
        return false;
    uint64_t magnitude = 0;
    for (int position = top; position >= -groups; --position) {
        const int i = weight - position;
        magnitude = magnitude * 10000 + uint64_t(i >= 0 && i < ndigits ? int16At(value + 8 + 2 * i) : 0);
    }
    for (int k = 4 * groups; k > dscale; --k)
        magnitude /= 10;
    unscaled = sign == 0x4000 ? -int64_t(magnitude) : int64_t(magnitude);
    decimals = dscale;
    return true;
}

}  // namespace

int64_t daysFrom2000(int64_t year, int month, int day)
{
    // civilDay's eras backwards: years from March on, so that a leap day ends its year.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 - kDaysFrom1970To2000;
}

bool readableAsBinary(const std::vector<PgColumn> &columns)
{
    for (const PgColumn &column : columns) {
        switch (column.type) {
        case kBool:
        case kBytea:
        case kInt2:
        case kInt4:
        case kInt8:
        case kText:
        case kFloat4:
        case kFloat8:
        case kBpchar:
        case kVarchar:
        case kDate:
        case kTime:
        case kTimestamp:
        case kTimestamptz:
        case kNumeric:
            break;
        default:
            return false;
        }
    }
    return true;
}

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

bool PgValueImages::appendBinary(std::string &image, const char *value, size_t length, const PgColumn &column,
                                 std::string &why, std::string &sqlState) const
{
    const FieldDescription &field = column.field;
    if (!value || (field.type != kCharType && field.type != kDateTimeType && field.type != kPackedType))
        return append(image, value, length, column, why, sqlState);
    std::string &text = text_;
    text.clear();
    switch (column.type) {
    case kInt2:
    case kInt4:
    case kInt8: {
        if (length != 2 && length != 4 && length != 8)
            break;
        const uint64_t bits = bigEndian(value, length) << (64 - 8 * length);
        if (appendPackedImage(image, int64_t(bits) >> (64 - 8 * length), 0, field, why))
            return true;
        sqlState = "22003";
        return false;
    }
    case kNumeric: {
        if (length < 8)
            break;
        int64_t unscaled = 0;
        int32_t decimals = 0;
        if (unscaledNumeric(value, length, unscaled, decimals)) {
            if (appendPackedImage(image, unscaled, decimals, field, why))
                return true;
            sqlState = "22003";
            return false;
        }
        text = numericText(value, length);
        break;
    }
    case kDate: {
        if (length != 4)
            break;
        const int32_t days = int32_t(uint32_t(bigEndian(value, 4)));
        if (days == std::numeric_limits<int32_t>::max())
            text = "infinity";
        else if (days == std::numeric_limits<int32_t>::min())
            text = "-infinity";
        else if (const CivilDay day = civilDay(days); fourDigitYear(day) && field.length == kDateLength) {
            // The image is the text the server would print, and a valid date.
            image.resize(image.size() + kDateLength);
            writeDay(image.data() + image.size() - kDateLength, day);
            return true;
        } else if (appendDay(text, day)) {
            text += " BC";
        }
        break;
    }
    case kTime:
        if (length != 8)
            break;
        appendTimeOfDay(text, int64_t(bigEndian(value, 8)));
        break;
    case kTimestamp:
    case kTimestamptz: {
        if (length != 8)
            break;
        const int64_t microseconds = int64_t(bigEndian(value, 8));
        if (microseconds == std::numeric_limits<int64_t>::max()) {
            text = "infinity";
            break;
        }
        if (microseconds == std::numeric_limits<int64_t>::min()) {
            text = "-infinity";
            break;
        }
        int64_t days = microseconds / kMicrosecondsADay;
        int64_t time = microseconds % kMicrosecondsADay;
        if (time < 0) {
            time += kMicrosecondsADay;
            --days;
        }
        const CivilDay day = civilDay(days);
        if (fourDigitYear(day) && field.length == kTimestampLength) {
            image.resize(image.size() + kTimestampLength);
            char *out = image.data() + image.size() - kTimestampLength;
            writeDay(out, day);
            out[kDateLength] = ' ';
            writeTimeOfDay(out + kDateLength + 1, time);
            return true;
        }
        const bool bc = appendDay(text, day);
        text += ' ';
        appendTimeOfDay(text, time);
        if (column.type == kTimestamptz)
            text += "+00";
        if (bc)
            text += " BC";
        break;
    }
    default:
        // Text has the same bytes in either format.
        return append(image, value, length, column, why, sqlState);
    }
    if (text.empty()) {
        why =
            "the server sent a value of " + std::to_string(length) + " bytes, which is no value of its type";
        sqlState = "HY000";
        return false;
    }
    return append(image, text.data(), text.size(), column, why, sqlState);
}

}  // namespace keldor

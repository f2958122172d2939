// Parameter values in COPY's binary format. The values come checked from
// the row image: decimals as plain text with every decimal of the field,
// dates, times and timestamps as valid ISO text.
#include "pgbinary.h"

#include "imagetext.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace keldor {

namespace {

constexpr PgType kInt8 = 20;
constexpr PgType kInt2 = 21;
constexpr PgType kInt4 = 23;
constexpr PgType kText = 25;
constexpr PgType kBpchar = 1042;
constexpr PgType kVarchar = 1043;
constexpr PgType kDate = 1082;
constexpr PgType kTime = 1083;
constexpr PgType kTimestamp = 1114;
constexpr PgType kNumeric = 1700;

constexpr uint16_t kNumericNegative = 0x4000;
constexpr size_t kNumericGroups = 16;  // a DECIMAL's 31 digits take 9
constexpr int64_t kMicrosecondsADay = 86400000000LL;
constexpr int64_t kDaysFrom1970To2000 = 10957;

// Writes value's last bytes at out, most significant first, and moves out
// behind them.
void putBigEndian(char *&out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    out += bytes;
}

// Days of "YYYY-MM-DD" since 2000-01-01, in the proleptic Gregorian
// calendar the server uses; nullopt for any other text.
std::optional<int64_t> daysOf(std::string_view iso)
{
    if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-')
        return std::nullopt;
    int64_t year = digitsAt(iso, 0, 4);
    const int64_t month = digitsAt(iso, 5, 2);
    const int64_t day = digitsAt(iso, 8, 2);
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1
        || day > days[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    // Years from March on, so that a leap day ends its year.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = year / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 - kDaysFrom1970To2000;
}

// Microseconds of "hh:mm:ss" or "hh:mm:ss.ffffff" since midnight; nullopt
// for any other text.
std::optional<int64_t> microsecondsOf(std::string_view time)
{
    if ((time.size() != 8 && time.size() != 15) || time[2] != ':' || time[5] != ':')
        return std::nullopt;
    const int hour = digitsAt(time, 0, 2);
    const int minute = digitsAt(time, 3, 2);
    const int second = digitsAt(time, 6, 2);
    const int fraction = time.size() == 15 && time[8] == '.' ? digitsAt(time, 9, 6)
                         : time.size() == 8                  ? 0
                                                             : -1;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || fraction < 0)
        return std::nullopt;
    return (int64_t(hour) * 3600 + minute * 60 + second) * 1000000 + fraction;
}

// A plain decimal ("-12345.6700") as base-10000 digit groups, the weight of
// the first, its sign and its decimals; false for any other text.
bool putNumeric(char *&out, std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t point = text.find('.');
    std::string_view integers = text.substr(0, point);
    const std::string_view fractions = point == std::string_view::npos ? "" : text.substr(point + 1);
    const auto digitsOnly = [](std::string_view digits) {
        return digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (integers.empty() || !digitsOnly(integers) || !digitsOnly(fractions)
        || (point != std::string_view::npos && fractions.empty()))
        return false;
    while (!integers.empty() && integers[0] == '0')
        integers.remove_prefix(1);
    // The groups are aligned on the point: the integers padded in front, the fractions behind.
    std::array<uint16_t, kNumericGroups> groups{};
    const size_t lead = (4 - integers.size() % 4) % 4;
    const size_t count = (lead + integers.size() + fractions.size() + 3) / 4;
    if (count > groups.size())
        return false;
    int weight = int((lead + integers.size()) / 4) - 1;
    size_t at = lead;
    const auto put = [&](char digit) {
        groups[at / 4] = uint16_t(groups[at / 4] * 10 + (digit - '0'));
        ++at;
    };
    for (const char c : integers)
        put(c);
    for (const char c : fractions)
        put(c);
    for (; at % 4 != 0; ++at)
        groups[at / 4] = uint16_t(groups[at / 4] * 10);
    size_t first = 0;
    size_t end = count;
    while (first < end && groups[first] == 0) {
        ++first;
        --weight;
    }
    while (end > first && groups[end - 1] == 0)
        --end;
    const bool zero = first == end;
    const size_t n = end - first;
    putBigEndian(out, 8 + 2 * n, 4);
    putBigEndian(out, n, 2);
    putBigEndian(out, uint16_t(int16_t(zero ? 0 : weight)), 2);
    putBigEndian(out, negative && !zero ? kNumericNegative : 0, 2);
    putBigEndian(out, fractions.size(), 2);
    for (size_t i = first; i < end; ++i)
        putBigEndian(out, groups[i], 2);
    return true;
}

bool putInteger(char *&out, const ParameterValue &value, int bytes)
{
    if (!value.integer)
        return false;
    const int64_t most = bytes == 8 ? INT64_MAX : (int64_t(1) << (8 * bytes - 1)) - 1;
    if (*value.integer > most || *value.integer < -most - 1)
        return false;
    putBigEndian(out, uint64_t(bytes), 4);
    putBigEndian(out, uint64_t(*value.integer), bytes);
    return true;
}

bool putMicroseconds(char *&out, std::optional<int64_t> microseconds)
{
    if (!microseconds)
        return false;
    putBigEndian(out, 8, 4);
    putBigEndian(out, uint64_t(*microseconds), 8);
    return true;
}

bool putValue(char *&out, const ParameterValue &value, PgBinaryKind kind)
{
    if (value.null || kind == PgBinaryKind::Null) {
        putBigEndian(out, 0xFFFFFFFF, 4);
        return true;
    }
    const std::string_view text = value.text;
    switch (kind) {
    case PgBinaryKind::Null:
        return true;
    case PgBinaryKind::Text:
        if (text.size() > size_t(INT32_MAX))
            return false;
        putBigEndian(out, text.size(), 4);
        std::memcpy(out, text.data(), text.size());
        out += text.size();
        return true;
    case PgBinaryKind::Int2:
        return putInteger(out, value, 2);
    case PgBinaryKind::Int4:
        return putInteger(out, value, 4);
    case PgBinaryKind::Int8:
        return putInteger(out, value, 8);
    case PgBinaryKind::Numeric:
        return putNumeric(out, text);
    case PgBinaryKind::Date: {
        const std::optional<int64_t> days = daysOf(text);
        if (!days)
            return false;
        putBigEndian(out, 4, 4);
        putBigEndian(out, uint64_t(*days), 4);
        return true;
    }
    case PgBinaryKind::Time:
        return putMicroseconds(out, microsecondsOf(text));
    case PgBinaryKind::Timestamp: {
        const std::optional<int64_t> days = daysOf(text.substr(0, 10));
        const std::optional<int64_t> time =
            text.size() > 11 && text[10] == ' ' ? microsecondsOf(text.substr(11)) : std::nullopt;
        return putMicroseconds(out, days && time ? std::optional(*days * kMicrosecondsADay + *time)
                                                 : std::nullopt);
    }
    }
    return false;
}

}  // namespace

std::optional<PgBinaryKind> pgBinaryKind(PgType base, const FieldDescription &field)
{
    if (field.generated || parameterWidth(field) == 0)
        return PgBinaryKind::Null;
    switch (base) {
    case kBpchar:
    case kVarchar:
    case kText:
        return field.type == kCharType ? std::optional(PgBinaryKind::Text) : std::nullopt;
    case kInt2:
        return field.type == kPackedType && field.scale == 0 ? std::optional(PgBinaryKind::Int2)
                                                             : std::nullopt;
    case kInt4:
        return field.type == kPackedType && field.scale == 0 ? std::optional(PgBinaryKind::Int4)
                                                             : std::nullopt;
    case kInt8:
        return field.type == kPackedType && field.scale == 0 ? std::optional(PgBinaryKind::Int8)
                                                             : std::nullopt;
    case kNumeric:
        return field.type == kPackedType ? std::optional(PgBinaryKind::Numeric) : std::nullopt;
    case kDate:
        return field.type == kDateTimeType ? std::optional(PgBinaryKind::Date) : std::nullopt;
    case kTime:
        return field.type == kDateTimeType ? std::optional(PgBinaryKind::Time) : std::nullopt;
    case kTimestamp:
        return field.type == kDateTimeType ? std::optional(PgBinaryKind::Timestamp) : std::nullopt;
    default:
        return std::nullopt;
    }
}

void appendPgBinaryHeader(std::string &out)
{
    static constexpr char signature[] = "PGCOPY\n\377\r\n";
    out.append(signature, sizeof signature);  // its closing zero byte is part of it
    out.append(8, '\0');                      // no flags, no header extension
}

void appendPgBinaryTrailer(std::string &out)
{
    out.append(2, '\xFF');  // a field count of -1
}

bool appendPgBinaryRow(std::string &out, const std::vector<ParameterValue> &values,
                       const std::vector<PgBinaryKind> &kinds)
{
    // Room for the longest form of each value, then written in place: one
    // append a byte was most of a row's work.
    constexpr size_t kLongestFixed = 8 + 2 * kNumericGroups;
    const size_t start = out.size();
    size_t most = 2;
    for (size_t i = 0; i < values.size(); ++i)
        most += 4
                + (values[i].null                   ? 0
                   : kinds[i] == PgBinaryKind::Text ? values[i].text.size()
                                                    : kLongestFixed);
    out.resize(start + most);
    char *at = out.data() + start;
    putBigEndian(at, values.size(), 2);
    for (size_t i = 0; i < values.size(); ++i) {
        if (!putValue(at, values[i], kinds[i])) {
            out.resize(start);
            return false;
        }
    }
    out.resize(size_t(at - out.data()));
    return true;
}

}  // namespace keldor

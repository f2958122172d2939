// Parameter values in COPY's binary format. The values come checked from
// the row image: decimals as plain text with every decimal of the field,
// dates, times and timestamps as valid ISO text.
#include "pgbinary.h"

#include "datetimeimage.h"
#include "imagetext.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace keldor {

namespace {

// Turns rows of parameter values into the byte stream of a binary COPY. A kind is first chosen for
// each column, then the header goes out, a row per call, and the trailer. Within a row each value
// is a four-byte length followed by its bytes, written through one moving pointer into space the
// row function has reserved beforehand. The value writers do not check that space, so its estimate
// and their output must be kept in step. A value that does not fit its kind makes the whole row
// fail and leaves the output as it was.
constexpr uint16_t kNumericNegative = 0x4000;
// Also the bound behind the room reserved for each fixed-size value, so raising it makes every
// row's reservation larger.
constexpr size_t kNumericGroups = 16;  // a DECIMAL's 31 digits take 9

// Writes value's last bytes at out, most significant first, and moves out
// behind them.
void putBigEndian(char *&out, uint64_t value, int bytes)
{
    // Filled from the last byte back, so only the low bytes of value are used. A negative number
    // cast to uint64_t therefore keeps its two's complement form at any width: -1 in 2 bytes is FF
    // FF.
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    out += bytes;
}

// Days of "YYYY-MM-DD" since 2000-01-01; nullopt for any other text.
std::optional<int64_t> daysOf(std::string_view iso)
{
    // The length is tested too, so a date with anything behind it is refused.
    if (iso.size() != 10 || !validDate(iso))
        return std::nullopt;
    return daysFrom2000(digitsAt(iso, 0, 4), digitsAt(iso, 5, 2), digitsAt(iso, 8, 2));
}

// Microseconds of "hh:mm:ss" or "hh:mm:ss.ffffff" since midnight; nullopt
// for any other text.
std::optional<int64_t> microsecondsOf(std::string_view time)
{
    if ((time.size() != 8 && time.size() != 15) || !validTime(time))
        return std::nullopt;
    // Fifteen characters without a point at index 8 give -1, which the next test refuses. A
    // fraction has to have all six digits: "00:00:01.000005" gives 1000005, while "00:00:01.5" has
    // already failed on its length.
    const int fraction = time.size() == 8 ? 0 : time[8] == '.' ? digitsAt(time, 9, 6) : -1;
    if (fraction < 0)
        return std::nullopt;
    // The hours are widened first because a day's microseconds do not fit in 32 bits.
    return (int64_t(digitsAt(time, 0, 2)) * 3600 + digitsAt(time, 3, 2) * 60 + digitsAt(time, 6, 2)) * 1000000
           + fraction;
}

// A plain decimal ("-12345.6700") as base-10000 digit groups, the weight of
// the first, its sign and its decimals; false for any other text.
bool putNumeric(char *&out, std::string_view text)
{
    // "-12345.6700" becomes the groups 1, 2345 and 6700 with weight 1, the negative sign and 4
    // decimals, 14 bytes behind the length. All refusals come before the first byte is written.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t point = text.find('.');
    std::string_view integers = text.substr(0, point);
    const std::string_view fractions = point == std::string_view::npos ? "" : text.substr(point + 1);
    const auto digitsOnly = [](std::string_view digits) {
        return digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // At least one digit is needed before the point, and one behind it if there is a point: ".5",
    // "12." and "+5" are refused.
    if (integers.empty() || !digitsOnly(integers) || !digitsOnly(fractions)
        || (point != std::string_view::npos && fractions.empty()))
        return false;
    // Leading zeros would take up groups and raise the weight. For "0.5" no integer digits remain
    // and the weight starts at -1.
    while (!integers.empty() && integers[0] == '0')
        integers.remove_prefix(1);
    // The groups are aligned on the point: the integers padded in front, the fractions behind.
    std::array<uint16_t, kNumericGroups> groups{};
    // For "12345" the lead is 3, so the 1 stands alone in the first group and 2345 fills the
    // second.
    const size_t lead = (4 - integers.size() % 4) % 4;
    const size_t count = (lead + integers.size() + fractions.size() + 3) / 4;
    // Must come before the digits are stored, since put does not check its index.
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
    // Completes the last group: a fifth decimal 1, as in "0.00001", stands for 1000 in its group.
    for (; at % 4 != 0; ++at)
        groups[at / 4] = uint16_t(groups[at / 4] * 10);
    size_t first = 0;
    size_t end = count;
    // Each zero group dropped in front lowers the weight: "0.00001" has groups 0 and 1000, and
    // leaves 1000 with weight -2.
    while (first < end && groups[first] == 0) {
        ++first;
        --weight;
    }
    // Dropping these loses no decimals, as their number is sent separately: "5.0000" sends one
    // group and a scale of 4.
    while (end > first && groups[end - 1] == 0)
        --end;
    // Zero has no groups, and its weight and sign are set to 0, so "-0.00" goes as a plain zero
    // with 2 decimals.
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
    // Eight bytes are a case of their own because shifting a signed 1 by 63 and subtracting would
    // overflow. Two bytes give 32767, and the lower bound is -32768.
    const int64_t most = bytes == 8 ? INT64_MAX : (int64_t(1) << (8 * bytes - 1)) - 1;
    if (*value.integer > most || *value.integer < -most - 1)
        return false;
    putBigEndian(out, uint64_t(bytes), 4);
    putBigEndian(out, uint64_t(*value.integer), bytes);
    return true;
}

// Takes the optional as it is, so a time or timestamp that failed to parse is refused here.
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
        // A length of -1 marks NULL, and no bytes follow it.
        putBigEndian(out, 0xFFFFFFFF, 4);
        return true;
    }
    const std::string_view text = value.text;
    switch (kind) {
    case PgBinaryKind::Null:
        return true;
    case PgBinaryKind::Text:
        // The length field is a signed 32-bit number.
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
        // Dates before 2000 are negative: 1999-12-31 is -1, sent as FF FF FF FF.
        putBigEndian(out, uint64_t(*days), 4);
        return true;
    }
    case PgBinaryKind::Time:
        return putMicroseconds(out, microsecondsOf(text));
    case PgBinaryKind::Timestamp: {
        const std::optional<int64_t> days = daysOf(text.substr(0, 10));
        // The size is tested first because substr throws when its start lies beyond the end.
        const std::optional<int64_t> time =
            text.size() > 11 && text[10] == ' ' ? microsecondsOf(text.substr(11)) : std::nullopt;
        // The time is added to negative days as well: 1999-12-31 23:59:59 is one day back plus
        // 86399 seconds, which gives -1000000.
        return putMicroseconds(out, days && time ? std::optional(*days * kMicrosecondsADay + *time)
                                                 : std::nullopt);
    }
    }
    return false;
}

}  // namespace

// The column's base type and the field's type must agree. An integer column also needs scale 0, as
// its value is taken from the parsed integer and not from the text.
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
    // Appended by size, since the signature contains a zero byte.
    out.append(kPgBinarySignature, sizeof kPgBinarySignature);
    out.append(8, '\0');  // no flags, no header extension
}

void appendPgBinaryTrailer(std::string &out)
{
    // It stands where the next row would have its field count.
    out.append(2, '\xFF');  // a field count of -1
}

// kinds must have an entry for each value, in the same order.
bool appendPgBinaryRow(std::string &out, const std::vector<ParameterValue> &values,
                       const std::vector<PgBinaryKind> &kinds)
{
    // Room for the longest form of each value, then written in place: one
    // append a byte was most of a row's work.
    constexpr size_t kLongestFixed = 8 + 2 * kNumericGroups;
    const size_t start = out.size();
    // Two bytes for the field count, then four for each length. An Int2 and the text "abc" reserve
    // 2 + 44 + 7 = 53 bytes and use 15.
    size_t most = 2;
    for (size_t i = 0; i < values.size(); ++i)
        most += 4
                + (values[i].null                   ? 0
                   : kinds[i] == PgBinaryKind::Text ? values[i].text.size()
                                                    : kLongestFixed);
    out.resize(start + most);
    // Taken after the resize, which may move the buffer.
    char *at = out.data() + start;
    putBigEndian(at, values.size(), 2);
    for (size_t i = 0; i < values.size(); ++i) {
        if (!putValue(at, values[i], kinds[i])) {
            // Drops the values of this row already written, while earlier rows stay.
            out.resize(start);
            return false;
        }
    }
    // Cuts off the reserved bytes that the shorter forms left unused.
    out.resize(size_t(at - out.data()));
    return true;
}

}  // namespace keldor

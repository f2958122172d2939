// Values as the SQLite library stores them.
#include "sqlitevalues.h"

#include "datetimeimage.h"
#include "decimaltext.h"
#include "sqliteconnection.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace keldor {

namespace {

// The powers of ten that doubles hold exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The integer m whose text with scale decimals, m / 10^scale, reads back
// as value, found without the text. With m and 10^scale exact doubles the
// division rounds as reading the text does, and with |value| x 10^scale
// below 2^51 m is within a quarter of value x 10^scale: the integer that
// the fixed text of value carries. false sends value the long way.
bool scaledExactly(double value, int scale, int64_t &unscaled)
{
    if (scale < 0 || scale >= int(std::size(kPowersOfTen)))
        return false;
    const double power = kPowersOfTen[scale];
    if (!(std::fabs(value) < 0x1p51 / power))
        return false;
    unscaled = int64_t(std::nearbyint(value * power));
    return double(unscaled) / power == value;
}

}  // namespace

bool appendRealImage(std::string &image, double value, const FieldDescription &field, std::string &why)
{
    int64_t unscaled = 0;
    if (scaledExactly(value, field.scale, unscaled))
        return appendPackedImage(image, unscaled, field.scale, field, why);
    char text[400];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, field.scale);
    double back = 0;
    if (written.ec != std::errc() || std::from_chars(text, written.ptr, back).ptr != written.ptr
        || back != value) {
        char shortest[32];
        const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
        why = "value " + std::string(shortest, end) + " has more than " + std::to_string(field.scale)
              + " decimals";
        return false;
    }
    return appendPackedImage(image, std::string_view(text, written.ptr - text), field, why);
}

std::string_view storedText(const FieldDescription &field, std::string_view text)
{
    if (field.type == kCharType) {
        const size_t last = text.find_last_not_of(' ');
        return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
    }
    if (field.type == kDateTimeType && field.length == kTimestampLength && text.size() == 26
        && text[19] == '.') {
        const size_t last = text.find_last_not_of('0');
        return text.substr(0, last == 19 ? 19 : last + 1);
    }
    return text;
}

bool bindNumberText(sqlite3_stmt *statement, int index, const FieldDescription &field,
                    const ParameterValue &value, HostStatus &status)
{
    std::string_view number = value.text;
    if (number.starts_with('+'))
        number.remove_prefix(1);
    if (field.scale == 0) {
        int64_t integer = 0;
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), integer);
        if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
            status.fail(kRefused, "22003", "value " + value.text + " is beyond the host's integers");
            return false;
        }
        sqlite3_bind_int64(statement, index, integer);
        return true;
    }
    // The column stores decimals as doubles, exact to 15 digits only. A
    // number is plain without blanks or a "+" around it; anything else goes
    // as its text.
    DecimalText parts;
    const bool plain = scanDecimalText(number, parts) && number.front() != ' ' && number.back() != ' '
                       && number.front() != '+';
    if ((plain ? parts.significantDigits() : significantDigitsIn(number)) > 15) {
        status.fail(kRefused, "22003",
                    "value " + value.text + " has more digits than the host keeps exactly (15)");
        return false;
    }
    if (!plain) {
        bindText(statement, index, number);
        return true;
    }
    uint64_t unscaled = 0;  // the digits without the point, 15 at most
    for (const char *c = parts.integerBegin; c < parts.integerEnd; ++c)
        unscaled = unscaled * 10 + uint64_t(*c - '0');
    for (const char *c = parts.fractionBegin; c < parts.fractionEnd; ++c)
        unscaled = unscaled * 10 + uint64_t(*c - '0');
    const auto decimals = int(parts.fractions());
    // The nearest double, which SQLite's own reading of the text misses
    // now and then from six decimals on; such a value would not go out
    // again. Below 2^53 over an exact power of ten one division rounds
    // to it, as reading the text correctly does.
    double nearest = 0;
    if (decimals < int(std::size(kPowersOfTen))) {
        nearest = double(unscaled) / kPowersOfTen[decimals];
        nearest = parts.negative ? -nearest : nearest;
    } else if (const auto parsed = std::from_chars(number.data(), number.data() + number.size(), nearest,
                                                   std::chars_format::fixed);
               parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
        bindText(statement, index, number);
        return true;
    }
    sqlite3_bind_double(statement, index, nearest);
    return true;
}

}  // namespace keldor

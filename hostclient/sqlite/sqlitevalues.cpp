// Values as the SQLite library stores them.
#include "sqlitevalues.h"

#include "decimaltext.h"
#include "sqliteconnection.h"

#include <algorithm>
#include <charconv>

namespace keldor {

bool appendRealImage(std::string &image, double value, const FieldDescription &field, std::string &why)
{
    int64_t unscaled = 0;
    if (scaledExactly(value, field.scale, unscaled))
        return appendPackedImage(image, unscaled, field.scale, field, why);
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, field.scale);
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

bool bindNumber(sqlite3_stmt *statement, int index, const FieldDescription &field, const ParameterValue &value,
                HostStatus &status)
{
    if (field.scale == 0 && value.integer) {
        sqlite3_bind_int64(statement, index, *value.integer);
        return true;
    }
    std::string_view number = value.text;
    if (number.starts_with('+'))
        number.remove_prefix(1);
    if (field.scale == 0) {
        int64_t integer = 0;
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), integer);
        if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
            status.fail(kRefused, "22003", "field " + field.name + ": value " + value.text
                                               + " is beyond the host's integers");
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
        status.fail(kRefused, "22003", "field " + field.name + ": value " + value.text
                                           + " has more digits than the host keeps exactly (15)");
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

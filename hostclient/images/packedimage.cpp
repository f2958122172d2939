// Packed decimal fields of a record image. Every value of a row passes
// here, so the common numbers take the short way without allocating.
#include "packedimage.h"

#include "decimaltext.h"
#include "imagetext.h"
#include "packed.h"
#include "packeddigits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>

namespace keldor {

namespace {

// The largest field the common numbers take the short way: 31 digits and the sign.
constexpr int32_t kStackPackedBytes = 16;

int16_t precisionOf(const FieldDescription &field)
{
    return field.precision > 0 ? field.precision : int16_t(2 * field.length - 1);
}

std::string decimalName(const FieldDescription &field)
{
    return "DECIMAL(" + std::to_string(precisionOf(field)) + "," + std::to_string(field.scale) + ")";
}

// Integer digits of the n packed bytes, leading zeros not counted.
int32_t integerDigits(const char *packed, int32_t n, int32_t scale)
{
    const int32_t room = 2 * n - 1 - scale;
    for (int32_t i = 0; i < room; ++i) {
        const auto byte = static_cast<unsigned char>(packed[i / 2]);
        if ((i % 2 == 0 ? byte >> 4 : byte & 0x0F) != 0)
            return room - i;
    }
    return 0;
}

// text into the n packed bytes at packed, checked against the declared precision.
PackedFault toPacked(std::string_view text, const FieldDescription &field, char *packed)
{
    if (text.size() > size_t(INT32_MAX))
        return PackedFault::NotANumber;
    switch (hlxDT_ASCIIToPacked(packed, text.data(), int32_t(text.size()), field.length, field.scale)) {
    case 0:
        return integerDigits(packed, field.length, field.scale) <= precisionOf(field) - field.scale
                   ? PackedFault::None
                   : PackedFault::TooManyDigits;
    case kPackedOverflow:
        return PackedFault::TooManyDigits;
    case kPackedBadScale:
        return PackedFault::BadScale;
    default:
        return PackedFault::NotANumber;
    }
}

constexpr auto kPowersOfTen = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t power = 1;
    for (uint64_t &entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// The digits of value, 0 for 0: its bits times log10(2) are one short at most.
int32_t decimalDigits(uint64_t value)
{
    const auto estimate = size_t(std::bit_width(value) * 1233) >> 12;
    return int32_t(estimate) + (value >= kPowersOfTen[estimate] ? 1 : 0);
}

// unscaled / 10^decimals into the n packed bytes at packed; false, with
// packed untouched, unless it fits the field as its text would.
bool packUnscaled(uint64_t magnitude, bool negative, int32_t decimals, const FieldDescription &field,
                  char *packed)
{
    const int32_t n = field.length;
    if (n < 1 || field.scale < 0 || field.scale > 2 * n - 1 || decimals > field.scale)
        return false;
    const int32_t room = 2 * n - 1 - field.scale;
    const int32_t integers = std::max(decimalDigits(magnitude) - decimals, 0);
    if (integers > room || integers > precisionOf(field) - field.scale)
        return false;

    auto *bytes = reinterpret_cast<unsigned char *>(packed);
    writePackedMagnitude(bytes, n, room - 1 + decimals, magnitude, negative);
    return true;
}

// "-12.34" for -1234 with 2 decimals.
std::string decimalText(uint64_t magnitude, bool negative, int32_t decimals)
{
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    std::string text = negative ? "-" : "";
    const auto count = int32_t(end - digits);
    if (count <= decimals)
        text.append(size_t(decimals - count + 1), '0');
    text.append(digits, size_t(end - digits));
    if (decimals > 0)
        text.insert(text.size() - size_t(decimals), 1, '.');
    return text;
}
}  // namespace

std::string describePackedFault(PackedFault fault, std::string_view shown, const FieldDescription &field)
{
    switch (fault) {
    case PackedFault::TooManyDigits:
        return "value " + std::string(trimmed(shown)) + " has more digits than " + decimalName(field)
               + " holds";
    case PackedFault::BadScale:
        return "a packed field of " + std::to_string(field.length) + " bytes cannot have "
               + std::to_string(field.scale) + " decimals";
    default:
        return quoted(shown) + " is not a number";
    }
}

// Checked as toPacked checks it, in one pass and without the packed bytes.
PackedFault plainDecimalOf(std::string_view text, const FieldDescription &field, ParameterValue &value)
{
    const int64_t scale = field.scale;
    const int64_t digits = 2 * int64_t(field.length) - 1;
    if (text.size() > size_t(INT32_MAX))
        return PackedFault::NotANumber;
    if (field.length < 1 || scale < 0 || scale > digits)
        return PackedFault::BadScale;

    DecimalText number;
    if (!scanDecimalText(text, number))
        return PackedFault::NotANumber;
    const bool negative = number.negative;
    const char *integerBegin = number.integerBegin;
    const char *integerEnd = number.integerEnd;
    const char *fractionBegin = number.fractionBegin;
    const int64_t integers = number.integers();
    const int64_t fractions = number.fractions();
    if (integers > digits - scale || fractions > scale || integers > precisionOf(field) - scale)
        return PackedFault::TooManyDigits;

    // Zero has no sign.
    const bool zero = number.isZero();
    std::string &out = value.text;
    if (negative && !zero)
        out += '-';
    if (integers == 0)
        out += '0';
    else
        out.append(integerBegin, size_t(integers));
    if (scale > 0) {
        out += '.';
        out.append(fractionBegin, size_t(fractions));
        out.append(size_t(scale - fractions), '0');
        return PackedFault::None;
    }
    // 19 digits fit 64 unsigned bits; the sign decides the most there may be.
    if (integers <= 19) {
        uint64_t magnitude = 0;
        for (const char *c = integerBegin; c < integerEnd; ++c)
            magnitude = magnitude * 10 + uint64_t(*c - '0');
        if (magnitude <= uint64_t(INT64_MAX) + (negative ? 1 : 0))
            value.integer = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    }
    return PackedFault::None;
}

bool appendPackedImage(std::string &image, std::string_view decimal, const FieldDescription &field,
                       std::string &why)
{
    // Decimals beyond the scale are dropped only when they are zeros.
    std::string_view text = decimal;
    const size_t point = text.find('.');
    if (point != std::string_view::npos && field.scale >= 0) {
        const size_t kept = point + 1 + size_t(field.scale);
        const size_t digitsEnd = std::min(text.find_first_not_of("0123456789", point + 1), text.size());
        if (digitsEnd > kept && allZeros(text.substr(kept, digitsEnd - kept))
            && isBlank(text.substr(digitsEnd)))
            text = text.substr(0, kept);
    }
    if (field.length < 1) {
        why = "a packed field of " + std::to_string(field.length) + " bytes holds no number";
        return false;
    }
    const size_t start = image.size();
    image.resize(start + size_t(field.length));
    const PackedFault fault = toPacked(text, field, image.data() + start);
    if (fault != PackedFault::None) {
        image.resize(start);
        why = describePackedFault(fault, decimal, field);
        return false;
    }
    return true;
}

bool appendPackedImage(std::string &image, int64_t unscaled, int32_t decimals, const FieldDescription &field,
                       std::string &why)
{
    if (decimals < 0) {
        why = "a number cannot have " + std::to_string(decimals) + " decimals";
        return false;
    }
    const bool negative = unscaled < 0;
    const uint64_t magnitude = negative ? 0 - uint64_t(unscaled) : uint64_t(unscaled);
    // Packed on the stack and appended: the image is not zeroed first.
    char packed[kStackPackedBytes];
    if (field.length <= kStackPackedBytes && packUnscaled(magnitude, negative, decimals, field, packed)) {
        image.append(packed, size_t(field.length));
        return true;
    }
    // Whatever does not fit is refused as its text is.
    return appendPackedImage(image, decimalText(magnitude, negative, decimals), field, why);
}

}  // namespace keldor

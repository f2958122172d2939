// Packed decimal to text and back. Both run per field per row, so they check
// everything before writing a byte and never allocate.
#include "packed.h"

#include <cstdint>

namespace {

constexpr unsigned char kPositiveSign = 0x0C;
constexpr unsigned char kNegativeSign = 0x0D;

// The upper bound is the digit count: n bytes hold 2n half-bytes and the last one is the sign, so
// n = 3 allows a decimalPosition of 0 to 5.
bool scaleFits(int32_t n, int32_t decimalPosition)
{
    return n >= 1 && decimalPosition >= 0 && int64_t(decimalPosition) <= 2 * int64_t(n) - 1;
}

// Half-byte i of the 2n - 1 digits, counted from the left.
unsigned digitAt(const unsigned char *bytes, int64_t i)
{
    // Even i is the high half: bytes 12 3C give 1, 2, 3 for i = 0, 1, 2.
    const unsigned char byte = bytes[i / 2];
    return i % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

extern "C" int32_t hlxDT_PackedToASCII(char *target, const char *source, int32_t n,
                                       int32_t decimalPosition)
{
    if (!scaleFits(n, decimalPosition))
        return kPackedBadScale;
    const auto *bytes = reinterpret_cast<const unsigned char *>(source);
    const int64_t digits = 2 * int64_t(n) - 1;
    for (int64_t i = 0; i < digits; ++i) {
        if (digitAt(bytes, i) > 9)
            return kPackedBadDigit;
    }
    const unsigned sign = bytes[n - 1] & 0x0F;
    // A to F are sign half-bytes; B and D read as minus, the other four as plus.
    if (sign < 0x0A)
        return kPackedBadSign;

    // No terminating zero is written, so target needs digits + 1 characters, plus one for the
    // point when decimalPosition is above 0. Bytes 12 3D with decimalPosition 1 become "-12.3".
    char *out = target;
    *out++ = (sign == 0x0B || sign == kNegativeSign) ? '-' : '+';
    const int64_t integerDigits = digits - decimalPosition;
    for (int64_t i = 0; i < digits; ++i) {
        if (i == integerDigits)
            *out++ = '.';
        *out++ = char('0' + digitAt(bytes, i));
    }
    return 0;
}

extern "C" int32_t hlxDT_ASCIIToPacked(char *target, const char *text, int32_t textLength,
                                       int32_t n, int32_t decimalPosition)
{
    if (!scaleFits(n, decimalPosition))
        return kPackedBadScale;
    if (textLength < 0)
        return kPackedBadText;

    const char *p = text;
    const char *end = text + textLength;
    while (p < end && *p == ' ')
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const char *digitsBegin = p;
    // Leading zeros take no integer room, so "000123" fits n = 2; digitsBegin stays in front of
    // them so that a plain "0" still counts as having a digit.
    while (p < end && *p == '0')
        ++p;
    const char *integerBegin = p;
    while (p < end && isDigit(*p))
        ++p;
    const char *integerEnd = p;
    const char *fractionBegin = p;
    const char *fractionEnd = p;
    if (p < end && *p == '.') {
        fractionBegin = ++p;
        while (p < end && isDigit(*p))
            ++p;
        fractionEnd = p;
    }
    const bool anyDigit = integerEnd > digitsBegin || fractionEnd > fractionBegin;
    while (p < end && *p == ' ')
        ++p;
    if (p != end || !anyDigit)
        return kPackedBadText;

    const int64_t digits = 2 * int64_t(n) - 1;
    const int64_t integerRoom = digits - decimalPosition;
    // Trailing zeros of the fraction do count: "1.50" overflows a decimalPosition of 1.
    if (integerEnd - integerBegin > integerRoom || fractionEnd - fractionBegin > decimalPosition)
        return kPackedOverflow;

    auto *bytes = reinterpret_cast<unsigned char *>(target);
    // put only ORs half-bytes in, so old content must go first; positions it never reaches stay as
    // padding zeros.
    for (int32_t i = 0; i < n; ++i)
        bytes[i] = 0;
    bool zero = true;
    auto put = [&](int64_t i, char c) {
        const unsigned digit = unsigned(c - '0');
        zero = zero && digit == 0;
        bytes[i / 2] |= i % 2 == 0 ? digit << 4 : digit;
    };
    // Integer digits are right-aligned against the point, fraction digits left-aligned after it.
    // With n = 3 and decimalPosition 2, "-1.5" puts 1 at position 2 and 5 at position 3, giving 00
    // 15 0D.
    int64_t at = integerRoom - (integerEnd - integerBegin);
    for (const char *c = integerBegin; c < integerEnd; ++c)
        put(at++, *c);
    at = integerRoom;
    for (const char *c = fractionBegin; c < fractionEnd; ++c)
        put(at++, *c);
    // Zero has no sign: "-0" is stored as positive zero.
    bytes[n - 1] |= negative && !zero ? kNegativeSign : kPositiveSign;
    return 0;
}

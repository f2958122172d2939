// Packed decimal to text and back. Both run per field per row, so they check
// everything before writing a byte and never allocate.
#include "packed.h"

#include "packeddigits.h"

#include <cstdint>
#include <cstring>

namespace {

// The two digit characters of every byte, and whether both half-bytes are digits.
struct DigitPairs {
    char text[256][2];
    bool valid[256];
};

constexpr DigitPairs kDigitPairs = [] {
    DigitPairs pairs{};
    for (unsigned b = 0; b < 256; ++b) {
        pairs.text[b][0] = char('0' + (b >> 4));
        pairs.text[b][1] = char('0' + (b & 0x0F));
        pairs.valid[b] = (b >> 4) <= 9 && (b & 0x0F) <= 9;
    }
    return pairs;
}();

bool scaleFits(int32_t n, int32_t decimalPosition)
{
    return n >= 1 && decimalPosition >= 0 && int64_t(decimalPosition) <= 2 * int64_t(n) - 1;
}

}  // namespace

extern "C" int32_t hlxDT_PackedToASCII(char *target, const char *source, int32_t n, int32_t decimalPosition)
{
    if (!scaleFits(n, decimalPosition))
        return kPackedBadScale;
    const auto *bytes = reinterpret_cast<const unsigned char *>(source);
    const size_t last = size_t(n) - 1;
    bool digitsValid = (bytes[last] >> 4) <= 9;
    for (size_t i = 0; i < last; ++i)
        digitsValid &= kDigitPairs.valid[bytes[i]];
    if (!digitsValid)
        return kPackedBadDigit;
    const unsigned sign = bytes[last] & 0x0F;
    if (sign < 0x0A)
        return kPackedBadSign;

    target[0] = (sign == 0x0B || sign == keldor::kPackedNegativeSign) ? '-' : '+';
    char *digits = target + 1;
    for (size_t i = 0; i < last; ++i)
        std::memcpy(digits + 2 * i, kDigitPairs.text[bytes[i]], 2);
    digits[2 * last] = kDigitPairs.text[bytes[last]][0];
    // The point goes in front of the last decimalPosition digits.
    if (decimalPosition > 0) {
        char *point = digits + 2 * last + 1 - decimalPosition;
        std::memmove(point + 1, point, size_t(decimalPosition));
        *point = '.';
    }
    return 0;
}

extern "C" int32_t hlxDT_ASCIIToPacked(char *target, const char *text, int32_t textLength, int32_t n,
                                       int32_t decimalPosition)
{
    if (!scaleFits(n, decimalPosition))
        return kPackedBadScale;
    if (textLength < 0)
        return kPackedBadText;

    keldor::DecimalText number;
    if (!keldor::scanDecimalText(std::string_view(text, size_t(textLength)), number))
        return kPackedBadText;

    const int64_t integerRoom = 2 * int64_t(n) - 1 - decimalPosition;
    if (number.integers() > integerRoom || number.fractions() > decimalPosition)
        return kPackedOverflow;
    // Zero has no sign: "-0" is stored as positive zero.
    auto *bytes = reinterpret_cast<unsigned char *>(target);
    for (int32_t i = 0; i < n; ++i)
        bytes[i] = 0;
    keldor::writePackedDigits(bytes, n, decimalPosition, number);
    return 0;
}

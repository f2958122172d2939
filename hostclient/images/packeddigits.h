// Packed decimal bytes written: the sign half-bytes and the digits of a
// number, from its text or from its binary value. Runs per value, so it
// writes in place and never allocates.
#pragma once

#include "decimaltext.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace keldor {

constexpr unsigned char kPackedPositiveSign = 0x0C;
constexpr unsigned char kPackedNegativeSign = 0x0D;

// Digit i of the 2n - 1 of n packed bytes is the high half of byte i / 2
// when i is even, the low half when it is odd.

// Fills the n bytes at bytes, zeros before, for number with scale
// decimals: its integer digits end at digit 2n - 1 - scale. The number must
// fit; zero has no sign.
inline void writePackedDigits(unsigned char *bytes, int32_t n, int32_t scale, const DecimalText &number)
{
    bool zero = true;
    const auto put = [&](int64_t i, char c) {
        const unsigned digit = unsigned(c - '0');
        zero = zero && digit == 0;
        bytes[i / 2] |= i % 2 == 0 ? digit << 4 : digit;
    };
    const int64_t integerRoom = 2 * int64_t(n) - 1 - scale;
    int64_t at = integerRoom - number.integers();
    for (const char *c = number.integerBegin; c < number.integerEnd; ++c)
        put(at++, *c);
    at = integerRoom;
    for (const char *c = number.fractionBegin; c < number.fractionEnd; ++c)
        put(at++, *c);
    bytes[n - 1] |= number.negative && !zero ? kPackedNegativeSign : kPackedPositiveSign;
}

// The packed bytes of a decimal digit pair 00 to 99.
inline constexpr auto kPackedPairs = [] {
    std::array<unsigned char, 100> pairs{};
    for (unsigned i = 0; i < 100; ++i)
        pairs[i] = static_cast<unsigned char>((i / 10) << 4 | i % 10);
    return pairs;
}();

// The n bytes at bytes for magnitude, its last digit at digit last, and the
// sign. The digits must fit.
inline void writePackedMagnitude(unsigned char *bytes, int32_t n, int32_t last, uint64_t magnitude,
                                 bool negative)
{
    std::fill(bytes, bytes + n, 0);
    int32_t at = last;
    if (at % 2 == 0 && magnitude != 0) {
        bytes[at / 2] = static_cast<unsigned char>((magnitude % 10) << 4);
        magnitude /= 10;
        --at;
    }
    for (; magnitude != 0; magnitude /= 100, at -= 2)
        bytes[at / 2] = kPackedPairs[magnitude % 100];
    bytes[n - 1] |= negative ? kPackedNegativeSign : kPackedPositiveSign;
}

}  // namespace keldor

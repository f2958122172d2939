// Packed decimal to text and back: the data-translation library's
// hlxDT_PackedToASCII and its inverse.
//
// n source bytes hold 2n - 1 digits and a sign half-byte (C or F positive,
// D negative). The text is the sign, all 2n - 1 digits with leading zeros,
// and a "." before the last s digits when s > 0: 2n + 1 characters, or 2n
// when s = 0.
#pragma once

#include <cstdint>

// Codes other than 0.
constexpr int32_t kPackedBadDigit = 1;  // a digit half-byte above 9
constexpr int32_t kPackedBadSign = 2;   // a sign half-byte that is not A to F
constexpr int32_t kPackedBadScale = 3;  // s outside 0 to 2n - 1, or n < 1
constexpr int32_t kPackedBadText = 4;   // text that is not a number
constexpr int32_t kPackedOverflow = 5;  // more digits than the field holds

// Writes the text of the n packed bytes at source into target (at least
// 2n + 1 bytes; only the text's own characters are written). On a non-zero
// code target is left as it was.
extern "C" int32_t hlxDT_PackedToASCII(char *target, const char *source, int32_t n, int32_t decimalPosition);

// Writes n packed bytes for the number in text[0, textLength) with
// decimalPosition places. Blanks around the number, a leading "+" or "-",
// and at most decimalPosition decimals are accepted. On a non-zero code
// target is left as it was.
extern "C" int32_t hlxDT_ASCIIToPacked(char *target, const char *text, int32_t textLength, int32_t n,
                                       int32_t decimalPosition);

// Packed decimal to text and back: exact texts and bytes, every error code,
// the target left alone on error, and the round trip over all lengths and scales.
#include "packed.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes unsigned values because a constant such as 0x9C in a list of char would be a narrowing
// error where char is signed.
std::string bytes(std::initializer_list<unsigned> list)
{
    std::string out;
    for (unsigned b : list)
        out += char(b);
    return out;
}

// A target area with a guard so that writes past the text show.
std::string area(int32_t n)
{
    // The longest text is a sign, 2n - 1 digits and a point, 2n + 1 characters, so at least two
    // guard characters remain. For n = 5 the area has 13 and the text at most 11.
    return std::string(2 * n + 3, '*');
}

// A packed number, its count of decimal places and the exact text expected. The length n is taken
// from the size of packed.
struct ToTextCase {
    std::string packed;
    int32_t scale;
    std::string text;
};

// GoogleTest finds this function through the type's namespace and uses it to show the parameter.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ToTextCase &c, std::ostream *out)
{
    *out << c.text;
}

class PackedToText : public testing::TestWithParam<ToTextCase> {};

TEST_P(PackedToText, WritesSignDigitsAndPoint)
{
    const ToTextCase &c = GetParam();
    const auto n = int32_t(c.packed.size());
    std::string target = area(n);
    ASSERT_EQ(hlxDT_PackedToASCII(target.data(), c.packed.data(), n, c.scale), 0);
    EXPECT_EQ(target.substr(0, c.text.size()), c.text);
    // The guard must be whole right after the text, so not even a terminating zero may be written.
    EXPECT_EQ(target.substr(c.text.size()), std::string(target.size() - c.text.size(), '*'));
    // Checks the length rule that callers depend on to find the end of the text: 2n characters,
    // and one more for the point when scale is above 0. Five bytes with scale 2 give the 11
    // characters of "+0012345.67".
    EXPECT_EQ(c.text.size(), size_t(c.scale > 0 ? 2 * n + 1 : 2 * n));
}

// The sign half bytes A, C, E and F read as plus, B and D as minus. Leading zeros are kept, and a
// scale equal to the number of digits leaves nothing before the point, as in "-.5". A negative
// zero keeps its minus in this direction.
INSTANTIATE_TEST_SUITE_P(
    Values, PackedToText,
    testing::Values(ToTextCase{bytes({0x00, 0x12, 0x34, 0x56, 0x7C}), 2, "+0012345.67"},
                    ToTextCase{bytes({0x12, 0x34, 0x5C}), 0, "+12345"},
                    ToTextCase{bytes({0x12, 0x34, 0x5D}), 4, "-1.2345"},
                    ToTextCase{bytes({0x12, 0x34, 0x5F}), 1, "+1234.5"},
                    ToTextCase{bytes({0x12, 0x34, 0x5A}), 0, "+12345"},
                    ToTextCase{bytes({0x12, 0x34, 0x5B}), 0, "-12345"},
                    ToTextCase{bytes({0x12, 0x34, 0x5E}), 0, "+12345"}, ToTextCase{bytes({0x5C}), 0, "+5"},
                    ToTextCase{bytes({0x5D}), 1, "-.5"}, ToTextCase{bytes({0x00, 0x0D}), 0, "-000"},
                    ToTextCase{bytes({0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76, 0x54, 0x32, 0x1C}), 18,
                               "+9.876543210987654321"}));

// n is a field of its own here, because the cases with 0 and -1 cannot come from the size of
// packed.
struct BadPackedCase {
    std::string packed;
    int32_t n;
    int32_t scale;
    int32_t code;
};

void PrintTo(const BadPackedCase &c, std::ostream *out)
{
    *out << "n " << c.n << " scale " << c.scale << " code " << c.code;
}

class PackedToTextErrors : public testing::TestWithParam<BadPackedCase> {};

TEST_P(PackedToTextErrors, ReturnCodeAndTargetUntouched)
{
    const BadPackedCase &c = GetParam();
    // Gives the target a usable size for n = 0 and n = -1 too.
    std::string target = area(std::max(c.n, 1));
    const std::string before = target;
    EXPECT_EQ(hlxDT_PackedToASCII(target.data(), c.packed.data(), c.n, c.scale), c.code);
    // Compares the whole area, so a fault in the last byte must be found before the first
    // character is written.
    EXPECT_EQ(target, before);
}

// A half byte above 9 is a bad digit, also in the upper half of the last byte (B3), while 9 or 0
// in the sign position is a bad sign. Two bytes hold three digits, so scale 4 is out of range. A
// length below 1 is reported with the scale code as well.
INSTANTIATE_TEST_SUITE_P(Faults, PackedToTextErrors,
                         testing::Values(BadPackedCase{bytes({0x1A, 0x3C}), 2, 0, kPackedBadDigit},
                                         BadPackedCase{bytes({0xF2, 0x3C}), 2, 0, kPackedBadDigit},
                                         BadPackedCase{bytes({0x12, 0xB3}), 2, 0, kPackedBadDigit},
                                         BadPackedCase{bytes({0x12, 0x39}), 2, 0, kPackedBadSign},
                                         BadPackedCase{bytes({0x12, 0x30}), 2, 0, kPackedBadSign},
                                         BadPackedCase{bytes({0x12, 0x3C}), 2, -1, kPackedBadScale},
                                         BadPackedCase{bytes({0x12, 0x3C}), 2, 4, kPackedBadScale},
                                         BadPackedCase{bytes({0x3C}), 0, 0, kPackedBadScale},
                                         BadPackedCase{bytes({0x3C}), -1, 0, kPackedBadScale}));

// n is the length of the packed target in bytes, which the text alone does not determine.
struct ToPackedCase {
    std::string text;
    int32_t n;
    int32_t scale;
    std::string packed;
};

void PrintTo(const ToPackedCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" n " << c.n << " scale " << c.scale;
}

class TextToPacked : public testing::TestWithParam<ToPackedCase> {};

TEST_P(TextToPacked, WritesDigitsAndSign)
{
    const ToPackedCase &c = GetParam();
    // One byte more than the result needs, to show a write past the end.
    std::string target(c.n + 1, '*');
    ASSERT_EQ(hlxDT_ASCIIToPacked(target.data(), c.text.data(), int32_t(c.text.size()), c.n, c.scale), 0);
    EXPECT_EQ(target, c.packed + '*');
}

// Missing decimals are filled with zeros: "-12345.6" at scale 2 is stored as 1234560. Blanks
// around the number and surplus leading zeros are accepted, so "000000099999" fits in 3 bytes.
// Zero loses its minus, unlike in the other direction. The signs written are C and D.
INSTANTIATE_TEST_SUITE_P(
    Values, TextToPacked,
    testing::Values(ToPackedCase{"+0012345.67", 5, 2, bytes({0x00, 0x12, 0x34, 0x56, 0x7C})},
                    ToPackedCase{"-12345.6", 5, 2, bytes({0x00, 0x12, 0x34, 0x56, 0x0D})},
                    ToPackedCase{"  42  ", 3, 0, bytes({0x00, 0x04, 0x2C})},
                    ToPackedCase{"42", 3, 0, bytes({0x00, 0x04, 0x2C})},
                    ToPackedCase{"-0", 2, 0, bytes({0x00, 0x0C})},
                    ToPackedCase{"-000.00", 2, 2, bytes({0x00, 0x0C})},
                    ToPackedCase{".5", 1, 1, bytes({0x5C})}, ToPackedCase{"5.", 1, 0, bytes({0x5C})},
                    ToPackedCase{"-1.2", 3, 2, bytes({0x00, 0x12, 0x0D})},
                    ToPackedCase{"99999", 3, 0, bytes({0x99, 0x99, 0x9C})},
                    ToPackedCase{"000000099999", 3, 0, bytes({0x99, 0x99, 0x9C})},
                    ToPackedCase{"+9.876543210987654321", 10, 18,
                                 bytes({0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76, 0x54, 0x32, 0x1C})}));

// A text that must be refused, the target length and scale it is tried with, and the code
// expected.
struct BadTextCase {
    std::string text;
    int32_t n;
    int32_t scale;
    int32_t code;
};

void PrintTo(const BadTextCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" n " << c.n << " scale " << c.scale;
}

class TextToPackedErrors : public testing::TestWithParam<BadTextCase> {};

TEST_P(TextToPackedErrors, ReturnCodeAndTargetUntouched)
{
    const BadTextCase &c = GetParam();
    // Keeps the size positive when n is 0, so there are bytes to compare afterwards.
    std::string target(std::max(c.n, 1) + 1, '*');
    const std::string before = target;
    EXPECT_EQ(hlxDT_ASCIIToPacked(target.data(), c.text.data(), int32_t(c.text.size()), c.n, c.scale),
              c.code);
    EXPECT_EQ(target, before);
}

// Three bytes hold five digits. With scale 2 three of them stand before the point, so "1000.0"
// overflows although it has only five digits itself. Surplus decimals are refused and not rounded,
// even a zero as in "1.0" at scale 0. Scale 6 exceeds the five digits, and length 0 gives the
// scale code too.
INSTANTIATE_TEST_SUITE_P(
    Faults, TextToPackedErrors,
    testing::Values(BadTextCase{"", 3, 0, kPackedBadText}, BadTextCase{"   ", 3, 0, kPackedBadText},
                    BadTextCase{"+", 3, 0, kPackedBadText}, BadTextCase{".", 3, 0, kPackedBadText},
                    BadTextCase{"1e3", 3, 0, kPackedBadText}, BadTextCase{"12x", 3, 0, kPackedBadText},
                    BadTextCase{"1 2", 3, 0, kPackedBadText}, BadTextCase{"- 1", 3, 0, kPackedBadText},
                    BadTextCase{"1..2", 3, 2, kPackedBadText}, BadTextCase{"--1", 3, 0, kPackedBadText},
                    BadTextCase{"100000", 3, 0, kPackedOverflow},
                    BadTextCase{"1000.0", 3, 2, kPackedOverflow}, BadTextCase{"1.234", 3, 2, kPackedOverflow},
                    BadTextCase{"1.0", 3, 0, kPackedOverflow}, BadTextCase{"1", 3, 6, kPackedBadScale},
                    BadTextCase{"1", 3, -1, kPackedBadScale}, BadTextCase{"1", 0, 0, kPackedBadScale}));

// The text has no end mark after the second digit: only the length passed keeps "345" out of the
// result, 01 2C.
TEST(PackedText, ReadsOnlyTextLength)
{
    const char text[] = "12345";
    char target[2];
    ASSERT_EQ(hlxDT_ASCIIToPacked(target, text, 2, 2, 0), 0);
    EXPECT_EQ(std::string(target, 2), bytes({0x01, 0x2C}));
}

// Every length 1 to 10 with every scale: bytes -> text -> the same bytes.
TEST(PackedText, RoundTripsAllLengthsAndScales)
{
    for (int32_t n = 1; n <= 10; ++n) {
        // The highest scale puts all 2n - 1 digits behind the point.
        for (int32_t scale = 0; scale <= 2 * n - 1; ++scale) {
            // Only the signs C and D can come back unchanged, since the text keeps no more than
            // plus or minus.
            for (unsigned sign : {0x0Cu, 0x0Du}) {
                std::string packed(n, '\0');
                // Makes digits that vary with position and scale. The upper half byte runs from 1
                // to 9, so the number is never zero, which would lose its minus on the way back.
                // For n = 2 and scale 0 the bytes are 11 and 48.
                for (int32_t i = 0; i < n; ++i)
                    packed[i] = char((((i * 3 + scale) % 9 + 1) << 4) | ((i * 7 + 1) % 10));
                // Puts the sign in place of the last lower digit, so 48 becomes 4C or 4D.
                packed[n - 1] = char((packed[n - 1] & 0xF0) | sign);
                SCOPED_TRACE(testing::Message() << "n " << n << " scale " << scale);

                std::string text = area(n);
                ASSERT_EQ(hlxDT_PackedToASCII(text.data(), packed.data(), n, scale), 0);
                // The text has no terminator, so its length is worked out from n and scale.
                // Passing the size of the area would hand the guard characters over as part of the
                // number.
                const auto textLength = int32_t(scale > 0 ? 2 * n + 1 : 2 * n);
                std::string back(n, '\0');
                ASSERT_EQ(hlxDT_ASCIIToPacked(back.data(), text.data(), textLength, n, scale), 0);
                EXPECT_EQ(back, packed);
            }
        }
    }
}

}  // namespace

// Decimal numbers as text, "-12345.67", " +0.5 ", "42.": the one reading of
// them that the packed images, the row images and the drivers share. Runs
// per value, so it only points into the text.
#pragma once

#include <cstdint>
#include <string_view>

namespace keldor {

// The parts of a number's text: its sign, its integer digits without the
// leading zeros and its fraction digits.
struct DecimalText {
    bool negative = false;
    const char *integerBegin = nullptr;
    const char *integerEnd = nullptr;
    const char *fractionBegin = nullptr;
    const char *fractionEnd = nullptr;

    int64_t integers() const { return integerEnd - integerBegin; }
    int64_t fractions() const { return fractionEnd - fractionBegin; }
    // Digits from the first one that is not zero on.
    int64_t significantDigits() const
    {
        if (integers() > 0)
            return integers() + fractions();
        const char *c = fractionBegin;
        while (c < fractionEnd && *c == '0')
            ++c;
        return fractionEnd - c;
    }
    bool isZero() const { return significantDigits() == 0; }
};

inline bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits of a text from the first one that is not zero on, whatever
// stands between them.
inline int64_t significantDigitsIn(std::string_view text)
{
    int64_t count = 0;
    bool leading = true;
    for (const char c : text) {
        if (!isDecimalDigit(c))
            continue;
        leading = leading && c == '0';
        count += leading ? 0 : 1;
    }
    return count;
}

// Reads blanks, a "+" or "-", digits, a "." and digits, blanks; at least one
// digit. false when text is anything else.
inline bool scanDecimalText(std::string_view text, DecimalText &number)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && *p == ' ')
        ++p;
    number.negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        number.negative = *p++ == '-';
    const char *digitsBegin = p;
    while (p < end && *p == '0')
        ++p;
    number.integerBegin = p;
    while (p < end && isDecimalDigit(*p))
        ++p;
    number.integerEnd = p;
    number.fractionBegin = p;
    number.fractionEnd = p;
    if (p < end && *p == '.') {
        number.fractionBegin = ++p;
        while (p < end && isDecimalDigit(*p))
            ++p;
        number.fractionEnd = p;
    }
    const bool anyDigit = number.integerEnd > digitsBegin || number.fractionEnd > number.fractionBegin;
    while (p < end && *p == ' ')
        ++p;
    return p == end && anyDigit;
}

}  // namespace keldor

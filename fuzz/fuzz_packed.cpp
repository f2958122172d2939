// Packed decimal both ways with any bytes, any text and any decimal position:
// a conversion either fails and leaves its target as it was, or writes just
// its own characters, and what it wrote converts back to the same value.
//
// Input: n selector, decimal position (signed byte), then the payload, read
// as n packed bytes and, whole, as a text.
#include "fuzzcheck.h"
#include "packed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char kUntouched = '#';
constexpr size_t kGuard = 8;

bool untouched(const std::string &area, size_t from)
{
    return std::all_of(area.begin() + std::ptrdiff_t(from), area.end(),
                       [](char c) { return c == kUntouched; });
}

unsigned signOf(const std::string_view packed)
{
    return static_cast<unsigned char>(packed.back()) & 0x0F;
}

bool digitsAreZero(const std::string_view packed)
{
    for (size_t i = 0; i < packed.size(); ++i) {
        const auto byte = static_cast<unsigned char>(packed[i]);
        if ((byte >> 4) != 0 || (i + 1 < packed.size() && (byte & 0x0F) != 0))
            return false;
    }
    return true;
}

void packedToText(std::string_view source, int32_t decimalPosition)
{
    const auto n = int32_t(source.size());
    std::string text(size_t(2 * n + 1) + kGuard, kUntouched);
    if (hlxDT_PackedToASCII(text.data(), source.data(), n, decimalPosition) != 0) {
        FUZZ_CHECK(untouched(text, 0));
        return;
    }
    const size_t length = size_t(2 * n) + (decimalPosition > 0 ? 1 : 0);
    FUZZ_CHECK(untouched(text, length));
    FUZZ_CHECK(text[0] == '+' || text[0] == '-');
    const size_t point = decimalPosition > 0 ? length - size_t(decimalPosition) - 1 : 0;
    for (size_t i = 1; i < length; ++i)
        FUZZ_CHECK(i == point ? text[i] == '.' : text[i] >= '0' && text[i] <= '9');

    // Back to packed: the digits as they were, the sign C or D (zero has none).
    std::string again(size_t(n) + kGuard, kUntouched);
    FUZZ_CHECK(hlxDT_ASCIIToPacked(again.data(), text.data(), int32_t(length), n, decimalPosition) == 0);
    FUZZ_CHECK(untouched(again, size_t(n)));
    const std::string_view back(again.data(), size_t(n));
    FUZZ_CHECK(back.substr(0, size_t(n - 1)) == source.substr(0, size_t(n - 1)));
    FUZZ_CHECK((static_cast<unsigned char>(back.back()) >> 4)
               == (static_cast<unsigned char>(source.back()) >> 4));
    const bool negative = (signOf(source) == 0x0B || signOf(source) == 0x0D) && !digitsAreZero(source);
    FUZZ_CHECK(signOf(back) == (negative ? 0x0Du : 0x0Cu));
}

void textToPacked(std::string_view text, int32_t n, int32_t decimalPosition)
{
    std::string packed(size_t(n) + kGuard, kUntouched);
    if (hlxDT_ASCIIToPacked(packed.data(), text.data(), int32_t(text.size()), n, decimalPosition) != 0) {
        FUZZ_CHECK(untouched(packed, 0));
        return;
    }
    FUZZ_CHECK(untouched(packed, size_t(n)));
    const std::string_view bytes(packed.data(), size_t(n));
    FUZZ_CHECK(signOf(bytes) == 0x0C || (signOf(bytes) == 0x0D && !digitsAreZero(bytes)));

    // The text it gives back is the same number: compare digit by digit,
    // leading zeros and missing decimals aside.
    std::string shown(size_t(2 * n + 1), ' ');
    FUZZ_CHECK(hlxDT_PackedToASCII(shown.data(), bytes.data(), n, decimalPosition) == 0);
    std::string_view number = text;
    while (number.front() == ' ')
        number.remove_prefix(1);
    while (number.back() == ' ')
        number.remove_suffix(1);
    const bool negative = number.front() == '-';
    if (number.front() == '+' || number.front() == '-')
        number.remove_prefix(1);
    const size_t point = number.find('.');
    std::string_view integer = number.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    const size_t integerRoom = size_t(2 * n - 1 - decimalPosition);
    // Integer digits beyond the room can only be leading zeros.
    if (integer.size() > integerRoom) {
        FUZZ_CHECK(integer.substr(0, integer.size() - integerRoom).find_first_not_of('0')
                   == std::string_view::npos);
        integer.remove_prefix(integer.size() - integerRoom);
    }
    std::string expected = std::string(integerRoom - integer.size(), '0') + std::string(integer);
    if (decimalPosition > 0)
        expected += '.' + std::string(fraction) + std::string(size_t(decimalPosition) - fraction.size(), '0');
    const bool zero = expected.find_first_not_of("0.") == std::string::npos;
    FUZZ_CHECK(shown.substr(0, 1 + expected.size()) == (negative && !zero ? "-" : "+") + expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int32_t n = 1 + data[0] % 20;
    const int32_t decimalPosition = static_cast<int8_t>(data[1]);
    const std::string_view payload(reinterpret_cast<const char *>(data + 2), size - 2);
    if (payload.size() >= size_t(n))
        packedToText(payload.substr(0, size_t(n)), decimalPosition);
    textToPacked(payload, n, decimalPosition);
    return 0;
}

// Record images: field descriptions from SQL type names, the bytes of each
// field of a row, and the row image of an upload item cut back into values.
// A value that does not fit is refused with a reason, never cut.
#include "recordimage.h"

#include "decimaltext.h"
#include "packed.h"
#include "packeddigits.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

namespace keldor {

namespace {

constexpr int32_t kDateLength = 10;
constexpr int32_t kTimeLength = 8;
constexpr int32_t kTimestampLength = 26;
constexpr int16_t kMaxDecimalPrecision = 31;

// A declared type cut into its words, its numbers in brackets and the words
// after them: "TIMESTAMP(6) WITHOUT TIME ZONE" -> "TIMESTAMP", {6}, "WITHOUT TIME ZONE".
struct TypeName {
    std::string words;
    bool bracketed = false;
    std::vector<int64_t> numbers;
    std::string after;
};

std::optional<TypeName> splitTypeName(const std::string &declared)
{
    TypeName type;
    std::string *words = &type.words;
    size_t i = 0;
    const size_t size = declared.size();
    auto skipBlanks = [&] {
        while (i < size && std::isspace(static_cast<unsigned char>(declared[i])))
            ++i;
    };
    auto readNumber = [&]() -> std::optional<int64_t> {
        skipBlanks();
        int64_t value = 0;
        const size_t begin = i;
        while (i < size && std::isdigit(static_cast<unsigned char>(declared[i]))) {
            value = value * 10 + (declared[i++] - '0');
            if (value > INT32_MAX)
                return std::nullopt;
        }
        skipBlanks();
        return i > begin ? std::optional<int64_t>(value) : std::nullopt;
    };
    for (skipBlanks(); i < size; skipBlanks()) {
        if (std::isalpha(static_cast<unsigned char>(declared[i]))) {
            if (!words->empty())
                *words += ' ';
            while (i < size
                   && (std::isalnum(static_cast<unsigned char>(declared[i])) || declared[i] == '_'))
                *words += char(std::toupper(static_cast<unsigned char>(declared[i++])));
        } else if (declared[i] == '(' && !type.bracketed && !type.words.empty()) {
            type.bracketed = true;
            ++i;
            for (;;) {
                const std::optional<int64_t> number = readNumber();
                if (!number || i == size)
                    return std::nullopt;
                type.numbers.push_back(*number);
                if (declared[i++] == ')')
                    break;
                if (declared[i - 1] != ',')
                    return std::nullopt;
            }
            words = &type.after;
        } else {
            return std::nullopt;
        }
    }
    return type;
}

bool isOneOf(const std::string &word, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (word == name)
            return true;
    }
    return false;
}

// TIME or TIMESTAMP, with a precision of at most 6 and optionally WITHOUT
// TIME ZONE (the way PostgreSQL names them): their image length, else 0.
int32_t timeLength(const TypeName &type)
{
    static const std::string withoutZone = "WITHOUT TIME ZONE";
    std::string words = type.words;
    if (!type.bracketed && words.ends_with(" " + withoutZone))
        words.resize(words.size() - withoutZone.size() - 1);
    else if (!type.after.empty() && type.after != withoutZone)
        return 0;
    if (type.bracketed && (type.numbers.size() != 1 || type.numbers[0] > 6))
        return 0;
    return words == "TIME" ? kTimeLength : words == "TIMESTAMP" ? kTimestampLength : 0;
}

void describePacked(FieldDescription &field, int16_t precision, int16_t scale)
{
    field.type = kPackedType;
    field.length = precision / 2 + 1;
    field.scale = scale;
    field.precision = precision;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string quoted(std::string_view text)
{
    return '"' + std::string(trimmed(text)) + '"';
}

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// The number of count digits at text[at], or -1.
int number(std::string_view text, size_t at, size_t count)
{
    if (text.size() < at + count)
        return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool validDate(std::string_view text)
{
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || year < 1 || month < 1
        || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool validTime(std::string_view text)
{
    const int hour = number(text, 0, 2);
    const int minute = number(text, 3, 2);
    const int second = number(text, 6, 2);
    return text.size() >= 8 && text[2] == ':' && text[5] == ':' && hour >= 0 && hour <= 23
           && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// The digits after a "." at text[at] to the end; nullopt when there are none
// or something else follows.
std::optional<std::string_view> fraction(std::string_view text, size_t at)
{
    if (text.size() <= at + 1 || text[at] != '.')
        return std::nullopt;
    const std::string_view digits = text.substr(at + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return digits;
}

bool allZeros(std::string_view digits)
{
    return digits.find_first_not_of('0') == std::string_view::npos;
}

// Appends the ISO image of iso for a date or time field of length bytes to
// out: nullptr, or what is wrong with iso (and out as it was).
const char *appendIsoDateTime(std::string_view iso, int32_t length, std::string &out)
{
    switch (length) {
    case kDateLength:
        if (iso.size() != 10 || !validDate(iso))
            return "is not a valid date";
        out.append(iso);
        return nullptr;
    case kTimeLength: {
        if (!validTime(iso))
            return "is not a valid time";
        if (iso.size() > 8) {
            const std::optional<std::string_view> digits = fraction(iso, 8);
            if (!digits)
                return "is not a valid time";
            if (!allZeros(*digits))
                return "has a fraction of a second, which a TIME does not hold";
        }
        out.append(iso.substr(0, 8));
        return nullptr;
    }
    case kTimestampLength: {
        if (!validDate(iso))
            return "is not a valid timestamp";
        if (iso.size() == 10) {
            out.append(iso).append(" 00:00:00.000000");
            return nullptr;
        }
        if ((iso[10] != ' ' && iso[10] != 'T') || !validTime(iso.substr(11)))
            return "is not a valid timestamp";
        std::string_view digits;
        if (iso.size() > 19) {
            const std::optional<std::string_view> found = fraction(iso, 19);
            if (!found)
                return "is not a valid timestamp";
            digits = *found;
        }
        if (digits.size() > 6 && !allZeros(digits.substr(6)))
            return "has more than 6 digits of a fraction of a second";
        digits = digits.substr(0, 6);
        out.append(iso.substr(0, 10)).append(" ").append(iso.substr(11, 8)).append(".");
        out.append(digits).append(6 - digits.size(), '0');
        return nullptr;
    }
    default:
        return "does not fit a date or time field of that length";
    }
}

int16_t precisionOf(const FieldDescription &field)
{
    return field.precision > 0 ? field.precision : int16_t(2 * field.length - 1);
}

std::string decimalName(const FieldDescription &field)
{
    return "DECIMAL(" + std::to_string(precisionOf(field)) + "," + std::to_string(field.scale)
           + ")";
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

enum class PackedFault { None, NotANumber, TooManyDigits, BadScale };

// text into the n packed bytes at packed, checked against the declared precision.
PackedFault toPacked(std::string_view text, const FieldDescription &field, char *packed)
{
    if (text.size() > size_t(INT32_MAX))
        return PackedFault::NotANumber;
    switch (hlxDT_ASCIIToPacked(packed, text.data(), int32_t(text.size()), field.length,
                                field.scale)) {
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

std::string describe(PackedFault fault, std::string_view shown, const FieldDescription &field)
{
    switch (fault) {
    case PackedFault::TooManyDigits:
        return "value " + std::string(trimmed(shown)) + " has more digits than "
               + decimalName(field) + " holds";
    case PackedFault::BadScale:
        return "a packed field of " + std::to_string(field.length) + " bytes cannot have "
               + std::to_string(field.scale) + " decimals";
    default:
        return quoted(shown) + " is not a number";
    }
}

// The plain decimal of a packed field's text, "-12345.67", "42", "0.50":
// no "+" or leading zeros, every decimal of the field. Checked as toPacked
// checks it, in one pass and without the packed bytes.
PackedFault plainDecimalOf(std::string_view text, const FieldDescription &field,
                           ParameterValue &value)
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
bool packUnscaled(uint64_t magnitude, bool negative, int32_t decimals,
                  const FieldDescription &field, char *packed)
{
    const int32_t n = field.length;
    if (n < 1 || field.scale < 0 || field.scale > 2 * n - 1 || decimals > field.scale)
        return false;
    const int32_t room = 2 * n - 1 - field.scale;
    const int32_t integers = std::max(decimalDigits(magnitude) - decimals, 0);
    if (integers > room || integers > precisionOf(field) - field.scale)
        return false;

    writePackedMagnitude(reinterpret_cast<unsigned char *>(packed), n, room - 1 + decimals, magnitude,
                         negative);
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

// What a failed conversion of utf8 to the code page met at character badChar.
std::string unencodableFault(std::string_view utf8, size_t badChar, const CodePage &codePage)
{
    // The characters before badChar are valid, so their lead bytes give their lengths.
    const auto sequenceLength = [utf8](size_t at) -> size_t {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    };
    size_t at = 0;
    for (size_t c = 0; c < badChar && at < utf8.size(); ++c)
        at += sequenceLength(at);
    if (at >= utf8.size())
        return "value is not valid UTF-8";
    const std::string_view sequence = utf8.substr(at, sequenceLength(at));
    const QString character = QString::fromUtf8(sequence.data(), qsizetype(sequence.size()));
    const QByteArray again = character.toUtf8();
    if (std::string_view(again.constData(), size_t(again.size())) != sequence)
        return "value is not valid UTF-8";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(character.toUcs4().value(0)));
    return std::string("character ") + code + " has no code in " + codePage.name();
}

}  // namespace

FieldDescription describeSqlType(const std::string &name, const std::string &declaredType)
{
    FieldDescription field;
    field.name = name;
    const std::optional<TypeName> type = splitTypeName(declaredType);
    if (!type)
        return field;
    const std::string &words = type->words;
    const std::vector<int64_t> &numbers = type->numbers;
    const bool plain = !type->bracketed && type->after.empty();
    const bool oneNumber = type->bracketed && numbers.size() == 1 && type->after.empty();

    if (oneNumber && numbers[0] >= 1 && isOneOf(words, {"CHAR", "CHARACTER"})) {
        field.type = kCharType;
        field.length = int32_t(numbers[0]);
    } else if (oneNumber && numbers[0] >= 1
               && isOneOf(words, {"VARCHAR", "CHARACTER VARYING", "CHAR VARYING"})) {
        field.type = kCharType;
        field.length = int32_t(numbers[0]);
        field.varying = true;
    } else if (plain && words == "DATE") {
        field.type = kDateTimeType;
        field.length = kDateLength;
    } else if (const int32_t length = timeLength(*type)) {
        field.type = kDateTimeType;
        field.length = length;
    } else if (type->bracketed && type->after.empty() && numbers.size() <= 2
               && isOneOf(words, {"DECIMAL", "NUMERIC"})) {
        const int64_t precision = numbers[0];
        const int64_t scale = numbers.size() == 2 ? numbers[1] : 0;
        if (precision >= 1 && precision <= kMaxDecimalPrecision && scale <= precision)
            describePacked(field, int16_t(precision), int16_t(scale));
    } else if (plain && words == "SMALLINT") {
        describePacked(field, 5, 0);
    } else if (plain && isOneOf(words, {"INTEGER", "INT"})) {
        describePacked(field, 11, 0);
    } else if (plain && words == "BIGINT") {
        describePacked(field, 19, 0);
    }
    return field;
}

bool appendCharImage(std::string &image, std::string_view utf8, const FieldDescription &field,
                     const CodePage *codePage, std::string &why)
{
    const size_t start = image.size();
    size_t badChar = 0;
    if (!codePage) {
        image.append(utf8);
    } else if (!codePage->fromUtf8(utf8, image, &badChar)) {
        why = unencodableFault(utf8, badChar, *codePage);
        return false;
    }
    const size_t used = image.size() - start;
    const size_t length = size_t(std::max(field.length, 0));
    if (used > length) {
        image.resize(start);
        why = "value of " + std::to_string(used) + " bytes is longer than "
              + std::to_string(length);
        return false;
    }
    image.append(length - used, ' ');
    return true;
}

bool appendDateTimeImage(std::string &image, std::string_view iso, const FieldDescription &field,
                         std::string &why)
{
    const size_t start = image.size();
    if (const char *fault = appendIsoDateTime(iso, field.length, image)) {
        image.resize(start);
        why = quoted(iso) + " " + fault;
        return false;
    }
    return true;
}

bool appendPackedImage(std::string &image, std::string_view decimal, const FieldDescription &field,
                       std::string &why)
{
    // Decimals beyond the scale are dropped only when they are zeros.
    std::string_view text = decimal;
    const size_t point = text.find('.');
    if (point != std::string_view::npos && field.scale >= 0) {
        const size_t kept = point + 1 + size_t(field.scale);
        const size_t digitsEnd = std::min(text.find_first_not_of("0123456789", point + 1),
                                          text.size());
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
        why = describe(fault, decimal, field);
        return false;
    }
    return true;
}

bool appendPackedImage(std::string &image, int64_t unscaled, int32_t decimals,
                       const FieldDescription &field, std::string &why)
{
    if (decimals < 0) {
        why = "a number cannot have " + std::to_string(decimals) + " decimals";
        return false;
    }
    const bool negative = unscaled < 0;
    const uint64_t magnitude = negative ? 0 - uint64_t(unscaled) : uint64_t(unscaled);
    const size_t start = image.size();
    image.resize(start + size_t(std::max(field.length, 0)));
    if (packUnscaled(magnitude, negative, decimals, field, image.data() + start))
        return true;
    // Whatever does not fit is refused as its text is.
    image.resize(start);
    return appendPackedImage(image, decimalText(magnitude, negative, decimals), field, why);
}

void appendNullImage(std::string &image, const FieldDescription &field)
{
    if (field.length < 1)
        return;
    if (field.type == kCharType || field.type == kDateTimeType) {
        image.append(size_t(field.length), ' ');
    } else if (field.type == kPackedType) {
        image.append(size_t(field.length - 1), '\0');
        image += char(kPackedPositiveSign);
    }
}

int32_t parameterWidth(const FieldDescription &field)
{
    if (field.length < 1)
        return 0;
    switch (field.type) {
    case kCharType:
    case kDateTimeType:
        return field.length;
    case kPackedType:
        return 2 * field.length + 1;
    default:
        return 0;
    }
}

bool parseRowImage(std::string_view row, const std::vector<FieldDescription> &fields,
                   const CodePage *codePage, std::vector<ParameterValue> &values, std::string &why)
{
    int64_t total = 0;
    for (const FieldDescription &field : fields)
        total += parameterWidth(field);
    if (int64_t(row.size()) != total) {
        values.clear();
        why = "item is " + std::to_string(row.size()) + " bytes, the row image takes "
              + std::to_string(total);
        return false;
    }

    // Faults quote the field as the user sees it in the PC file.
    const auto shown = [codePage](std::string_view text) {
        return codePage ? codePage->toUtf8(text) : std::string(text);
    };
    // The values of the last row are refilled, so their texts keep their room.
    values.resize(fields.size());
    size_t at = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDescription &field = fields[i];
        const std::string_view text = row.substr(at, size_t(parameterWidth(field)));
        at += text.size();
        ParameterValue &value = values[i];
        value.null = false;
        value.text.clear();
        value.integer.reset();
        std::string fault;
        if (field.type == kCharType) {
            if (codePage)
                codePage->toUtf8(text, value.text);
            else
                value.text.assign(text);
            if (field.varying)
                value.text.erase(value.text.find_last_not_of(' ') + 1);
        } else if (field.type == kDateTimeType && !isBlank(text)) {
            if (const char *dateFault = appendIsoDateTime(text, field.length, value.text))
                fault = quoted(shown(text)) + " " + dateFault;
        } else if (field.type == kPackedType && !isBlank(text)) {
            const PackedFault packedFault = plainDecimalOf(text, field, value);
            if (packedFault != PackedFault::None)
                fault = describe(packedFault, shown(text), field);
        } else {
            value.null = true;
        }
        if (!fault.empty()) {
            values.clear();
            why = "field " + std::to_string(i + 1) + " (" + field.name + "): " + fault;
            return false;
        }
    }
    return true;
}

}  // namespace keldor

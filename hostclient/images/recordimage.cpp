// Record images: field descriptions from column types, the bytes of a
// row's text fields and blanks, and the row image of an upload item cut
// back into values. A value that does not fit is refused with a reason,
// never cut.
#include "recordimage.h"

#include "datetimeimage.h"
#include "failureplace.h"
#include "imagetext.h"
#include "packeddigits.h"
#include "packedimage.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace keldor {

namespace {

// Larger precisions stay at type 0 in describeColumn. 31 digits take 31 / 2 + 1 = 16 bytes.
constexpr int64_t kMaxDecimalPrecision = 31;

void describePacked(FieldDescription &field, int16_t precision, int16_t scale)
{
    field.type = kPackedType;
    // Two digits go to a byte, and the last byte shares its room with the sign: precision 5 gives
    // 3 bytes, precision 6 gives 4 with one half byte spare.
    field.length = precision / 2 + 1;
    field.scale = scale;
    field.precision = precision;
}

// What a failed conversion of utf8 to the code page met at character badChar.
std::string unencodableFault(std::string_view utf8, size_t badChar, const CodePage &codePage)
{
    // The characters before badChar are valid, so their lead bytes give their lengths.
    const auto sequenceLength = [utf8](size_t at) -> size_t {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    };
    // Walks badChar characters, not bytes, since the conversion counts characters: for badChar 2
    // in "aé€" at goes 0, 1, 3 and stops on the euro sign.
    size_t at = 0;
    for (size_t c = 0; c < badChar && at < utf8.size(); ++c)
        at += sequenceLength(at);
    if (at >= utf8.size())
        return "value is not valid UTF-8";
    const std::string_view sequence = utf8.substr(at, sequenceLength(at));
    const QString character = QString::fromUtf8(sequence.data(), qsizetype(sequence.size()));
    // Qt turns malformed bytes into U+FFFD, so a sequence that does not come back byte for byte
    // was never valid UTF-8. One that does is a real character which the code page lacks.
    const QByteArray again = character.toUtf8();
    if (std::string_view(again.constData(), size_t(again.size())) != sequence)
        return "value is not valid UTF-8";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(character.toUcs4().value(0)));
    return std::string("character ") + code + " has no code in " + codePage.name();
}

// An ISO timestamp with fraction digits beyond those the field holds, which
// the host would round away.
bool finerThanHeld(std::string_view iso, const FieldDescription &field)
{
    constexpr size_t kFractionAt = 20;  // behind "YYYY-MM-DD hh:mm:ss."
    // With fraction 3 held is 23, so "2024-01-31 10:20:30.123456" is refused for its "456", while
    // ".123000" passes. The max keeps a negative fraction from becoming a huge size_t.
    const size_t held = kFractionAt + size_t(std::max<int16_t>(field.fraction, 0));
    return field.length == kTimestampLength && iso.size() > held && !allZeros(iso.substr(held));
}

}  // namespace

FieldDescription describeColumn(const std::string &name, const ColumnType &type)
{
    FieldDescription field;
    field.name = name;
    switch (type.kind) {
    case ColumnKind::Char:
    case ColumnKind::VarChar:
        // The upper bound keeps the cast to int32_t exact. A length outside the range leaves field
        // at its defaults, type 0 with length 0, which takes no bytes in an image.
        if (type.length >= 1 && type.length <= INT32_MAX) {
            field.type = kCharType;
            field.length = int32_t(type.length);
            field.varying = type.kind == ColumnKind::VarChar;
        }
        break;
    case ColumnKind::Date:
    case ColumnKind::Time:
    case ColumnKind::Timestamp:
        field.type = kDateTimeType;
        field.length = type.kind == ColumnKind::Date   ? kDateLength
                       : type.kind == ColumnKind::Time ? kTimeLength
                                                       : kTimestampLength;
        // Clamped while still 64 bits wide, so the narrowing cannot wrap. DATE and TIME get a
        // fraction too, but finerThanHeld looks at it for the timestamp length alone.
        field.fraction = int16_t(std::clamp<int64_t>(type.fraction, 0, kTimestampFraction));
        break;
    case ColumnKind::Decimal:
        // DECIMAL(5,2) passes; DECIMAL(5,6) and DECIMAL(40,0) stay type 0. The checks come before
        // the casts to int16_t, which could otherwise wrap into a plausible number.
        if (type.precision >= 1 && type.precision <= kMaxDecimalPrecision && type.scale >= 0
            && type.scale <= type.precision)
            describePacked(field, int16_t(type.precision), int16_t(type.scale));
        break;
    case ColumnKind::Other:
        break;
    }
    return field;
}

bool appendCharImage(std::string &image, std::string_view utf8, const FieldDescription &field,
                     const CodePage *codePage, std::string &why)
{
    if (holdsLineEnd(utf8)) {
        why = "value holds a line end (CR or LF), which a line of a PC file cannot hold";
        return false;
    }
    const size_t start = image.size();
    size_t badChar = 0;
    if (!codePage) {
        image.append(utf8);
    } else if (!codePage->fromUtf8(utf8, image, &badChar)) {
        why = unencodableFault(utf8, badChar, *codePage);
        return false;
    }
    // The length is checked after the conversion because it counts bytes of the image: "é" is two
    // bytes in UTF-8 but one in a single-byte code page.
    const size_t used = image.size() - start;
    const size_t length = size_t(std::max(field.length, 0));
    if (used > length) {
        // Takes back the bytes just appended, so the fields already in image keep their offsets.
        image.resize(start);
        why = "value of " + std::to_string(used) + " bytes is longer than " + std::to_string(length);
        return false;
    }
    image.append(length - used, ' ');
    return true;
}

// The image has no mark for NULL: text and dates become blanks, a packed field becomes zero. A
// packed length of 3 gives two zero bytes and then the sign byte. Type 0 appends nothing.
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
        // n packed bytes hold 2n - 1 digits, and a sign and a decimal point make 2n + 1:
        // DECIMAL(5,2) has 3 bytes and takes 7 characters, as in "-123.45".
        return 2 * field.length + 1;
    default:
        return 0;
    }
}

bool parseRowImage(std::string_view row, const std::vector<FieldDescription> &fields,
                   const CodePage *codePage, std::vector<ParameterValue> &values, std::string &why,
                   std::string &place)
{
    // Summed in 64 bits, as several wide character fields together can pass the range of int32_t.
    // CHAR(5), DATE and DECIMAL(5,2) take 5 + 10 + 7 = 22 bytes. Once the size matches, the cuts
    // below cannot run past the row.
    int64_t total = 0;
    for (const FieldDescription &field : fields)
        total += parameterWidth(field);
    if (int64_t(row.size()) != total) {
        values.clear();
        why =
            "item is " + std::to_string(row.size()) + " bytes, the row image takes " + std::to_string(total);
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
        // Tested before the type, so that whatever stands in a generated field cannot refuse the
        // row; its width has still been counted and skipped.
        if (field.generated) {
            value.null = true;
        } else if (field.type == kCharType) {
            // Only character fields are read in the code page; any other field's
            // bytes are digits, signs and dates, checked as such.
            const size_t unassigned = codePage ? codePage->unassignedAt(text) : std::string_view::npos;
            if (unassigned != std::string_view::npos) {
                char byte[8];
                std::snprintf(byte, sizeof byte, "0x%02X",
                              unsigned(static_cast<unsigned char>(text[unassigned])));
                fault = codePage->isUtf8()
                            ? std::string("byte ") + byte + " at byte " + std::to_string(unassigned + 1)
                                  + " is not valid UTF-8"
                            : std::string("byte ") + byte + " has no character in " + codePage->name();
            } else {
                if (codePage)
                    codePage->toUtf8(text, value.text);
                else
                    value.text.assign(text);
                // For a field of blanks find_last_not_of gives npos, and npos + 1 is 0, so the
                // whole text goes. The result is an empty string, not NULL: in character fields
                // blanks are a value.
                if (field.varying)
                    value.text.erase(value.text.find_last_not_of(' ') + 1);
            }
        } else if (field.type == kDateTimeType && !isBlank(text)) {
            if (const char *dateFault = appendIsoDateTime(text, field.length, value.text))
                fault = quoted(shown(text)) + " " + dateFault;
            else if (finerThanHeld(value.text, field))
                fault = quoted(shown(text)) + " has a finer fraction of a second than the field's "
                        + std::to_string(field.fraction) + " digits";
        } else if (field.type == kPackedType && !isBlank(text)) {
            const PackedFault packedFault = plainDecimalOf(text, field, value);
            if (packedFault != PackedFault::None)
                fault = describePackedFault(packedFault, shown(text), field);
        } else {
            // Reached by blank date and packed fields, and by type 0 fields, whose width is 0.
            value.null = true;
        }
        if (!fault.empty()) {
            // Drops the fields already parsed too, so no half-filled row is left to the caller.
            // place is set here alone; a wrong row length leaves it as it was.
            values.clear();
            why = fault;
            place = fieldPlace(i, field.name);
            return false;
        }
    }
    return true;
}

}  // namespace keldor

// Dates, times and timestamps as ISO text, checked to be real ones: a
// TIMESTAMP gets its six fraction digits, a TIME none.
#include "datetimeimage.h"

#include "imagetext.h"
#include "recordimage.h"

#include <optional>

namespace keldor {

namespace {

// The digits after a "." at text[at] to the end; nullopt when there are none
// or something else follows.
std::optional<std::string_view> fraction(std::string_view text, size_t at)
{
    // A point with nothing after it is refused: in "12:30:00." the size 9 is not above at + 1.
    if (text.size() <= at + 1 || text[at] != '.')
        return std::nullopt;
    const std::string_view digits = text.substr(at + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return digits;
}

}  // namespace

// Judges the first ten characters only, so that a timestamp can be passed whole. What follows them
// is for the caller to check.
bool validDate(std::string_view text)
{
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    // The size is tested before text[4] and text[7] are read, and the month before it becomes an
    // index into days.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || year < 1 || month < 1 || month > 12
        || day < 1)
        return false;
    // So 2000 is a leap year and 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool validTime(std::string_view text)
{
    const int hour = digitsAt(text, 0, 2);
    const int minute = digitsAt(text, 3, 2);
    const int second = digitsAt(text, 6, 2);
    // Neither 24:00:00 nor a leap second 60 is accepted. As in validDate, text after the eighth
    // character is ignored.
    return text.size() >= 8 && text[2] == ':' && text[5] == ':' && hour >= 0 && hour <= 23 && minute >= 0
           && minute <= 59 && second >= 0 && second <= 59;
}

// Returns nullptr on success, else the end of a sentence that the caller puts after the value. out
// grows only once all checks have passed.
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
            // "12:30:00.000" loses nothing and is taken; "12:30:00.5" would, and is refused.
            if (!allZeros(*digits))
                return "has a fraction of a second, which a TIME does not hold";
        }
        out.append(iso.substr(0, 8));
        return nullptr;
    }
    case kTimestampLength: {
        if (!validDate(iso))
            return "is not a valid timestamp";
        // A date alone stands for midnight of that day.
        if (iso.size() == 10) {
            out.append(iso).append(" 00:00:00.000000");
            return nullptr;
        }
        // validDate has ensured ten characters, and the size is not 10, so iso[10] exists and
        // substr(11) stays within range.
        if ((iso[10] != ' ' && iso[10] != 'T') || !validTime(iso.substr(11)))
            return "is not a valid timestamp";
        std::string_view digits;
        if (iso.size() > 19) {
            const std::optional<std::string_view> found = fraction(iso, 19);
            if (!found)
                return "is not a valid timestamp";
            digits = *found;
        }
        // Further zeros do no harm: .1234560 is taken as .123456, while .1234567 is refused rather
        // than rounded.
        if (digits.size() > 6 && !allZeros(digits.substr(6)))
            return "has more than 6 digits of a fraction of a second";
        digits = digits.substr(0, 6);
        out.append(iso.substr(0, 10)).append(" ").append(iso.substr(11, 8)).append(".");
        // Zeros fill up on the right, so .5 becomes .500000. The cut to six digits above keeps the
        // count from going below zero.
        out.append(digits).append(6 - digits.size(), '0');
        return nullptr;
    }
    default:
        return "does not fit a date or time field of that length";
    }
}

bool appendDateTimeImage(std::string &image, std::string_view iso, const FieldDescription &field,
                         std::string &why)
{
    const size_t start = image.size();
    // The field's length alone decides whether iso is read as a date, a time or a timestamp.
    if (const char *fault = appendIsoDateTime(iso, field.length, image)) {
        image.resize(start);
        why = quoted(iso) + " " + fault;
        return false;
    }
    return true;
}

}  // namespace keldor

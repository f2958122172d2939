// Dates, times and timestamps as ISO text: the images of type 7 fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keldor {

constexpr int32_t kDateLength = 10;
constexpr int32_t kTimeLength = 8;
constexpr int32_t kTimestampLength = 26;
constexpr int16_t kTimestampFraction = 6;  // fraction digits of a TIMESTAMP image

// Whether text starts with a real "YYYY-MM-DD" (years 1 to 9999), and with
// a real "hh:mm:ss".
bool validDate(std::string_view text);
bool validTime(std::string_view text);

// Appends the ISO image of iso for a date or time field of length bytes to
// out: nullptr, or what is wrong with iso (and out as it was).
const char *appendIsoDateTime(std::string_view iso, int32_t length, std::string &out);

}  // namespace keldor

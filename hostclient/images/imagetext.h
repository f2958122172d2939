// Texts the record images quote in their faults, blank fields, and the
// digits of dates and times.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keldor {

inline std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

inline std::string quoted(std::string_view text)
{
    return '"' + std::string(trimmed(text)) + '"';
}

inline bool isBlank(std::string_view text)
{
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// The number of count digits at text[at], or -1.
inline int digitsAt(std::string_view text, size_t at, size_t count)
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

inline bool allZeros(std::string_view digits)
{
    return digits.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace keldor

// Texts the record images quote in their faults, and blank fields.
#pragma once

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

inline bool allZeros(std::string_view digits)
{
    return digits.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace keldor

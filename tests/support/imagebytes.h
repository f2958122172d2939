// Record image bytes as tests write and show them.
#pragma once

#include <initializer_list>
#include <string>

// The bytes of values, one a value.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values)
        text += char(value);
    return text;
}

// text as two hexadecimal digits a byte, for messages that must show every byte.
inline std::string hex(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

// Window designs are in twips: 15 to a pixel at 96 logical dpi.
#pragma once

#include <QRect>

// Pixels of a length in twips, to the nearest pixel.
constexpr int twips(int value)
{
    return (value >= 0 ? value + 7 : value - 7) / 15;
}

inline QRect twips(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

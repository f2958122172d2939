// Rows of a block, fields of a field query: bytes divided by the bytes of a
// row, in double precision, a quotient ending in exactly one half going to
// the even neighbour.
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t rowsIn(int32_t dataLength, int32_t rowLength)
{
    const double quotient = double(dataLength) / double(rowLength);
    const double below = std::floor(quotient);
    const double fraction = quotient - below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        return int32_t(below + 1.0);
    return int32_t(below);
}

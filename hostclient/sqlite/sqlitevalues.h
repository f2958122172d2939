// Values as the SQLite library stores them: doubles written out with a
// field's decimals, and decimal texts bound as the number the column keeps.
#pragma once

#include "codepage.h"
#include "hostdriver.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

namespace keldor {

// The powers of ten that doubles hold exactly.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The integer m whose text with scale decimals, m / 10^scale, reads back
// as value, found without the text. With m and 10^scale exact doubles the
// division rounds as reading the text does, and with |value| x 10^scale
// below 2^51 m is within a quarter of value x 10^scale: the integer that
// the fixed text of value carries. false sends value the long way.
inline bool scaledExactly(double value, int scale, int64_t &unscaled)
{
    if (scale < 0 || scale >= int(std::size(kPowersOfTen)))
        return false;
    const double power = kPowersOfTen[scale];
    if (!(std::fabs(value) < 0x1p51 / power))
        return false;
    unscaled = int64_t(std::nearbyint(value * power));
    return double(unscaled) / power == value;
}

// A stored double goes out with exactly scale decimals, and only when
// that text means the same double: no decimals are dropped unseen.
bool appendRealImage(std::string &image, double value, const FieldDescription &field, std::string &why);

// Binds a packed field's value (not null) at index: an integer as one, a
// number with decimals as the double nearest to it.
bool bindNumber(sqlite3_stmt *statement, int index, const FieldDescription &field, const ParameterValue &value,
                HostStatus &status);

}  // namespace keldor

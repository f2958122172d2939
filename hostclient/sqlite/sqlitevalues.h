// Values as the SQLite library stores them: doubles written out with a
// field's decimals, and decimal texts bound as the number the column keeps.
#pragma once

#include "hostdriver.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace keldor {

// A stored double goes out with exactly scale decimals, and only when
// that text means the same double: no decimals are dropped unseen.
bool appendRealImage(std::string &image, double value, const FieldDescription &field, std::string &why);

// Binds the text of a packed field's value at index: an integer as one, a
// number with decimals as the double nearest to it, anything else as text;
// false with the status's reason alone, the caller naming the field.
bool bindNumberText(sqlite3_stmt *statement, int index, const FieldDescription &field,
                    const ParameterValue &value, HostStatus &status);

// The text a CHAR, VARCHAR, DATE, TIME or TIMESTAMP value is stored as:
// SQLite compares CHAR values as they are, so their padding goes; a
// timestamp takes the form of datetime(), "YYYY-MM-DD HH:MM:SS", its
// fraction only where it is not zero and without its trailing zeros
// ("10:00:00.5"), which SQLite's date and time functions all read.
std::string_view storedText(const FieldDescription &field, std::string_view text);

}  // namespace keldor

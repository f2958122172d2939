// Parameter values in the binary format of COPY ... FROM STDIN (FORMAT
// binary): the server then receives integers, decimals, dates and times
// without parsing their text.
#pragma once

#include "pgtypes.h"
#include "recordimage.h"

#include <optional>
#include <string>
#include <vector>

namespace keldor {

// How a column's values are written; Null for a field without an image,
// whose value is always NULL.
enum class PgBinaryKind { Null, Text, Int2, Int4, Int8, Numeric, Date, Time, Timestamp };

// The kind of a column of base type base described by field; nullopt when
// the binary format does not serve it (its text goes to the server).
std::optional<PgBinaryKind> pgBinaryKind(PgType base, const FieldDescription &field);

// The header and trailer of one COPY's rows.
void appendPgBinaryHeader(std::string &out);
void appendPgBinaryTrailer(std::string &out);

// Appends the row; false, with out as it was, when a value has no binary
// form: an integer beyond its column's range, a text that is no plain
// decimal or ISO date or time. Its text then lets the server judge it.
bool appendPgBinaryRow(std::string &out, const std::vector<ParameterValue> &values,
                       const std::vector<PgBinaryKind> &kinds);

}  // namespace keldor

// PostgreSQL columns as field descriptions, and their values (in the
// server's text format) as record images.
#pragma once

#include "codepage.h"
#include "recordimage.h"

#include <libpq-fe.h>

#include <string>

namespace keldor {

struct PgColumn {
    Oid type = 0;
    FieldDescription field;
};

// The description a column of this type and type modifier gets; the same
// as the SQLite host's for a column declared with the same SQL type.
PgColumn describePgColumn(const std::string &name, Oid type, int typmod);

// Appends the image of value (nullptr: NULL). false with why set when the
// value does not fit; sqlState then names the kind of fault.
bool appendPgValue(std::string &image, const char *value, const PgColumn &column,
                   const CodePage *codePage, std::string &why, std::string &sqlState);

}  // namespace keldor

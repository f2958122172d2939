// ODBC columns as field descriptions, and the buffers a block cursor binds
// for their values.
#pragma once

#include "recordimage.h"

#include <sql.h>

#include <cstddef>
#include <string>

namespace keldor {

struct OdbcColumn {
    FieldDescription field;
    SQLSMALLINT valueType = 0;  // SQL_C_WCHAR for text, SQL_C_CHAR for numbers and dates, 0 unbound
    size_t bufferBytes = 0;
    bool blankPadded = false;  // CHAR: the host's trailing blanks are padding
};

// The description of a column of this SQL type, size and decimal digits as
// SQLDescribeCol or SQLColumns give them; the same as the other hosts'.
OdbcColumn describeOdbcColumn(const std::string &name, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits);

}  // namespace keldor

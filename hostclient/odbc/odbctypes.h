// ODBC columns as field descriptions, and the buffers a block cursor binds
// for their values.
#pragma once

#include "recordimage.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>

namespace keldor {

struct OdbcColumn {
    FieldDescription field;
    // SQL_C_WCHAR for text, SQL_C_SBIGINT or SQL_C_UBIGINT for integers,
    // SQL_C_CHAR for other numbers, dates and times; 0 unbound.
    SQLSMALLINT valueType = 0;
    size_t bufferBytes = 0;
    bool blankPadded = false;  // CHAR: the host's trailing blanks are padding
    // A host type the driver gives as text that blanks cannot be (a boolean):
    // blanks are how Download wrote its NULL.
    bool blankIsNull = false;
};

// Whether an SQL type is one of the integers, which are fetched as numbers.
inline bool isOdbcInteger(SQLSMALLINT type)
{
    return type == SQL_TINYINT || type == SQL_SMALLINT || type == SQL_INTEGER || type == SQL_BIGINT;
}

// The description of a column of this SQL type, size and decimal digits as
// SQLDescribeCol or SQLColumns give them; the same as the other hosts'.
// isUnsigned: an integer column without a sign, whose values may pass INT64_MAX.
OdbcColumn describeOdbcColumn(const std::string &name, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits,
                              bool isUnsigned = false);

}  // namespace keldor

// ODBC columns as field descriptions.
#include "odbctypes.h"

#include <sqlext.h>

namespace keldor {

namespace {

ColumnType columnType(SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits)
{
    switch (type) {
    case SQL_CHAR:
    case SQL_WCHAR:
        return {ColumnKind::Char, int64_t(size)};
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        return {ColumnKind::VarChar, int64_t(size)};
    case SQL_TYPE_DATE:
        return {ColumnKind::Date};
    case SQL_TYPE_TIME:
        return {ColumnKind::Time};
    // The decimal digits of a timestamp are those of its fraction of a second.
    case SQL_TYPE_TIMESTAMP:
        return {ColumnKind::Timestamp, 0, 0, 0, digits};
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return {ColumnKind::Decimal, 0, int64_t(size), digits};
    // TINYINT as SMALLINT, as the SQLite host reads it.
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return {ColumnKind::Decimal, 0, 5, 0};
    case SQL_INTEGER:
        return {ColumnKind::Decimal, 0, 11, 0};
    case SQL_BIGINT:
        return {ColumnKind::Decimal, 0, 19, 0};
    default:
        return {};
    }
}

}  // namespace

OdbcColumn describeOdbcColumn(const std::string &name, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits,
                              bool isUnsigned)
{
    OdbcColumn column;
    column.field = describeColumn(name, columnType(type, size, digits));
    switch (column.field.type) {
    case kCharType:
        // A character may take two UTF-16 units, and the terminator one.
        column.valueType = SQL_C_WCHAR;
        column.bufferBytes = (2 * size_t(size) + 1) * sizeof(SQLWCHAR);
        column.blankPadded = !column.field.varying;
        break;
    case kPackedType:
        // Integers come as binary numbers, with no text to write and parse.
        if (isOdbcInteger(type)) {
            column.valueType = isUnsigned ? SQL_C_UBIGINT : SQL_C_SBIGINT;
            column.bufferBytes = sizeof(SQLBIGINT);
            break;
        }
        column.valueType = SQL_C_CHAR;
        column.bufferBytes = size_t(column.field.precision) + 4;  // sign, point, leading zero, terminator
        break;
    case kDateTimeType:
        // As text, dates too: a driver may give a date it cannot hold in a
        // structure (MariaDB's 0000-00-00) as NULL, where its text is refused.
        column.valueType = SQL_C_CHAR;
        column.bufferBytes = 40;  // a timestamp with nanoseconds and an offset
        break;
    default:
        break;
    }
    return column;
}

}  // namespace keldor

// Column types as SQLite keeps them, the text a column was declared with:
// the SQL type names that have a record image.
#pragma once

#include "recordimage.h"

#include <string>

namespace keldor {

// The type of a column declared with an SQL type name such as "CHAR(10)",
// "VARCHAR(30)", "DECIMAL(11,2)", "INTEGER" or "DATE" (case-insensitive),
// or one of the usual spellings of other SQL dialects for them (NVARCHAR(10),
// INT(11), TINYINT, DATETIME, DEC(7,2)); anything else is Other. With a
// textWidth above 0, TEXT is a VARCHAR of that many characters.
ColumnType readDeclaredType(const std::string &declaredType, int32_t textWidth = 0);

// The field description of a column declared so.
FieldDescription describeSqlType(const std::string &name, const std::string &declaredType,
                                 int32_t textWidth = 0);

}  // namespace keldor

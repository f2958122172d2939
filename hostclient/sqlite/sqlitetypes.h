// Column types as SQLite keeps them, the text a column was declared with:
// the SQL type names that have a record image.
#pragma once

#include "recordimage.h"

#include <string>

namespace keldor {

// The type of a column declared with an SQL type name such as "CHAR(10)",
// "VARCHAR(30)", "DECIMAL(11,2)", "INTEGER" or "DATE" (case-insensitive);
// anything else is Other.
ColumnType readDeclaredType(const std::string &declaredType);

// The field description of a column declared so.
FieldDescription describeSqlType(const std::string &name, const std::string &declaredType);

}  // namespace keldor

// What a host's information_schema tells of a table's columns that its ODBC
// driver's catalog does not: the digits of a second's fraction a column
// keeps (MariaDB's driver gives none) and whether a column is a boolean
// (psqlODBC gives one as text, which a NULL downloads to as blanks).
#pragma once

#include "odbcconnection.h"

#include <map>
#include <string>

namespace keldor {

struct SchemaColumn {
    int fraction = -1;  // below 0: none
    bool boolean = false;
};

// Whether the host has an information_schema the look-up reads: MariaDB,
// MySQL and PostgreSQL.
bool hasInformationSchema(const OdbcConnection &connection);
// The columns of library.table (a database or a schema, as the host keeps
// it) by name; false with status failed.
bool schemaColumns(OdbcConnection &connection, const std::string &library, const std::string &table,
                   std::map<std::string, SchemaColumn> &columns, HostStatus &status);

}  // namespace keldor

// The SQLite host's catalog: files by their names, and their fields.
#pragma once

#include "recordimage.h"
#include "sqliteconnection.h"

#include <string>
#include <vector>

namespace keldor {

// Non-hidden columns of a table: the fields of the file, the ones an
// INSERT without a column list fills; withGenerated adds the generated
// columns that a query's rows hold too, in their places, marked generated.
bool describeColumns(SqliteConnection &connection, const std::string &library, const std::string &table,
                     std::vector<FieldDescription> &fields, HostStatus &status, bool withGenerated = false);

// A file by the names of a LIBRARY.FILE text, as SQL reads them unquoted;
// schema and table get the names it has on the connection.
bool findFile(SqliteConnection &connection, const std::string &library, const std::string &file,
              std::string &schema, std::string &table, HostStatus &status);

// The libraries, or the files of library, that an unquoted name can name.
bool listCatalogNames(SqliteConnection &connection, const std::string &library,
                      std::vector<std::string> &names, HostStatus &status);

}  // namespace keldor

// Inserts on the SQLite host: INSERT INTO FILE VALUES(...) with one marker
// a field, run once a row.
#pragma once

#include "sqliteconnection.h"

#include <memory>
#include <string>

namespace keldor {

std::unique_ptr<HostStatement> prepareSqliteInsert(const std::shared_ptr<SqliteConnection> &connection,
                                                   const std::string &sql, HostStatus &status);

}  // namespace keldor

// Queries on the SQLite host: a caller's reading statement and the cursors
// that turn its rows into record images.
#pragma once

#include "sqliteconnection.h"

#include <memory>
#include <string>

namespace keldor {

// A query of one statement that only reads rows.
std::unique_ptr<HostQuery> prepareSqliteQuery(const std::shared_ptr<SqliteConnection> &connection,
                                              const std::string &sql, HostStatus &status);

}  // namespace keldor

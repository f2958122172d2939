// Failures of the SQLite library as HostStatus failures: SqlCode and
// SQLSTATE from its result codes, lock waits naming the libraries.
#pragma once

#include "hostdriver.h"

#include <sqlite3.h>

#include <set>
#include <string>

namespace keldor {

void failHost(HostStatus &status, sqlite3 *db, int code, const std::set<std::string> &libraries);

}  // namespace keldor

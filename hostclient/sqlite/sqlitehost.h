// The SQLite host driver: a host system is a directory and every LIBRARY.db
// file in it one library, attached under its name to an in-memory main
// database at connect. A library's tables are its files, each with one
// member named like the file.
//
// Failures carry SqlCode -(SQLite primary result code); refusals of the
// driver itself carry -1, a missing or unreadable host directory -14.
// SQLSTATE by kind:
//   42704 no such file, library or member   42703 no such field
//   42601 syntax, or more than one statement 42501 not authorized, read-only
//   57033 library locked by another job      23505/23502/23503/23514/23000 constraints
//   22001 text value does not fit its image  22003 number does not fit
//   58030 I/O, corrupt or unopenable file    08001 host directory unusable
//   08004 more libraries than can be attached 54000 statement too big
//   07001 markers and fields do not match     HY000 anything else
#pragma once

#include "hostdriver.h"
#include "hostsystems.h"
#include "passwordprompt.h"

#include <memory>

namespace keldor {

// A session on the system's directory; the directory is read at connect.
std::unique_ptr<HostSession> openSqliteSession(const HostSystem &system, const PasswordAsk &ask,
                                               HostStatus &status);

}  // namespace keldor

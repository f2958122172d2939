// What a MariaDB or MySQL server keeps to itself and its ODBC driver does not
// pass on: the warnings of the last statement (a value the server changed
// under a lax sql_mode reads as a success without them), and the largest
// packet the server takes, which a parameter array goes in.
#pragma once

#include "odbcconnection.h"

#include <cstdint>

namespace keldor {

// The server's max_allowed_packet; false with status failed.
bool mysqlMaxPacketBytes(OdbcConnection &connection, int64_t &bytes, HostStatus &status);
// false with status failed by the first warning or error (not a note) that
// the last statement left.
bool mysqlLeftNoWarning(OdbcConnection &connection, HostStatus &status);

}  // namespace keldor

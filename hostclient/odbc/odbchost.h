// The ODBC host driver: any host with an ODBC driver, named in systems.conf
// by a data source (dsn) or a connection string (connection).
#pragma once

#include "hostdrivers.h"

namespace keldor {

std::unique_ptr<HostSession> openOdbcSession(const HostSystem &system, const PasswordAsk &ask,
                                             HostStatus &status);
// A connection string without a password attribute; a data source name
// that needs no quoting or can have it.
bool checkOdbcConnection(const QString &connection, QString &why);
bool checkOdbcDsn(const QString &dsn, QString &why);

}  // namespace keldor

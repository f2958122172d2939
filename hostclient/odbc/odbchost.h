// The ODBC host driver: any host with an ODBC driver, named in systems.conf
// by a data source (dsn) or a connection string (connection).
#pragma once

#include "hostdrivers.h"

namespace keldor {

std::unique_ptr<HostSession> openOdbcSession(const HostSystem &system, const PasswordAsk &ask,
                                             HostStatus &status);
// A connection string without a password attribute; a data source name
// without the characters ODBC keeps out of one, so that DSN=NAME needs no quoting.
bool checkOdbcConnection(const QString &connection, QString &why);
bool checkOdbcDsn(const QString &dsn, QString &why);

}  // namespace keldor

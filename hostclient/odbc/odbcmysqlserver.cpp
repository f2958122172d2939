// The warnings and the packet size of a MariaDB or MySQL server, asked in SQL.
#include "odbcmysqlserver.h"

namespace keldor {

namespace {

// Puts two questions to the server, each on a statement handle of its own, and reports failures
// through status. The warnings must be asked for directly after the statement they concern, since
// a later one can replace the server's list.
bool runQuery(OdbcConnection &connection, OdbcStatementHandle &statement, std::u16string sql,
              HostStatus &status)
{
    return connection.newStatement(statement, status)
           && connection.checked(SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(sql.data()),
                                                SQLINTEGER(sql.size())),
                                 SQL_HANDLE_STMT, statement.get(), status);
}

}  // namespace

// Sets bytes only once the query, the fetch and the read have all passed; a missing row also
// fails, as SQL_NO_DATA does not pass checked.
bool mysqlMaxPacketBytes(OdbcConnection &connection, int64_t &bytes, HostStatus &status)
{
    OdbcStatementHandle statement;
    SQLBIGINT value = 0;
    SQLLEN length = 0;
    if (!runQuery(connection, statement, u"SELECT @@max_allowed_packet", status)
        || !connection.checked(SQLFetch(statement.get()), SQL_HANDLE_STMT, statement.get(), status)
        || !connection.checked(SQLGetData(statement.get(), 1, SQL_C_SBIGINT, &value, 0, &length),
                               SQL_HANDLE_STMT, statement.get(), status))
        return false;
    bytes = value;
    return true;
}

bool mysqlLeftNoWarning(OdbcConnection &connection, HostStatus &status)
{
    OdbcStatementHandle statement;
    if (!runQuery(connection, statement, u"SHOW WARNINGS", status))
        return false;
    for (;;) {
        const SQLRETURN rc = SQLFetch(statement.get());
        // Tested before checked, which would turn the normal end of the list into a failure.
        if (rc == SQL_NO_DATA)
            return true;
        if (!connection.checked(rc, SQL_HANDLE_STMT, statement.get(), status))
            return false;
        // Level, Code, Message.
        if (columnText(statement.get(), 1) == "Note")
            continue;
        // Stays 0 if the read fails, so kOdbcError is used; a code of 1265 becomes -1265.
        SQLINTEGER code = 0;
        SQLLEN length = 0;
        SQLGetData(statement.get(), 2, SQL_C_SLONG, &code, 0, &length);
        // The standard's general warning: the server gives no SQLSTATE of its own.
        status.fail(code > 0 ? -code : kOdbcError, "01000", columnText(statement.get(), 3));
        return false;
    }
}

}  // namespace keldor

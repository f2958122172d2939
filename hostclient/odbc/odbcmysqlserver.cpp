// The warnings and the packet size of a MariaDB or MySQL server, asked in SQL.
#include "odbcmysqlserver.h"

#include <algorithm>

namespace keldor {

namespace {

bool runQuery(OdbcConnection &connection, OdbcStatementHandle &statement, std::u16string sql,
              HostStatus &status)
{
    return connection.newStatement(statement, status)
           && connection.checked(SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(sql.data()),
                                                SQLINTEGER(sql.size())),
                                 SQL_HANDLE_STMT, statement.get(), status);
}

std::string textColumn(SQLHSTMT statement, SQLUSMALLINT column)
{
    SQLWCHAR text[1024] = {};
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(SQLGetData(statement, column, SQL_C_WCHAR, text, sizeof text, &length))
        || length == SQL_NULL_DATA)
        return {};
    return utf8Text(text, std::min<size_t>(size_t(length) / sizeof(SQLWCHAR), std::size(text) - 1));
}

}  // namespace

bool isMysqlServer(const OdbcConnection &connection)
{
    return connection.dbmsName() == "MariaDB" || connection.dbmsName() == "MySQL";
}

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
        if (rc == SQL_NO_DATA)
            return true;
        if (!connection.checked(rc, SQL_HANDLE_STMT, statement.get(), status))
            return false;
        // Level, Code, Message.
        if (textColumn(statement.get(), 1) == "Note")
            continue;
        SQLINTEGER code = 0;
        SQLLEN length = 0;
        SQLGetData(statement.get(), 2, SQL_C_SLONG, &code, 0, &length);
        // The standard's general warning: the server gives no SQLSTATE of its own.
        status.fail(code > 0 ? -code : kOdbcError, "01000", textColumn(statement.get(), 3));
        return false;
    }
}

}  // namespace keldor

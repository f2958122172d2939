// A table's columns read from information_schema.COLUMNS, its names bound.
#include "odbcschemacolumns.h"

namespace keldor {

bool hasInformationSchema(const OdbcConnection &connection)
{
    // The names are compared exactly, case included; any other host gets false, and OdbcStatement
    // then does without the look-up.
    const std::string &dbms = connection.dbmsName();
    return dbms == "MariaDB" || dbms == "MySQL" || dbms == "PostgreSQL";
}

// Adds to columns without clearing it. A table the host does not list gives no rows, which returns
// true with nothing added.
bool schemaColumns(OdbcConnection &connection, const std::string &library, const std::string &table,
                   std::map<std::string, SchemaColumn> &columns, HostStatus &status)
{
    OdbcStatementHandle statement;
    std::u16string sql = u"SELECT COLUMN_NAME, DATA_TYPE, DATETIME_PRECISION FROM information_schema.COLUMNS"
                         u" WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?";
    // Bound by address and read only at execution, so names and lengths must outlive the
    // SQLExecDirectW call.
    std::u16string names[] = {wideText(library), wideText(table)};
    SQLLEN lengths[] = {SQL_NTS, SQL_NTS};
    if (!connection.newStatement(statement, status))
        return false;
    SQLHSTMT handle = statement.get();
    for (SQLUSMALLINT i = 0; i < 2; ++i) {
        // Sizes include the terminator, so an empty name still has size 1; "ab" gives 3 units and
        // 6 bytes.
        if (!connection.checked(SQLBindParameter(handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                                                 SQL_WVARCHAR, names[i].size() + 1, 0, names[i].data(),
                                                 SQLLEN((names[i].size() + 1) * sizeof(char16_t)),
                                                 &lengths[i]),
                                SQL_HANDLE_STMT, handle, status))
            return false;
    }
    if (!connection.checked(
            SQLExecDirectW(handle, reinterpret_cast<SQLWCHAR *>(sql.data()), SQLINTEGER(sql.size())),
            SQL_HANDLE_STMT, handle, status))
        return false;
    for (;;) {
        // The end of the rows is tested before checked() sees the code, as it is the normal way
        // out.
        const SQLRETURN rc = SQLFetch(handle);
        if (rc == SQL_NO_DATA)
            return true;
        SQLINTEGER precision = 0;
        SQLLEN length = 0;
        if (!connection.checked(rc, SQL_HANDLE_STMT, handle, status)
            || !connection.checked(SQLGetData(handle, 3, SQL_C_SLONG, &precision, 0, &length),
                                   SQL_HANDLE_STMT, handle, status))
            return false;
        SchemaColumn &column = columns[columnText(handle, 1)];
        // A NULL precision means the column keeps no fraction and becomes -1, distinct from a
        // precision of 0.
        column.fraction = length == SQL_NULL_DATA ? -1 : int(precision);
        // Only this exact type name counts, as PostgreSQL gives it; a tinyint stays false.
        column.boolean = columnText(handle, 2) == "boolean";
    }
}

}  // namespace keldor

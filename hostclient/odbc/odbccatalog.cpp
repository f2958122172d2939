// The members and fields of a file from the driver's catalog functions.
#include "odbccatalog.h"

#include "clearreach.h"
#include "odbctypes.h"

#include <algorithm>
#include <optional>

namespace keldor {

namespace {

// Blanks around a name are not part of it: SQL reads them as spaces
// between words, and a member carries those of its catalog field.
std::string unpadded(const std::string &text)
{
    // "  A B " has first 2 and last 4, so 4 + 1 - 2 = 3 characters remain: "A B". Inner blanks
    // stay, and readable refuses them later.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// Column number of a catalog result as text; false at no more room or a failure.
bool textColumn(OdbcConnection &connection, SQLHSTMT statement, SQLUSMALLINT column, std::string &text,
                HostStatus &status)
{
    // Callers read the columns of a row in ascending order, since a driver need not let SQLGetData
    // go back to an earlier column.
    return connection.checked(columnText(statement, column, text), SQL_HANDLE_STMT, statement, status);
}

// Whether the host reads name unquoted as it is: a letter or _ first, then
// letters, digits and _, as any SQL host does. Other characters a host may
// allow unquoted ($, #, @) are not told by the driver, so are refused.
bool readable(const std::string &name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Bytes from 0x80 up count as letters, so a name with UTF-8 letters passes without being
        // decoded. "A1" passes, "1A" and "A-B" do not.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return !name.empty();
}

// A NULL column leaves number at the 0 set here, because SQLGetData then writes just the
// indicator. length is not read afterwards but must be passed: without an indicator the driver
// reports an error on NULL.
bool numberColumn(OdbcConnection &connection, SQLHSTMT statement, SQLUSMALLINT column, SQLBIGINT &number,
                  HostStatus &status)
{
    SQLLEN length = 0;
    number = 0;
    return connection.checked(SQLGetData(statement, column, SQL_C_SBIGINT, &number, 0, &length),
                              SQL_HANDLE_STMT, statement, status);
}

}  // namespace

// With the escape "\" the name A_B becomes A\_B. A driver that has no escape gets the name
// unchanged, where _ still matches any character, so callers compare the names in the result
// again.
std::string OdbcCatalog::pattern(const std::string &name) const
{
    // The catalog functions read _ and % as wildcards.
    const std::string &escape = connection_.patternEscape();
    std::string result;
    for (const char c : name) {
        if ((c == '_' || c == '%') && !escape.empty())
            result += escape;
        result += c;
    }
    return result;
}

// Every other look-up of one file starts here. It folds and checks the names, lists the matching
// tables through tables, and succeeds for exactly one match. table is assigned at the very end, so
// a failure leaves it untouched.
bool OdbcCatalog::find(const std::string &library, const std::string &file, Table &table, HostStatus &status)
{
    const std::string libraryName = connection_.folded(unpadded(library));
    const std::string fileName = connection_.folded(unpadded(file));
    if (!connection_.finishPending(status))
        return false;
    // An empty library means that none was given and the search is unqualified. One that holds
    // blanks alone was given but names nothing, and is refused instead of being widened to an
    // unqualified search.
    if (!library.empty() && libraryName.empty()) {
        status.fail(kOdbcError, "42S02", "a library name of blanks names no library");
        return false;
    }
    if (fileName.empty()) {
        status.fail(kOdbcError, "42S02", "a file name of blanks names no file");
        return false;
    }
    // Every statement on the file names it unquoted, as it was typed.
    for (const std::string &name : {libraryName, fileName}) {
        if (!name.empty() && !readable(name)) {
            status.fail(kOdbcError, "42S02",
                        "name \"" + name + "\" cannot be read as an unquoted name of the host");
            return false;
        }
    }
    std::u16string catalog, schema;
    const bool qualified = !libraryName.empty();
    // A host keeps its libraries either as catalogs or as schemas, so one of the two is filled.
    // The one left empty is passed on as nullopt, which SQLTables takes as no restriction.
    if (qualified)
        (connection_.libraryIsCatalog() ? catalog : schema) = wideText(libraryName);
    // An unqualified name on a host of catalogs is in the current one.
    SQLWCHAR current[256] = {};
    SQLINTEGER currentLength = 0;
    if (!qualified && connection_.libraryIsCatalog()) {
        // The buffer size is given in bytes, as this call expects, hence sizeof and not 256. A
        // failure is not reported: catalog stays empty, the search covers what the driver lists,
        // and a name found twice is refused below.
        if (SQL_SUCCEEDED(SQLGetConnectAttrW(connection_.handle(), SQL_ATTR_CURRENT_CATALOG, current,
                                             sizeof current, &currentLength)))
            catalog = reinterpret_cast<const char16_t *>(current);
    }
    std::vector<std::vector<std::string>> rows;
    if (!tables(catalog.empty() ? std::nullopt : std::optional(catalog),
                schema.empty() ? std::nullopt : std::optional(schema), wideText(pattern(fileName)), rows,
                status))
        return false;
    // Without an escape a search for A_B may also bring AXB, so the rows are compared by name
    // before they count as found.
    std::vector<Table> found;
    for (const std::vector<std::string> &row : rows) {
        const std::string &catalogName = row[0], &schemaName = row[1], &tableName = row[2];
        // The driver may match without regard to case; the host may not.
        if (connection_.sameName(tableName, fileName))
            found.push_back({connection_.libraryIsCatalog() ? catalogName : schemaName, tableName});
    }
    const std::string shown = qualified ? libraryName + "." + fileName : fileName;
    bool libraryFound = true;
    // The library is looked up only after the table was not found, to tell the two faults apart.
    // hasLibrary returns false when the listing itself failed; a library that is missing comes
    // back in libraryFound.
    if (found.empty() && qualified && !hasLibrary(libraryName, libraryFound, status))
        return false;
    if (!libraryFound) {
        // A missing schema is the standard's invalid schema name.
        status.fail(kOdbcError, connection_.libraryIsCatalog() ? "42S02" : "3F000",
                    "no such library: " + libraryName);
        return false;
    }
    if (found.empty()) {
        status.fail(kOdbcError, "42S02", "table \"" + shown + "\" does not exist");
        return false;
    }
    if (found.size() > 1) {
        status.fail(kOdbcError, "42S02",
                    "table \"" + shown + "\" is in more than one library; name its library");
        return false;
    }
    // Holds the library and name as the driver spells them, not as they were typed, so later
    // statements can quote them as they are.
    table = found.front();
    return true;
}

// The return value tells whether the listing worked, exists whether the library is in it. exists
// means nothing after a false.
bool OdbcCatalog::hasLibrary(const std::string &library, bool &exists, HostStatus &status)
{
    // SQLTables lists the catalogs for "%" and empty others, the schemas
    // for "%" as schema and empty others.
    const bool catalog = connection_.libraryIsCatalog();
    std::vector<std::vector<std::string>> rows;
    exists = false;
    if (!tables(catalog ? u"%" : u"", catalog ? u"" : u"%", u"", rows, status))
        return false;
    // In a row of tables, column 0 is the catalog and column 1 the schema.
    exists = std::any_of(rows.begin(), rows.end(), [&](const std::vector<std::string> &row) {
        return connection_.sameName(row[catalog ? 0 : 1], library);
    });
    return true;
}

// Rewrites the message of a failed statement when the real cause is the library. The two states
// are the standard's and PostgreSQL's for an unknown table. On any doubt, such as a message
// without quotes or a name without a dot, status stays as it is.
void OdbcCatalog::nameMissingLibrary(HostStatus &status)
{
    if (status.sqlState != "42S02" && status.sqlState != "42P01")
        return;
    // 'LIB.T' or "lib.t", as the host quotes a name in its text.
    const size_t open = status.message.find_first_of("'\"");
    // The closing quote must be the same character as the opening one, so an apostrophe inside a
    // name in double quotes does not end it.
    const size_t close =
        open == std::string::npos ? open : status.message.find(status.message[open], open + 1);
    if (close == std::string::npos)
        return;
    const std::string name = status.message.substr(open + 1, close - open - 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return;
    // The library is the part just before the last dot: 'shop.orders' gives shop, and
    // "main.shop.orders" gives shop as well, with dot at 9 and before at 4.
    const size_t before = name.rfind('.', dot - 1);
    const std::string library =
        before == std::string::npos ? name.substr(0, dot) : name.substr(before + 1, dot - before - 1);
    // The question gets a status of its own, so that its failure cannot overwrite the fault being
    // explained. When the library is missing only the message changes; the state stays.
    HostStatus asked;
    bool exists = true;
    if (hasLibrary(library, exists, asked) && !exists)
        status.message = "no such library: " + library;
}

// An SQL table has no members, so a file shows exactly one, which bears the file's own name.
// clearMember relies on the same rule when it checks the member's name. A file whose engine cannot
// roll back is refused here, before its member is listed.
bool OdbcCatalog::members(const std::string &library, const std::string &file, std::vector<MemberRow> &rows,
                          HostStatus &status)
{
    Table table;
    if (!find(library, file, table, status) || !rollsBack(table, status))
        return false;
    rows = {{table.library, table.name, table.name}};
    status.rowsAffected = 1;
    return true;
}

bool OdbcCatalog::rollsBack(const Table &table, HostStatus &status)
{
    // Only MariaDB and MySQL keep tables in engines of their own choice;
    // a view has none and stays the host's to judge.
    if (!connection_.mysqlFamily())
        return true;
    OdbcStatementHandle statement;
    if (!connection_.newStatement(statement, status))
        return false;
    std::u16string library = wideText(table.library), name = wideText(table.name);
    SQLLEN libraryLength = SQLLEN(library.size() * sizeof(char16_t)),
           nameLength = SQLLEN(name.size() * sizeof(char16_t));
    // The left join keeps a table whose engine has no row in ENGINES: it is then judged by its
    // missing TRANSACTIONS value and not mistaken for a view, which the last condition filters
    // out.
    std::u16string sql = wideText("SELECT t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t"
                                  " LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE"
                                  " WHERE t.TABLE_SCHEMA = ? AND t.TABLE_NAME = ? AND t.ENGINE IS NOT NULL");
    // SQLBindParameter stores the addresses of the text and its length, and the driver reads them
    // at execution. library, name and both lengths must therefore live, and not be moved, until
    // SQLExecDirectW has returned. The column size is at least 1, as drivers may reject 0.
    const auto bindText = [&](SQLUSMALLINT number, std::u16string &text, SQLLEN &length) {
        return connection_.checked(SQLBindParameter(statement.get(), number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                                    SQL_WVARCHAR, std::max<SQLULEN>(text.size(), 1), 0,
                                                    text.data(), length, &length),
                                   SQL_HANDLE_STMT, statement.get(), status);
    };
    if (!bindText(1, library, libraryLength) || !bindText(2, name, nameLength)
        || !connection_.checked(
            SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(sql.data()), SQLINTEGER(sql.size())),
            SQL_HANDLE_STMT, statement.get(), status))
        return false;
    const SQLRETURN rc = SQLFetch(statement.get());
    // No row means that there is no engine to judge, as for a view, so the file is let through.
    if (rc == SQL_NO_DATA)
        return true;
    std::string engine, transactions;
    if (!connection_.checked(rc, SQL_HANDLE_STMT, statement.get(), status)
        || !textColumn(connection_, statement.get(), 1, engine, status)
        || !textColumn(connection_, statement.get(), 2, transactions, status))
        return false;
    // Any answer other than YES refuses the file, which includes NO from an engine such as MyISAM.
    if (transactions == "YES")
        return true;
    // A failed upload could not leave such a member as it was.
    status.fail(kOdbcError, "0A000",
                "engine " + engine + " cannot roll back a failed upload: member " + table.name + " of file "
                    + table.library + "." + table.name + " is refused");
    return false;
}

// Describes the columns of the file that find settles on, in the order SQLColumns gives, which is
// their order in the table. The list is cleared only once that call has worked; a failure while
// fetching can leave it partly filled.
bool OdbcCatalog::fields(const std::string &library, const std::string &file,
                         std::vector<FieldDescription> &fields, HostStatus &status)
{
    Table table;
    OdbcStatementHandle statement;
    if (!find(library, file, table, status) || !connection_.newStatement(statement, status))
        return false;
    std::u16string libraryName = wideText(table.library);
    std::u16string name = wideText(pattern(table.name));
    std::u16string all = u"%";
    const bool catalog = connection_.libraryIsCatalog();
    // With no library known the argument is a null pointer, which sets no restriction. An empty
    // string would ask for tables that have no catalog or schema.
    SQLWCHAR *libraryArgument =
        table.library.empty() ? nullptr : reinterpret_cast<SQLWCHAR *>(libraryName.data());
    // Each ended by its zero, as the table look-up's.
    const SQLSMALLINT libraryLength = libraryArgument ? SQLSMALLINT(SQL_NTS) : 0;
    if (!connection_.checked(SQLColumnsW(statement.get(), catalog ? libraryArgument : nullptr,
                                         catalog ? libraryLength : 0, catalog ? nullptr : libraryArgument,
                                         catalog ? 0 : libraryLength,
                                         reinterpret_cast<SQLWCHAR *>(name.data()), SQL_NTS,
                                         reinterpret_cast<SQLWCHAR *>(all.data()), SQL_NTS),
                             SQL_HANDLE_STMT, statement.get(), status))
        return false;
    fields.clear();
    for (;;) {
        const SQLRETURN rc = SQLFetch(statement.get());
        if (rc == SQL_NO_DATA)
            break;
        if (!connection_.checked(rc, SQL_HANDLE_STMT, statement.get(), status))
            return false;
        std::string tableName, columnName;
        SQLBIGINT type = 0, size = 0, digits = 0, nullable = 0;
        // Columns of the SQLColumns result: 3 table name, 4 column name, 5 data type, 7 column
        // size, 9 decimal digits, 11 nullable. Size and digits are NULL for types they do not
        // apply to, and numberColumn makes that 0.
        if (!textColumn(connection_, statement.get(), 3, tableName, status)
            || !textColumn(connection_, statement.get(), 4, columnName, status)
            || !numberColumn(connection_, statement.get(), 5, type, status)
            || !numberColumn(connection_, statement.get(), 7, size, status)
            || !numberColumn(connection_, statement.get(), 9, digits, status)
            || !numberColumn(connection_, statement.get(), 11, nullable, status))
            return false;
        // The table name is a pattern argument, so rows of a similarly named table can come along;
        // their columns must not mix into this record.
        if (tableName != table.name)
            continue;
        FieldDescription field =
            describeOdbcColumn(columnName, SQLSMALLINT(type), SQLULEN(size), SQLSMALLINT(digits)).field;
        // A driver may also answer that it does not know; the field then counts as nullable.
        field.nullable = nullable == SQL_NO_NULLS ? 0 : 1;
        fields.push_back(std::move(field));
    }
    status.rowsAffected = int32_t(fields.size());
    return true;
}

// Empties the member within the write that beginWrite opens and does not commit it, so the caller
// decides whether the deletion stays. The steps depend on their order: find gives the spelled
// name, the turn is taken inside the write, the reach of the deletion is checked under that turn,
// and the DELETE comes last.
bool OdbcCatalog::clearMember(const std::string &library, const std::string &file, const std::string &member,
                              HostStatus &status)
{
    Table table;
    if (!find(library, file, table, status))
        return false;
    const std::string name = connection_.folded(unpadded(member));
    // The file's single member has the file's name, so any other name is refused before something
    // is locked or deleted.
    if (!connection_.sameName(table.name, name)) {
        status.fail(kOdbcError, "42S02",
                    "member \"" + name + "\" not found in file \"" + table.library + "." + table.name + "\"");
        return false;
    }
    // Both parts come from the catalog and are quoted without folding, so the host reads exactly
    // the name that was found. Without a library the name stands alone, as a leading dot would not
    // parse.
    std::string target = table.library.empty() ? "" : connection_.quotedAsIs(table.library) + ".";
    target += connection_.quotedAsIs(table.name);
    OdbcStatementHandle statement;
    // The chain stops at the first failure, so nothing is deleted unless the lock is held and the
    // check has passed.
    if (!connection_.beginWrite(status) || !takeTurn(table, target, status)
        || !clearStaysInMember(table, status) || !connection_.newStatement(statement, status))
        return false;
    std::u16string text = wideText("DELETE FROM " + target);
    if (!connection_.checked(SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(text.data()),
                                            SQLINTEGER(text.size())),
                             SQL_HANDLE_STMT, statement.get(), status))
        return false;
    SQLLEN rows = 0;
    SQLRowCount(statement.get(), &rows);
    // A driver that cannot tell the count gives -1, which becomes 0; a count beyond int32_t is
    // held at its maximum instead of wrapping.
    status.rowsAffected = rows > INT32_MAX ? INT32_MAX : int32_t(rows < 0 ? 0 : rows);
    return true;
}

// Runs a query with exactly two markers, the library first and the name second, and gives column 1
// of its first row. No row is a success with found false and value untouched, so callers look at
// found or preset value.
bool OdbcCatalog::firstOfNames(const Table &table, const std::string &query, bool &found, std::string &value,
                               HostStatus &status)
{
    std::u16string library = wideText(table.library), name = wideText(table.name);
    // Lengths in bytes, as ODBC wants them for wide text: "shop" is 4 characters and 8 bytes. The
    // driver reads both variables at execution, so they stay in this scope until then.
    SQLLEN libraryBytes = SQLLEN(library.size() * sizeof(char16_t));
    SQLLEN nameBytes = SQLLEN(name.size() * sizeof(char16_t));
    std::u16string sql = wideText(query);
    OdbcStatementHandle statement;
    if (!connection_.newStatement(statement, status)
        || !connection_.checked(SQLBindParameter(statement.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                                 SQL_WVARCHAR, library.size() + 1, 0, library.data(),
                                                 libraryBytes, &libraryBytes),
                                SQL_HANDLE_STMT, statement.get(), status)
        || !connection_.checked(SQLBindParameter(statement.get(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                                 SQL_WVARCHAR, name.size() + 1, 0, name.data(), nameBytes,
                                                 &nameBytes),
                                SQL_HANDLE_STMT, statement.get(), status)
        || !connection_.checked(
            SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(sql.data()), SQLINTEGER(sql.size())),
            SQL_HANDLE_STMT, statement.get(), status))
        return false;
    const SQLRETURN rc = SQLFetch(statement.get());
    found = rc != SQL_NO_DATA;
    return !found
           || (connection_.checked(rc, SQL_HANDLE_STMT, statement.get(), status)
               && textColumn(connection_, statement.get(), 1, value, status));
}

// Makes two jobs that replace the same member go one after the other. Without it the second could
// delete while the first is still inserting, and the rows of both would remain. Hosts other than
// the three named here get no extra lock, and the method succeeds at once.
bool OdbcCatalog::takeTurn(const Table &table, const std::string &target, HostStatus &status)
{
    const std::string &dbms = connection_.dbmsName();
    // This mode conflicts with itself and with the locks of INSERT, UPDATE and DELETE, but lets
    // plain reads go on. PostgreSQL accepts LOCK TABLE only inside a transaction and holds the
    // lock to its end, so beginWrite must come first.
    if (dbms == "PostgreSQL")
        return connection_.run("LOCK TABLE " + target + " IN SHARE ROW EXCLUSIVE MODE", status);
    if (dbms != "MariaDB" && dbms != "MySQL")
        return true;
    // InnoDB's DELETE waits for the other's rows, but once they are
    // committed it reads on from where it waited, at READ COMMITTED past
    // rows that came before: a lock of the session's own, named after the
    // member, which it holds until it ends, after its commit.
    bool found = false;
    std::string taken;
    // MD5 keeps the lock's name short however long library and member are: 17 characters of prefix
    // and 32 of hash make 49, within MySQL's limit of 64. The wait is the one InnoDB itself uses
    // for row locks, in seconds.
    if (!firstOfNames(table,
                      "SELECT GET_LOCK(CONCAT('tarnwell replace ', MD5(CONCAT(?, '.', ?))),"
                      " @@innodb_lock_wait_timeout)",
                      found, taken, status))
        return false;
    // GET_LOCK gives 1 when the lock was obtained and 0 when the wait ran out.
    if (taken == "1")
        return true;
    status.fail(kOdbcError, "HYT00",
                "another job replaces " + table.library + "." + table.name
                    + " and did not end within the lock wait");
    return false;
}

// Refuses a deletion that would change more than the member's own rows: first by foreign keys of
// other files that act on a delete, then by delete triggers of the file. It returns true only when
// neither is found. A key that merely forbids the deletion is passed over, since the host then
// fails the DELETE itself.
bool OdbcCatalog::clearStaysInMember(const Table &table, HostStatus &status)
{
    // The table name goes in without pattern: SQLForeignKeys takes plain names, and an escape
    // character would become part of the name.
    std::u16string library = wideText(table.library), name = wideText(table.name);
    SQLWCHAR *libraryArgument =
        table.library.empty() ? nullptr : reinterpret_cast<SQLWCHAR *>(library.data());
    const SQLSMALLINT libraryLength = libraryArgument ? SQLSMALLINT(SQL_NTS) : 0;
    const bool catalog = connection_.libraryIsCatalog();
    OdbcStatementHandle keys;
    if (!connection_.newStatement(keys, status)
        || !connection_.checked(
            SQLForeignKeysW(keys.get(), catalog ? libraryArgument : nullptr, catalog ? libraryLength : 0,
                            catalog ? nullptr : libraryArgument, catalog ? 0 : libraryLength,
                            reinterpret_cast<SQLWCHAR *>(name.data()), SQL_NTS, nullptr, 0, nullptr, 0,
                            nullptr, 0),
            SQL_HANDLE_STMT, keys.get(), status))
        return false;
    for (;;) {
        const SQLRETURN rc = SQLFetch(keys.get());
        if (rc == SQL_NO_DATA)
            break;
        if (!connection_.checked(rc, SQL_HANDLE_STMT, keys.get(), status))
            return false;
        std::string fileCatalog, fileSchema, file, key;
        SQLBIGINT rule = SQL_NO_ACTION;
        if (!textColumn(connection_, keys.get(), 5, fileCatalog, status)
            || !textColumn(connection_, keys.get(), 6, fileSchema, status)
            || !textColumn(connection_, keys.get(), 7, file, status)
            || !numberColumn(connection_, keys.get(), 11, rule, status)
            || !textColumn(connection_, keys.get(), 12, key, status))
            return false;
        const std::string &fileLibrary = catalog ? fileCatalog : fileSchema;
        const char *action = rule == SQL_CASCADE       ? "CASCADE"
                             : rule == SQL_SET_NULL    ? "SET NULL"
                             : rule == SQL_SET_DEFAULT ? "SET DEFAULT"
                                                       : nullptr;
        // A key from the file to itself, such as a parent row in the same table, is no obstacle:
        // its action reaches only rows that the same DELETE removes.
        if (!action || (fileLibrary == table.library && file == table.name))
            continue;
        refuseClear(table.library, {ClearReach::Kind::ForeignKey, key, action, fileLibrary, file}, status);
        return false;
    }
    // ODBC has no call for triggers; the hosts tried here list them in
    // the standard's view (MariaDB only those the user may see).
    const std::string &dbms = connection_.dbmsName();
    if (dbms != "MariaDB" && dbms != "MySQL" && dbms != "PostgreSQL")
        return true;
    bool found = false;
    std::string trigger;
    // The order makes the answer the same on each try when there are several triggers; one is
    // enough to refuse.
    if (!firstOfNames(table,
                      "SELECT trigger_name FROM information_schema.triggers WHERE event_object_schema = ?"
                      " AND event_object_table = ? AND event_manipulation = 'DELETE' ORDER BY 1",
                      found, trigger, status))
        return false;
    if (!found)
        return true;
    refuseClear(table.library, {ClearReach::Kind::Trigger, trigger, {}, table.library, table.name}, status);
    return false;
}

// Wraps SQLTables and appends a row of catalog, schema and table name per result. nullopt and an
// empty string differ: the first passes a null pointer and sets no restriction, the second is a
// value, which the listings of all catalogs or schemas need. rows is not cleared, and after a
// failure it may hold part of the result.
bool OdbcCatalog::tables(std::optional<std::u16string> catalog, std::optional<std::u16string> schema,
                         std::optional<std::u16string> name, std::vector<std::vector<std::string>> &rows,
                         HostStatus &status)
{
    OdbcStatementHandle statement;
    if (!connection_.newStatement(statement, status))
        return false;
    // A listing of every catalog or schema names no type.
    std::optional<std::u16string> types;
    if (name && !name->empty())
        types = u"TABLE,VIEW";
    // ODBC takes these texts through pointers that are not const, which is why the parameters are
    // copies of this method's own.
    const auto text = [](std::optional<std::u16string> &given) {
        return given ? reinterpret_cast<SQLWCHAR *>(given->data()) : nullptr;
    };
    // Ended by their zero, not by a length: a driver that converts a value
    // to its own character set may rely on the zero (MariaDB's does).
    const auto size = [](const std::optional<std::u16string> &given) {
        return given ? SQLSMALLINT(SQL_NTS) : SQLSMALLINT(0);
    };
    if (!connection_.checked(SQLTablesW(statement.get(), text(catalog), size(catalog), text(schema),
                                        size(schema), text(name), size(name), text(types), size(types)),
                             SQL_HANDLE_STMT, statement.get(), status))
        return false;
    for (;;) {
        const SQLRETURN rc = SQLFetch(statement.get());
        if (rc == SQL_NO_DATA)
            return true;
        if (!connection_.checked(rc, SQL_HANDLE_STMT, statement.get(), status))
            return false;
        std::vector<std::string> row(3);
        for (SQLUSMALLINT column = 1; column <= 3; ++column) {
            if (!textColumn(connection_, statement.get(), column, row[column - 1], status))
                return false;
        }
        rows.push_back(std::move(row));
    }
}

// Gives the libraries when library is empty, else the files of that library, sorted and without
// duplicates. It offers just the names that find would accept and reach when typed as they stand.
bool OdbcCatalog::names(const std::string &library, std::vector<std::string> &names, HostStatus &status)
{
    names.clear();
    if (!connection_.finishPending(status))
        return false;
    const bool byCatalog = connection_.libraryIsCatalog();
    const std::string libraryName = connection_.folded(unpadded(library));
    // A library no unquoted name can be holds no file to complete.
    if (!library.empty() && !readable(libraryName))
        return true;
    std::vector<std::vector<std::string>> rows;
    // With library empty, the catalog's own call for every catalog or schema.
    const std::u16string all = u"%", none;
    std::optional<std::u16string> catalog, schema;
    if (library.empty())
        (byCatalog ? catalog : schema) = all;
    else if (byCatalog)
        catalog = wideText(libraryName);
    else
        schema = wideText(pattern(libraryName));
    // Listing the libraries needs empty strings in the other two places, so value_or turns what is
    // unset into "". With null pointers the driver would list tables instead. In the other branch
    // the unset one stays nullopt, as no restriction.
    const bool ok = library.empty()
                        ? tables(catalog.value_or(none), schema.value_or(none), none, rows, status)
                        : tables(catalog, schema, all, rows, status);
    if (!ok)
        return false;
    for (const std::vector<std::string> &row : rows) {
        const std::string &kept = row[byCatalog ? 0 : 1];
        // The driver may match the library loosely, by wildcard or letter case, so rows of other
        // libraries are dropped.
        if (!library.empty() && !connection_.sameName(kept, libraryName))
            continue;
        const std::string &name = library.empty() ? kept : row[2];
        // A name that folding changes cannot be reached unquoted: on a host that folds to lower
        // case, a table kept as Orders would be looked up as orders, so it is not offered.
        if (readable(name) && connection_.folded(name) == name)
            names.push_back(name);
    }
    // unique removes only neighbours that are equal, so the sort must come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    status.rowsAffected = int32_t(names.size());
    return true;
}

}  // namespace keldor

// A whole-table read on MariaDB in chunks of its primary key.
#include "odbckeychunks.h"

#include <algorithm>
#include <string_view>

namespace keldor {

namespace {

// Turns an eligible select into two statement texts, one for the first chunk and one that resumes
// after the last key read. The work starts with tests on the text alone, then asks
// information_schema for the engine and the primary key, and matches that key to the columns the
// caller passes in. A failed test or a refused query yields no plan and no status. The result
// holds only texts and column indexes; running the statements and binding the keys is left to its
// user, and the snapshot check is a separate call.
constexpr std::string_view kSelectAll = "select * from ";

// ASCII letters, digits and underscore, with no leading digit. Anything after the table name, such
// as a WHERE clause or a second table, brings a blank or comma and fails here, so such a query
// gets no chunks.
bool plainIdentifier(std::string_view text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The rows of sql as text, NULL as empty; false when the host refuses it.
bool textRows(OdbcConnection &connection, const std::string &sql, std::vector<std::vector<std::string>> &rows)
{
    OdbcStatementHandle statement;
    // Dropped on return: a refusal here only means that the table is not read in chunks.
    HostStatus status;
    std::u16string text = wideText(sql);
    if (!connection.newStatement(statement, status)
        || !connection.checked(SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(text.data()),
                                              SQLINTEGER(text.size())),
                               SQL_HANDLE_STMT, statement.get(), status))
        return false;
    SQLSMALLINT count = 0;
    SQLNumResultCols(statement.get(), &count);
    for (SQLRETURN rc = SQLFetch(statement.get()); SQL_SUCCEEDED(rc); rc = SQLFetch(statement.get())) {
        std::vector<std::string> &row = rows.emplace_back();
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
            if (!SQL_SUCCEEDED(columnText(statement.get(), i, row.emplace_back())))
                return false;
        }
    }
    return true;
}

// Folds ASCII letters only; other bytes must match exactly. The size test comes first because
// std::equal would otherwise read past the end of b.
bool sameName(const std::string &a, const std::string &b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<OdbcKeyChunks> OdbcKeyChunks::of(OdbcConnection &connection, const std::string &sql,
                                               const std::vector<OdbcColumn> &columns, size_t chunkRows)
{
    if (!connection.mysqlFamily() || !sql.starts_with(kSelectAll))
        return std::nullopt;
    const std::string name = sql.substr(kSelectAll.size());
    // Splits at the first dot: "a.b.c" leaves "b.c" as the file, which is refused, and ".t" is
    // refused for its empty library.
    const size_t dot = name.find('.');
    const std::string library = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string file = dot == std::string::npos ? name : name.substr(dot + 1);
    if ((dot != std::string::npos && !plainIdentifier(library)) || !plainIdentifier(file))
        return std::nullopt;
    // Plain identifiers, so safe as literals; compared as the query names them.
    const std::string schema = library.empty() ? "DATABASE()" : "BINARY '" + library + "'";
    std::vector<std::vector<std::string>> rows;
    // One row per key column, in key order, which the comparisons built below rely on. A view or a
    // table without a primary key gives no row.
    if (!textRows(connection,
                  "SELECT t.ENGINE, k.COLUMN_NAME FROM information_schema.TABLES t"
                  " JOIN information_schema.STATISTICS k ON k.TABLE_SCHEMA = t.TABLE_SCHEMA"
                  " AND k.TABLE_NAME = t.TABLE_NAME AND k.INDEX_NAME = 'PRIMARY'"
                  " WHERE t.TABLE_SCHEMA = "
                      + schema + " AND t.TABLE_NAME = BINARY '" + file
                      + "' AND t.TABLE_TYPE = 'BASE TABLE' ORDER BY k.SEQ_IN_INDEX",
                  rows)
        || rows.empty())
        return std::nullopt;
    // InnoDB alone keeps one snapshot over statements.
    OdbcKeyChunks chunks;
    std::string order;
    for (const std::vector<std::string> &row : rows) {
        if (row.size() != 2 || row[0] != "InnoDB")
            return std::nullopt;
        const auto column = std::find_if(columns.begin(), columns.end(),
                                         [&](const OdbcColumn &c) { return sameName(c.field.name, row[1]); });
        if (column == columns.end()
            || (column->valueType != SQL_C_SBIGINT && column->valueType != SQL_C_UBIGINT))
            return std::nullopt;
        chunks.keys.push_back(size_t(column - columns.begin()));
        order += (order.empty() ? "" : ", ") + connection.quotedAsIs(column->field.name);
    }
    // After the last key read: (k1 > ?) OR (k1 = ? AND k2 > ?) OR ..., which
    // the server reads as ranges of the key.
    std::string after;
    // For keys a and b this builds (a > ?) OR (a = ? AND b > ?), with marks 0, 0, 1. After a last
    // row of (5, 9), the values bound are 5, 5, 9. Three keys need six markers.
    for (size_t i = 0; i < chunks.keys.size(); ++i) {
        std::string term;
        for (size_t j = 0; j <= i; ++j) {
            term += (j == 0 ? "" : " AND ") + connection.quotedAsIs(columns[chunks.keys[j]].field.name)
                    + (j == i ? " > ?" : " = ?");
            chunks.marks.push_back(j);
        }
        after += (after.empty() ? "(" : " OR (") + term + ")";
    }
    // The order makes the last row of a chunk its highest key; without it, resuming after that key
    // could skip or repeat rows.
    const std::string tail = " ORDER BY " + order + " LIMIT " + std::to_string(chunkRows);
    chunks.rows = chunkRows;
    chunks.first = sql + tail;
    chunks.next = sql + " WHERE " + after + tail;
    return chunks;
}

// Needs exactly one row with this one value; a refused query counts as not consistent.
bool OdbcKeyChunks::consistent(OdbcConnection &connection)
{
    std::vector<std::vector<std::string>> rows;
    // SERIALIZABLE reads the newest rows, with locks, not the first read's.
    return connection.oneTransaction() && textRows(connection, "SELECT @@tx_isolation", rows)
           && rows == std::vector<std::vector<std::string>>{{"REPEATABLE-READ"}};
}

}  // namespace keldor

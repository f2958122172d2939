// The SQLite driver's connection: running and preparing statements on it.
#include "sqliteconnection.h"

#include "sqliteerrors.h"
#include "sqlitesqltext.h"

#include <mutex>

namespace keldor {

bool execute(SqliteConnection &connection, const char *sql, const std::set<std::string> &libraries,
             HostStatus &status)
{
    // Rows of the statement are discarded. The libraries serve only to name the locked ones when
    // it fails.
    const int code = sqlite3_exec(connection.db, sql, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK)
        return true;
    failHost(status, connection.db, sqlite3_extended_errcode(connection.db), libraries);
    return false;
}

bool beginWork(SqliteConnection &connection, const std::set<std::string> &libraries, HostStatus &status)
{
    // Autocommit is off while a transaction is open, so a second call adds no BEGIN. With
    // oneTransaction off, each statement commits by itself. A plain BEGIN is deferred: locks come
    // with the first read or write.
    if (!connection.oneTransaction || !sqlite3_get_autocommit(connection.db))
        return true;
    return execute(connection, "BEGIN", libraries, status);
}

// SQLite's statistics of its memory, which nothing here reads, cost every
// allocation a lock. They can be turned off only before SQLite's first use in
// the process; a later call is refused and leaves them on, which is harmless.
void turnOffMemoryStatistics()
{
    static std::once_flag once;
    // sqlite3_config is not thread-safe, so sessions connecting in several threads must not run it
    // side by side.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

namespace {

// SQLite says "no such table: NOLIB.T" also when NOLIB is no library.
void nameMissingLibrary(const SqliteConnection &connection, HostStatus &status)
{
    constexpr std::string_view kNoTable = "no such table: ";
    if (status.sqlState != "42704" || !status.message.starts_with(kNoTable))
        return;
    const std::string name = status.message.substr(kNoTable.size());
    // The first dot ends the library: NOLIB.T gives NOLIB, and MAIN.db.T gives MAIN, which matches
    // the library's name. A name without a dot says nothing about a library, and its message
    // stays.
    const size_t dot = name.find('.');
    if (dot == std::string::npos)
        return;
    const std::string library = name.substr(0, dot);
    for (const Library &attached : connection.libraries) {
        if (sameName(library, attached.name) || sameName(library, attached.schema))
            return;
    }
    status.message = "no such library: " + library;
}

}  // namespace

StatementHandle prepareCallerStatement(SqliteConnection &connection, const std::string &typed,
                                       StatementTargets &targets, HostStatus &status)
{
    const std::string sql = withSchemaNames(connection, typed);
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    // SQLite calls the authorizer while it prepares. The pointer is cleared right after, because
    // targets belongs to the caller and a later step may prepare the statement again.
    connection.targets = &targets;
    const int code = sqlite3_prepare_v2(connection.db, sql.data(), int(sql.size()), &raw, &tail);
    connection.targets = nullptr;
    // Owning the statement before the checks lets each early return finalize it.
    StatementHandle statement(raw);
    if (code != SQLITE_OK) {
        failHost(status, connection.db, sqlite3_extended_errcode(connection.db), targets.libraries);
        nameMissingLibrary(connection, status);
        return {};
    }
    // SQLite reports success with a null statement for text that is empty or only a comment.
    if (!statement) {
        status.fail(kRefused, "42601", "no statement to prepare");
        return {};
    }
    // The tail starts after the first statement's semicolon: "SELECT 1; " leaves a blank and
    // passes, "SELECT 1; SELECT 2" leaves " SELECT 2" and is refused.
    for (const char *c = tail; c < sql.data() + sql.size(); ++c) {
        if (!isBlank(*c)) {
            status.fail(kRefused, "42601", "only one statement may be prepared");
            return {};
        }
    }
    return statement;
}

StatementHandle prepareOwnStatement(SqliteConnection &connection, const char *sql, HostStatus &status)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(connection.db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        failHost(status, connection.db, sqlite3_extended_errcode(connection.db), {});
        return {};
    }
    return StatementHandle(raw);
}

void bindText(sqlite3_stmt *statement, int index, std::string_view text)
{
    // SQLITE_STATIC makes no copy: the text must stay alive and unchanged for as long as the
    // statement may be stepped, so never pass a temporary.
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_STATIC);
}

bool sameName(std::string_view a, std::string_view b)
{
    // Case is folded for ASCII letters only. Comparing the sizes first keeps ITEM from matching
    // ITEMS, and the views need no terminator.
    return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), int(a.size())) == 0;
}

std::string quotedName(const std::string &identifier)
{
    // A quote inside the name is doubled: a"b becomes "a""b".
    std::string result = "\"";
    for (char c : identifier) {
        result += c;
        if (c == '"')
            result += '"';
    }
    return result + "\"";
}
}  // namespace keldor

// The SQLite driver's connection: the in-memory main database with every
// library attached, the settings its statements read, and the statements
// the driver prepares and runs on it.
#pragma once

#include "codepage.h"
#include "hostdriver.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keldor {

constexpr int32_t kRefused = -1;
constexpr int32_t kCannotOpen = -SQLITE_CANTOPEN;

struct Finalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, Finalizer>;

// What the authorizer saw while a caller's statement was prepared.
struct StatementTargets {
    std::set<std::string> libraries;
    int inserts = 0;
    std::string insertSchema;
    std::string insertTable;
};

// A library and the schema name it is attached under: its own name, but for
// the names SQLite keeps for its own databases.
struct Library {
    std::string name;
    std::string schema;
};

// The database connection and the settings its statements read; it lives
// until the last statement over it is gone.
struct SqliteConnection {
    sqlite3 *db = nullptr;
    bool oneTransaction = true;
    int lockWaitSeconds = 5;
    const CodePage *codePage = nullptr;
    int32_t textWidth = 0;                // the image of a TEXT column; 0: none
    std::vector<Library> libraries;       // in attach order
    std::set<std::string> written;        // libraries changed in the open transaction
    uint64_t commits = 0;                 // COMMITs so far, each emptying written
    StatementTargets *targets = nullptr;  // set only while a caller's statement is prepared

    ~SqliteConnection() { sqlite3_close_v2(db); }

    // The library a schema holds, as messages name it.
    std::string libraryOf(std::string_view schema) const
    {
        for (const Library &library : libraries) {
            if (library.schema == schema)
                return library.name;
        }
        return std::string(schema);
    }
};

bool execute(SqliteConnection &connection, const char *sql, const std::set<std::string> &libraries,
             HostStatus &status);
// One transaction a connection: it starts with the first statement.
bool beginWork(SqliteConnection &connection, const std::set<std::string> &libraries, HostStatus &status);
void turnOffMemoryStatistics();

// A caller's statement: exactly one, and nothing that changes the connection.
StatementHandle prepareCallerStatement(SqliteConnection &connection, const std::string &typed,
                                       StatementTargets &targets, HostStatus &status);
StatementHandle prepareOwnStatement(SqliteConnection &connection, const char *sql, HostStatus &status);
void bindText(sqlite3_stmt *statement, int index, std::string_view text);

// Names as the host compares them unquoted, and as SQL quotes them.
bool sameName(std::string_view a, std::string_view b);
std::string quotedName(const std::string &identifier);

}  // namespace keldor

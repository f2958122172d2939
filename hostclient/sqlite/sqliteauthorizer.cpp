// The authorizer over callers' statements.
#include "sqliteauthorizer.h"

#include "sqliteconnection.h"

namespace keldor {

// Caller statements may not change what the connection reaches.
int authorize(void *data, int action, const char *object, const char *, const char *database,
              const char *trigger)
{
    const SqliteConnection &connection = *static_cast<SqliteConnection *>(data);
    StatementTargets *targets = connection.targets;
    // Without targets, nothing is denied or recorded.
    if (!targets)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_PRAGMA:
        // Denial makes preparing the statement fail, so it never runs.
        return SQLITE_DENY;
    case SQLITE_INSERT:
        // A trigger's own inserts are not counted; they would replace the table the statement
        // itself names.
        if (!trigger && database) {
            ++targets->inserts;
            targets->insertSchema = database;
            targets->insertTable = object ? object : "";
        }
        // An insert's schema is also recorded as a library below.
        [[fallthrough]];
    case SQLITE_READ:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // Only attached schemas count as libraries; main and temp are the connection's own.
        if (database && std::string_view(database) != "main" && std::string_view(database) != "temp")
            targets->libraries.insert(connection.libraryOf(database));
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

}  // namespace keldor

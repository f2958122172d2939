// Telling a missing library from a missing file on a PostgreSQL host.
#include "pglibraries.h"

namespace keldor {

// Fetches the schema names ahead of a statement, then looks up the quoted relation name of a
// failed one in them. Only a schema absent from that list changes the message; the SQLSTATE stays.
PgCommand schemasCommand()
{
    return {PgCommand::Kind::Exec, {}, "SELECT nspname FROM pg_catalog.pg_namespace", {}};
}

void nameMissingLibrary(const PgResult &schemas, HostStatus &status)
{
    if (!schemas || status.sqlState != "42P01")
        return;
    // The server quotes the name as [catalog.]schema.relation.
    const size_t open = status.message.find('"');
    const size_t close = status.message.rfind('"');
    if (open == std::string::npos || close <= open)
        return;
    const std::string name = status.message.substr(open + 1, close - open - 1);
    const size_t last = name.rfind('.');
    if (last == std::string::npos || last == 0)
        return;
    // In "db.lib.file" last is 6 and before is 2, which leaves "lib". The check above keeps last -
    // 1 from wrapping.
    const size_t before = name.rfind('.', last - 1);
    const std::string schema =
        before == std::string::npos ? name.substr(0, last) : name.substr(before + 1, last - before - 1);
    for (int row = 0; row < PQntuples(schemas.get()); ++row) {
        if (schema == PQgetvalue(schemas.get(), row, 0))
            return;
    }
    status.message = "no such library: " + schema;
}

}  // namespace keldor

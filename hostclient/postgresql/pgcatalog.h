// The members and fields of a file from the server's catalogs, and the
// removal of a member's rows. Library = schema, file = table, member = the
// table again; names match as PostgreSQL matches unquoted names, folded to
// lower case, and a name the server cannot read unquoted is refused.
#pragma once

#include "hostdriver.h"
#include "pgconnection.h"

#include <string>
#include <vector>

namespace keldor {

class PgCatalog {
public:
    explicit PgCatalog(PgConnection &connection) : connection_(connection) {}

    // An empty library finds the file as an unqualified name would: along the search_path.
    bool members(const std::string &library, const std::string &file, std::vector<MemberRow> &rows,
                 HostStatus &status);
    bool fields(const std::string &library, const std::string &file, std::vector<FieldDescription> &fields,
                HostStatus &status);
    bool clearMember(const std::string &library, const std::string &file, const std::string &member,
                     HostStatus &status);
    // The schemas (none of the server's own), or the tables of library, by unquoted names.
    bool names(const std::string &library, std::vector<std::string> &names, HostStatus &status);

private:
    struct Table {
        std::string oid;
        std::string schema;
        std::string name;
        char kind = 'r';  // pg_class.relkind
    };
    // columns, when given, gets the table's columns from the same round trip.
    bool find(const std::string &library, const std::string &file, Table &table, HostStatus &status,
              PgResult *columns = nullptr);

    PgConnection &connection_;
};

}  // namespace keldor

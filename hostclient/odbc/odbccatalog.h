// The members and fields of a file from the driver's catalog functions
// (SQLTables, SQLColumns, the names passed as arguments), and the removal
// of a member's rows.
#pragma once

#include "hostdriver.h"
#include "odbcconnection.h"

#include <optional>
#include <string>
#include <vector>

namespace keldor {

class OdbcCatalog {
public:
    explicit OdbcCatalog(OdbcConnection &connection) : connection_(connection) {}

    // The one member of the file. A file whose engine cannot roll back
    // (MariaDB's Aria, MyISAM, MEMORY) has it refused: the upload looks the
    // member up before it asks or changes anything, and could not leave
    // such a file as it was.
    bool members(const std::string &library, const std::string &file, std::vector<MemberRow> &rows,
                 HostStatus &status);
    bool fields(const std::string &library, const std::string &file, std::vector<FieldDescription> &fields,
                HostStatus &status);
    bool clearMember(const std::string &library, const std::string &file, const std::string &member,
                     HostStatus &status);
    // The libraries, or the files of library, that the host reads unquoted, sorted.
    bool names(const std::string &library, std::vector<std::string> &names, HostStatus &status);

    struct Table {
        std::string library;  // the catalog or schema, as the host keeps it
        std::string name;
    };
    // The one table library.file names; an empty library: the current catalog
    // or the one schema that holds it.
    bool find(const std::string &library, const std::string &file, Table &table, HostStatus &status);
    // Whether the host has the library, a catalog or schema as the driver reports.
    bool hasLibrary(const std::string &library, bool &exists, HostStatus &status);
    // After a statement failed on a table not found: when the name the host
    // quoted has a library the host does not have, the message says
    // "no such library: LIBRARY". Any other failure stays as it is.
    void nameMissingLibrary(HostStatus &status);

private:
    // Rows of SQLTables: catalog, schema, table; false with status failed.
    // nullopt passes NULL.
    bool tables(std::optional<std::u16string> catalog, std::optional<std::u16string> schema,
                std::optional<std::u16string> name, std::vector<std::vector<std::string>> &rows,
                HostStatus &status);
    std::string pattern(const std::string &name) const;
    // Whether the table's engine rolls back; false with status failed, naming
    // the member and its engine, where it does not.
    bool rollsBack(const Table &table, HostStatus &status);
    // The first value of query's first row, its two markers the table's
    // library and name; found false when it has no row.
    bool firstOfNames(const Table &table, const std::string &query, bool &found, std::string &value,
                      HostStatus &status);
    // Two replaces of one member take turns: a lock that conflicts with
    // itself, taken before the clear looks and deletes (target: the table
    // as SQL names it), so that the second sees the first's rows once they
    // are committed.
    bool takeTurn(const Table &table, const std::string &target, HostStatus &status);
    // false with status failed when deleting the rows of table would
    // delete or change rows of another file, or fire a delete trigger.
    bool clearStaysInMember(const Table &table, HostStatus &status);

    OdbcConnection &connection_;
};

}  // namespace keldor

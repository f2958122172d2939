// The members and fields of a file from the server's catalogs, and the
// removal of a member's rows.
#include "pgcatalog.h"

#include "pgtypes.h"

#include <cstdlib>
#include <string_view>

namespace keldor {

namespace {

// A name as the server reads it in SQL: "Quoted" as it stands, otherwise
// folded to lower case; blanks around it are not part of it.
std::string foldedName(std::string_view text)
{
    // An empty or all-blank text yields an empty name, which find takes as no schema given or as a
    // relation that does not exist.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') + 1 - first);
    std::string name;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
        // A doubled quote inside stands for one: "a""b" in quotes names a"b.
        for (size_t i = 0; i < text.size(); ++i) {
            name += text[i];
            if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
        }
        return name;
    }
    // Only A to Z change; the bytes of other characters pass through as they are.
    for (const char c : text)
        name += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return name;
}

}  // namespace

// Shared first step of the three public calls: on success table holds the oid and the names as the
// catalog spells them, otherwise status says why.
bool PgCatalog::find(const std::string &library, const std::string &file, Table &table,
                     HostStatus &status)
{
    const std::string schema = foldedName(library);
    const std::string name = foldedName(file);
    if (!connection_.beginWork(status))
        return false;
    // A missing schema is looked up separately to get its own SQLSTATE; the query below would only
    // find no relation. Without a library the search path decides.
    if (!schema.empty()) {
        const PgResult found = connection_.exec(
            "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", {schema.c_str()}, status);
        if (!found)
            return false;
        if (PQntuples(found.get()) == 0) {
            status.fail(kPgServerError, "3F000", "schema \"" + schema + "\" does not exist");
            return false;
        }
    }
    // to_regclass resolves the name as SQL would, search_path included.
    PgResult found;
    // A zero byte would end the name early and so name another table.
    if (!name.empty() && (schema + name).find('\0') == std::string::npos) {
        // to_regclass gives NULL for an unknown name, so the outcome is no row instead of a server
        // error that would abort the open transaction. quote_ident keeps the folded name from
        // being folded or split at a dot again. An index or sequence of that name is filtered out
        // by relkind.
        found = connection_.exec(
            "SELECT c.oid, n.nspname, c.relname FROM pg_catalog.pg_class c"
            " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
            " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND c.oid = pg_catalog.to_regclass("
            "CASE WHEN $1 = '' THEN pg_catalog.quote_ident($2)"
            " ELSE pg_catalog.quote_ident($1) || '.' || pg_catalog.quote_ident($2) END)",
            {schema.c_str(), name.c_str()}, status);
        if (!found)
            return false;
    }
    // found is null here only when the query was skipped; a failed one has already returned.
    if (!found || PQntuples(found.get()) == 0) {
        const std::string shown = schema.empty() ? name : schema + "." + name;
        status.fail(kPgServerError, "42P01", "relation \"" + shown + "\" does not exist");
        return false;
    }
    table = {PQgetvalue(found.get(), 0, 0), PQgetvalue(found.get(), 0, 1),
             PQgetvalue(found.get(), 0, 2)};
    return true;
}

bool PgCatalog::members(const std::string &library, const std::string &file,
                        std::vector<MemberRow> &rows, HostStatus &status)
{
    Table table;
    if (!find(library, file, table, status))
        return false;
    // A table counts as a file with exactly one member, named like the table itself; clearMember
    // relies on the same rule.
    rows = {{table.schema, table.name, table.name}};
    status.rowsAffected = 1;
    return true;
}

bool PgCatalog::fields(const std::string &library, const std::string &file,
                       std::vector<FieldDescription> &fields, HostStatus &status)
{
    Table table;
    if (!find(library, file, table, status))
        return false;
    // System columns have an attnum below 1, and dropped columns keep their catalog row, so both
    // are excluded; attnum order is the order of the columns in the table.
    const PgResult columns = connection_.exec(
        "SELECT attname, atttypid, atttypmod, attnotnull FROM pg_catalog.pg_attribute"
        " WHERE attrelid = $1::pg_catalog.oid AND attnum > 0 AND NOT attisdropped ORDER BY attnum",
        {table.oid.c_str()}, status);
    if (!columns)
        return false;
    const int count = PQntuples(columns.get());
    fields.clear();
    for (int i = 0; i < count; ++i) {
        // An Oid is unsigned and can exceed the range of int, hence strtoul; the type modifier is
        // signed, with -1 for none.
        FieldDescription field =
            describePgColumn(PQgetvalue(columns.get(), i, 0),
                             Oid(std::strtoul(PQgetvalue(columns.get(), i, 1), nullptr, 10)),
                             std::atoi(PQgetvalue(columns.get(), i, 2)))
                .field;
        // The column read is attnotnull, so 't' means not nullable.
        field.nullable = *PQgetvalue(columns.get(), i, 3) == 't' ? 0 : 1;
        fields.push_back(std::move(field));
    }
    status.rowsAffected = count;
    return true;
}

bool PgCatalog::clearMember(const std::string &library, const std::string &file,
                            const std::string &member, HostStatus &status)
{
    Table table;
    if (!find(library, file, table, status))
        return false;
    // Must match before anything is deleted: for a table sales, SALES passes and "Sales" in quotes
    // does not. A blank member folds to an empty name and is refused too.
    if (foldedName(member) != table.name) {
        status.fail(kPgServerError, "42704",
                    "member \"" + foldedName(member) + "\" not found in file \"" + table.schema
                        + "." + table.name + "\"");
        return false;
    }
    // The catalog's spelling is quoted, so a name with capitals or a dot reaches the same table
    // that find resolved.
    const std::string schema = connection_.quoteIdentifier(table.schema, status);
    const std::string name = connection_.quoteIdentifier(table.name, status);
    if (schema.empty() || name.empty())
        return false;
    // Without a WHERE every row goes, those of partitions and inheriting tables included. In
    // one-transaction mode this belongs to the transaction find opened and lasts only once that is
    // committed.
    const PgResult removed = connection_.exec("DELETE FROM " + schema + "." + name, {}, status);
    if (!removed)
        return false;
    status.rowsAffected = rowsAffected(removed);
    return true;
}

}  // namespace keldor

// The members and fields of a file from the server's catalogs, and the
// removal of a member's rows.
#include "pgcatalog.h"

#include "clearreach.h"
#include "pgtypes.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace keldor {

namespace {

// Blanks around a name are not part of it: SQL reads them as spaces
// between words, and a member carries those of its catalog field.
std::string_view unpadded(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// A library or file name as the server reads it unquoted: a letter, "_" or
// any non-ASCII character first, digits and "$" after it too, ASCII letters
// folded to lower case. Any other text is refused, so that every statement
// on it, whoever builds it, names the same table.
bool unquotedName(std::string_view text, std::string &name, HostStatus &status)
{
    text = unpadded(text);
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
                            || static_cast<unsigned char>(c) >= 0x80;
        const bool follower = (c >= '0' && c <= '9') || c == '$';
        if (!letter && !(follower && i > 0)) {
            status.fail(kPgServerError, "42704",
                        "name \"" + std::string(text)
                            + "\" cannot be read as an unquoted name of the server");
            return false;
        }
        name += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return true;
}

// One round trip finds the table: whether the name that stands unquoted
// first is a reserved keyword (which cannot), whether the schema exists, and
// the table that to_regclass resolves as SQL would, search_path included;
// and the longest name the server keeps, in bytes of its encoding, with the
// bytes of the two names, which to_regclass cuts without a word.
// $1 schema, $2 table, $3 the name that stands first.
constexpr char kFindTable[] =
    "SELECT EXISTS (SELECT FROM pg_catalog.pg_get_keywords() WHERE word = $3 AND catcode IN ('R', 'T')),"
    " $1 = '' OR EXISTS (SELECT FROM pg_catalog.pg_namespace WHERE nspname = $1),"
    " c.oid, n.nspname, c.relname,"
    " pg_catalog.current_setting('max_identifier_length')::pg_catalog.int4,"
    " pg_catalog.octet_length($1), pg_catalog.octet_length($2), c.relkind"
    " FROM (SELECT) one LEFT JOIN (pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
    "  ON n.oid = c.relnamespace) ON $2 <> '' AND c.relkind IN ('r', 'p', 'v', 'm', 'f')"
    "  AND c.oid = pg_catalog.to_regclass(CASE WHEN $1 = '' THEN pg_catalog.quote_ident($2)"
    "   ELSE pg_catalog.quote_ident($1) || '.' || pg_catalog.quote_ident($2) END)";

// With the columns of the table found, one a row, in the same round trip.
// A domain is described by its base type and modifier.
constexpr char kFindColumns[] =
    "SELECT t.*, a.attname, b.typid, b.typmod, a.attnotnull FROM (%) t"
    " LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped";
constexpr int kFirstColumn = 9;  // the first field of a column in a row of kFindColumns

// What a DELETE of the table $1 would do beyond its rows: it deletes those
// of its children too (inheritance, partitions), so those of every table
// that references one of them through a key that cascades or sets, and
// fires their delete triggers and rules. The first, or no row.
constexpr char kClearReach[] =
    "WITH RECURSIVE member(oid) AS (SELECT $1::pg_catalog.oid UNION"
    "  SELECT i.inhrelid FROM pg_catalog.pg_inherits i JOIN member m ON i.inhparent = m.oid)"
    " SELECT r.kind, r.name, r.action, n.nspname, c.relname FROM ("
    "  SELECT 1 AS kind, k.conname AS name, CASE k.confdeltype WHEN 'c' THEN 'CASCADE'"
    "   WHEN 'n' THEN 'SET NULL' ELSE 'SET DEFAULT' END AS action, k.conrelid AS rel"
    "   FROM pg_catalog.pg_constraint k WHERE k.contype = 'f' AND k.confdeltype IN ('c', 'n', 'd')"
    "   AND k.confrelid IN (SELECT oid FROM member) AND k.conrelid NOT IN (SELECT oid FROM member)"
    "  UNION ALL SELECT 2, t.tgname, '', t.tgrelid FROM pg_catalog.pg_trigger t"
    "   WHERE t.tgrelid IN (SELECT oid FROM member) AND NOT t.tgisinternal AND t.tgenabled <> 'D'"
    "   AND t.tgtype::integer & 8 <> 0"
    "  UNION ALL SELECT 3, w.rulename, '', w.ev_class FROM pg_catalog.pg_rewrite w"
    "   WHERE w.ev_class IN (SELECT oid FROM member) AND w.ev_type = '4' AND w.ev_enabled <> 'D'"
    " ) r JOIN pg_catalog.pg_class c ON c.oid = r.rel JOIN pg_catalog.pg_namespace n ON n.oid = "
    "c.relnamespace"
    " ORDER BY r.kind, 4, 5, r.name LIMIT 1";

}  // namespace

bool PgCatalog::find(const std::string &library, const std::string &file, Table &table, HostStatus &status,
                     PgResult *columns)
{
    std::string schema, name;
    if (!unquotedName(library, schema, status) || !unquotedName(file, name, status)
        || !connection_.beginWork(status))
        return false;
    if (!library.empty() && schema.empty()) {
        status.fail(kPgServerError, "42704", "a library name of blanks names no schema");
        return false;
    }
    const std::string bare = schema.empty() ? name : schema;
    std::string sql = kFindTable;
    if (columns) {
        const std::string wrap = kFindColumns;
        sql = wrap.substr(0, wrap.find('%')) + sql + wrap.substr(wrap.find('%') + 1) + kPgBaseTypeJoin
              + " ORDER BY a.attnum";
    }
    PgResult found = connection_.exec(sql, {schema.c_str(), name.c_str(), bare.c_str()}, status);
    if (!found)
        return false;
    const int most = std::atoi(PQgetvalue(found.get(), 0, 5));
    for (const auto &[named, bytes] : {std::pair{&schema, 6}, std::pair{&name, 7}}) {
        if (std::atoi(PQgetvalue(found.get(), 0, bytes)) > most) {
            status.fail(kPgServerError, "42622",
                        "name longer than the " + std::to_string(most)
                            + " bytes the server keeps: " + *named);
            return false;
        }
    }
    // A reserved keyword cannot stand unquoted where a schema, or a table
    // without one, goes; after "schema." any keyword can.
    if (*PQgetvalue(found.get(), 0, 0) == 't') {
        status.fail(kPgServerError, "42704",
                    "name \"" + bare + "\" is a keyword of the server and cannot name a table unquoted");
        return false;
    }
    if (*PQgetvalue(found.get(), 0, 1) != 't') {
        status.fail(kPgServerError, "3F000", "no such library: " + schema);
        return false;
    }
    if (PQgetisnull(found.get(), 0, 2)) {
        const std::string shown = schema.empty() ? name : schema + "." + name;
        status.fail(kPgServerError, "42P01", "relation \"" + shown + "\" does not exist");
        return false;
    }
    table = {PQgetvalue(found.get(), 0, 2), PQgetvalue(found.get(), 0, 3), PQgetvalue(found.get(), 0, 4),
             *PQgetvalue(found.get(), 0, 8)};
    if (columns)
        *columns = std::move(found);
    return true;
}

bool PgCatalog::members(const std::string &library, const std::string &file, std::vector<MemberRow> &rows,
                        HostStatus &status)
{
    Table table;
    if (!find(library, file, table, status))
        return false;
    rows = {{table.schema, table.name, table.name}};
    status.rowsAffected = 1;
    return true;
}

bool PgCatalog::fields(const std::string &library, const std::string &file,
                       std::vector<FieldDescription> &fields, HostStatus &status)
{
    Table table;
    PgResult columns;
    if (!find(library, file, table, status, &columns))
        return false;
    fields.clear();
    for (int i = 0; i < PQntuples(columns.get()); ++i) {
        if (PQgetisnull(columns.get(), i, kFirstColumn))
            continue;  // a table without columns
        FieldDescription field =
            describePgColumn(PQgetvalue(columns.get(), i, kFirstColumn),
                             Oid(std::strtoul(PQgetvalue(columns.get(), i, kFirstColumn + 1), nullptr, 10)),
                             std::atoi(PQgetvalue(columns.get(), i, kFirstColumn + 2)),
                             connection_.textWidth())
                .field;
        field.nullable = *PQgetvalue(columns.get(), i, kFirstColumn + 3) == 't' ? 0 : 1;
        fields.push_back(std::move(field));
    }
    status.rowsAffected = int32_t(fields.size());
    return true;
}

bool PgCatalog::clearMember(const std::string &library, const std::string &file, const std::string &member,
                            HostStatus &status)
{
    Table table;
    if (!find(library, file, table, status))
        return false;
    std::string name;
    if (!unquotedName(member, name, status))
        return false;
    if (name != table.name) {
        status.fail(kPgServerError, "42704",
                    "member \"" + name + "\" not found in file \"" + table.schema + "." + table.name + "\"");
        return false;
    }
    const std::string quotedSchema = connection_.quoteIdentifier(table.schema, status);
    const std::string quotedName = connection_.quoteIdentifier(table.name, status);
    if (quotedSchema.empty() || quotedName.empty())
        return false;
    // Two replaces of one member take turns: a lock that conflicts with
    // itself, and with every writer, before the clear looks and deletes,
    // so that the second sees the first's rows once it has committed (a
    // table, a partitioned one or a view; a foreign table takes none).
    // What the clear would reach, and the DELETE that runs only where it
    // reaches nothing, follow in the same round trip and one snapshot.
    const std::string oid = table.oid;
    const std::string target = quotedSchema + "." + quotedName;
    std::vector<PgCommand> commands;
    if (table.kind == 'r' || table.kind == 'p' || table.kind == 'v')
        commands.push_back(
            {PgCommand::Kind::Exec, {}, "LOCK TABLE " + target + " IN SHARE ROW EXCLUSIVE MODE", {}});
    commands.push_back({PgCommand::Kind::Exec, {}, kClearReach, {oid.c_str()}});
    commands.push_back({PgCommand::Kind::Exec,
                        {},
                        "DELETE FROM " + target + " WHERE NOT EXISTS (" + kClearReach + ")",
                        {oid.c_str()}});
    const std::vector<PgResult> results = connection_.pipeline(commands, status);
    const PgResult &reach = results[results.size() - 2], &removed = results.back();
    if (!removed)
        return false;
    if (PQntuples(reach.get()) > 0) {
        static constexpr ClearReach::Kind kKinds[] = {ClearReach::Kind::ForeignKey, ClearReach::Kind::Trigger,
                                                      ClearReach::Kind::Rule};
        const int kind = std::atoi(PQgetvalue(reach.get(), 0, 0));
        refuseClear(table.schema,
                    {kKinds[std::clamp(kind, 1, 3) - 1], PQgetvalue(reach.get(), 0, 1),
                     PQgetvalue(reach.get(), 0, 2), PQgetvalue(reach.get(), 0, 3),
                     PQgetvalue(reach.get(), 0, 4)},
                    status);
        return false;
    }
    status.rowsAffected = rowsAffected(removed);
    return true;
}

bool PgCatalog::names(const std::string &library, std::vector<std::string> &names, HostStatus &status)
{
    names.clear();
    PgResult found;
    if (library.empty()) {
        found = connection_.exec(
            "SELECT nspname FROM pg_catalog.pg_namespace WHERE nspname NOT LIKE 'pg\\_%'"
            " AND nspname <> 'information_schema' AND pg_catalog.has_schema_privilege(oid, 'USAGE')"
            " AND nspname NOT IN (SELECT word FROM pg_catalog.pg_get_keywords() WHERE catcode IN ('R', 'T'))"
            " ORDER BY nspname",
            {}, status);
    } else {
        std::string schema;
        HostStatus unreadable;
        // A library no unquoted name can be holds no file to complete.
        if (!unquotedName(library, schema, unreadable) || schema.empty()
            || schema.find('\0') != std::string::npos)
            return true;
        found = connection_.exec(
            "SELECT c.relname FROM pg_catalog.pg_class c"
            " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
            " WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY c.relname",
            {schema.c_str()}, status);
    }
    if (!found)
        return false;
    for (int i = 0; i < PQntuples(found.get()); ++i) {
        const std::string name = PQgetvalue(found.get(), i, 0);
        std::string folded;
        HostStatus unreadable;
        if (unquotedName(name, folded, unreadable) && folded == name)
            names.push_back(name);
    }
    status.rowsAffected = int32_t(names.size());
    return true;
}

}  // namespace keldor

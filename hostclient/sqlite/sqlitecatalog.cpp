// The SQLite host's catalog: files by their names, and their fields.
#include "sqlitecatalog.h"

#include "sqliteerrors.h"
#include "sqlitesqltext.h"
#include "sqlitetypes.h"

namespace keldor {

namespace {

// A file by its names as the host matches unquoted names; no library
// means the libraries in order.
bool locateFile(SqliteConnection &connection, const std::string &library, const std::string &file,
                std::string &schema, std::string &table, HostStatus &status)
{
    // Candidates keep attach order, so an unqualified name that two libraries hold resolves to the
    // library attached first. The pointers stay valid because nothing here changes
    // connection.libraries.
    std::vector<const Library *> candidates;
    for (const Library &attached : connection.libraries) {
        if (library.empty() || sameName(library, attached.name))
            candidates.push_back(&attached);
    }
    // An empty library never fails here. With no library attached at all, the loop below does
    // nothing and the result is "not found".
    if (!library.empty() && candidates.empty()) {
        status.fail(kRefused, "42704", "no such library: " + library);
        return false;
    }
    for (const Library *candidate : candidates) {
        // In LIKE a bare _ matches any character, so ^ escapes it: only names that really begin
        // with sqlite_ are dropped. The type test leaves out views and virtual tables.
        StatementHandle statement = prepareOwnStatement(
            connection,
            "SELECT name FROM pragma_table_list WHERE schema = ?1 AND name = ?2 COLLATE NOCASE"
            " AND type = 'table' AND name NOT LIKE 'sqlite^_%' ESCAPE '^'",
            status);
        if (!statement)
            return false;
        bindText(statement.get(), 1, candidate->schema);
        bindText(statement.get(), 2, file);
        const int code = sqlite3_step(statement.get());
        if (code == SQLITE_ROW) {
            // The table's stored spelling goes back, not the caller's: asking for items finds
            // ITEMS and returns ITEMS, which clearMember can then quote.
            schema = candidate->schema;
            table = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0));
            return true;
        }
        // SQLITE_DONE means this library has no such table and the next is tried. Another code,
        // such as a lock, must end the search, or the name could resolve to a file of a later
        // library.
        if (code != SQLITE_DONE) {
            failHost(status, connection.db, sqlite3_extended_errcode(connection.db), {candidate->name});
            return false;
        }
    }
    status.fail(kRefused, "42704", "file " + (library.empty() ? file : library + "." + file) + " not found");
    return false;
}

}  // namespace

// library here is a schema name as findFile returns it, not a library name: library MAIN must come
// in as MAIN.db. Only the error path turns it back with libraryOf.
bool describeColumns(SqliteConnection &connection, const std::string &library, const std::string &table,
                     std::vector<FieldDescription> &fields, HostStatus &status, bool withGenerated)
{
    // Hidden 2 and 3: generated VIRTUAL and STORED.
    StatementHandle statement = prepareOwnStatement(
        connection,
        withGenerated ? "SELECT name, type, \"notnull\", hidden FROM pragma_table_xinfo(?1, ?2)"
                        " WHERE hidden IN (0, 2, 3) ORDER BY cid"
                      : "SELECT name, type, \"notnull\", hidden FROM pragma_table_xinfo(?1, ?2)"
                        " WHERE hidden = 0 ORDER BY cid",
        status);
    if (!statement)
        return false;
    bindText(statement.get(), 1, table);
    bindText(statement.get(), 2, library);
    fields.clear();
    int code;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        // Copies the text at once, since SQLite's pointer does not outlast the next step. A NULL
        // column becomes an empty string.
        auto text = [&](int column) {
            const unsigned char *value = sqlite3_column_text(statement.get(), column);
            return std::string(value ? reinterpret_cast<const char *>(value) : "");
        };
        FieldDescription field = describeSqlType(text(0), text(1), connection.textWidth);
        field.nullable = sqlite3_column_int(statement.get(), 2) ? 0 : 1;
        field.generated = sqlite3_column_int(statement.get(), 3) != 0;
        fields.push_back(std::move(field));
    }
    // A table that does not exist gives no rows and no error, so the result would be true with no
    // fields; callers resolve the name with findFile first. After a failure, fields holds the
    // columns read so far.
    if (code != SQLITE_DONE) {
        failHost(status, connection.db, sqlite3_extended_errcode(connection.db),
                 {connection.libraryOf(library)});
        return false;
    }
    return true;
}

bool findFile(SqliteConnection &connection, const std::string &library, const std::string &file,
              std::string &schema, std::string &table, HostStatus &status)
{
    // Every statement on the file names it unquoted: a text that SQL
    // cannot take so would name another table, or none. Blanks around a
    // name are spaces between words to SQL.
    const std::string libraryName = unpadded(library);
    const std::string fileName = unpadded(file);
    for (const std::string *name : {&libraryName, &fileName}) {
        // The test looks at library as it was given, so one made up of blanks is still checked
        // instead of passing for no library.
        if ((name == &fileName || !library.empty()) && !isUnquotedName(*name)) {
            status.fail(kRefused, "42704",
                        "name \"" + *name + "\" cannot be read as an unquoted name of the host");
            return false;
        }
    }
    if (!locateFile(connection, libraryName, fileName, schema, table, status))
        return false;
    // A keyword is a name character by character but not to SQL.
    const std::string named = libraryName.empty() ? fileName : libraryName + "." + fileName;
    // The probe is prepared but never stepped, so it reads no rows. For a table named ORDER,
    // "SELECT 1 FROM ORDER" is a syntax error although locateFile found the table.
    StatementHandle probe = prepareOwnStatement(
        connection, withSchemaNames(connection, "SELECT 1 FROM " + named).c_str(), status);
    // Only the syntax error becomes "not found"; other failures keep the state that
    // prepareOwnStatement gave them.
    if (!probe && status.sqlState == "42601")
        status.fail(kRefused, "42704", "name " + named + " cannot name a file unquoted: " + status.message);
    return probe != nullptr;
}

bool listCatalogNames(SqliteConnection &connection, const std::string &library,
                      std::vector<std::string> &names, HostStatus &status)
{
    names.clear();
    if (library.empty()) {
        for (const Library &attached : connection.libraries)
            names.push_back(attached.name);
        return true;
    }
    const std::string libraryName = unpadded(library);
    // A library that is not attached leaves names empty and still returns true.
    for (const Library &attached : connection.libraries) {
        if (!sameName(libraryName, attached.name))
            continue;
        StatementHandle statement =
            prepareOwnStatement(connection,
                                "SELECT name FROM pragma_table_list WHERE schema = ?1 AND type = 'table'"
                                " AND name NOT LIKE 'sqlite^_%' ESCAPE '^' ORDER BY name",
                                status);
        if (!statement)
            return false;
        bindText(statement.get(), 1, attached.schema);
        int code;
        while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0));
            // Names that need quotes are left out, since findFile would refuse them.
            if (isUnquotedName(name))
                names.push_back(name);
        }
        if (code != SQLITE_DONE) {
            failHost(status, connection.db, sqlite3_extended_errcode(connection.db), {attached.name});
            return false;
        }
    }
    return true;
}

}  // namespace keldor

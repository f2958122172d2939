// The SQLite host driver over the SQLite C library.
#include "sqlitehost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace keldor {
namespace {

constexpr int32_t kRefused = -1;
constexpr int32_t kCannotOpen = -SQLITE_CANTOPEN;

struct Finalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, Finalizer>;

// What the authorizer saw while a caller's statement was prepared.
struct Reach {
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
struct Core {
    sqlite3 *db = nullptr;
    bool oneTransaction = true;
    int lockWaitSeconds = 5;
    const CodePage *codePage = nullptr;
    std::vector<Library> libraries;      // in attach order
    std::set<std::string> written;       // libraries changed in the open transaction
    uint64_t commits = 0;                // COMMITs so far, each emptying written
    Reach *reach = nullptr;              // set only while a caller's statement is prepared

    ~Core() { sqlite3_close_v2(db); }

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

// Caller statements may not change what the connection reaches.
int authorize(void *data, int action, const char *object, const char *, const char *database,
              const char *trigger)
{
    const Core &core = *static_cast<Core *>(data);
    Reach *reach = core.reach;
    if (!reach)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_PRAGMA:
        return SQLITE_DENY;
    case SQLITE_INSERT:
        if (!trigger && database) {
            ++reach->inserts;
            reach->insertSchema = database;
            reach->insertTable = object ? object : "";
        }
        [[fallthrough]];
    case SQLITE_READ:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (database && std::string_view(database) != "main" && std::string_view(database) != "temp")
            reach->libraries.insert(core.libraryOf(database));
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

std::string lockedText(const std::set<std::string> &libraries, const char *hostText)
{
    std::string names;
    for (const std::string &library : libraries)
        names += (names.empty() ? "" : ", ") + library;
    std::string text;
    if (libraries.empty())
        text = "a host library is locked";
    else if (libraries.size() == 1)
        text = "host library " + names + " is locked";
    else
        text = "host libraries " + names + " are locked";
    return text + " by another job (" + hostText + ")";
}

std::string errorState(int code, const std::string &text)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "57033";
    case SQLITE_CONSTRAINT:
        switch (code) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return "23505";
        case SQLITE_CONSTRAINT_NOTNULL:
            return "23502";
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return "23503";
        case SQLITE_CONSTRAINT_CHECK:
            return "23514";
        default:
            return "23000";
        }
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_PROTOCOL:
        return "58030";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "42501";
    case SQLITE_TOOBIG:
        return "54000";
    case SQLITE_ERROR:
        // SQLite has no SQLSTATE; its texts for these are stable.
        if (text.starts_with("no such table"))
            return "42704";
        if (text.starts_with("no such column"))
            return "42703";
        if (text.find("syntax error") != std::string::npos || text.starts_with("incomplete input")
            || text.starts_with("unrecognized token"))
            return "42601";
        return "HY000";
    default:
        return "HY000";
    }
}

void failHost(HostStatus &status, sqlite3 *db, int code, const std::set<std::string> &libraries)
{
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    const std::string state = errorState(code, text);
    if (state == "57033")
        text = lockedText(libraries, text.c_str());
    status.fail(-(code & 0xff), state, std::move(text));
}

bool execute(Core &core, const char *sql, const std::set<std::string> &libraries, HostStatus &status)
{
    const int code = sqlite3_exec(core.db, sql, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK)
        return true;
    failHost(status, core.db, sqlite3_extended_errcode(core.db), libraries);
    return false;
}

// One transaction a connection: it starts with the first statement.
bool beginWork(Core &core, const std::set<std::string> &libraries, HostStatus &status)
{
    if (!core.oneTransaction || !sqlite3_get_autocommit(core.db))
        return true;
    return execute(core, "BEGIN", libraries, status);
}

// SQLite's statistics of its memory, which nothing here reads, cost every
// allocation a lock. They can be turned off only before SQLite's first use in
// the process; a later call is refused and leaves them on, which is harmless.
void turnOffMemoryStatistics()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The directory part of a path, "." when it has none.
std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names once every link is followed, a link to a file not
// yet made too (opening to create follows it), within a directory named
// without links; the path itself when its directory cannot be resolved.
std::string followedPath(const std::string &path)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length <= 0 || length == ssize_t(sizeof target))
            break;
        std::string link(target, size_t(length));
        current = link.front() == '/' ? link : directoryOf(current) + "/" + link;
    }
    char *directory = ::realpath(directoryOf(current).c_str(), nullptr);
    if (!directory)
        return current;
    const size_t slash = current.rfind('/');
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    std::string resolved = std::string(directory) + (std::string_view(directory) == "/" ? "" : "/") + name;
    std::free(directory);
    return resolved;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string withSchemaNames(const Core &core, std::string_view sql);

// A caller's statement: exactly one, and nothing that changes the connection.
StatementHandle prepareCallerStatement(Core &core, const std::string &typed, Reach &reach, HostStatus &status)
{
    const std::string sql = withSchemaNames(core, typed);
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    core.reach = &reach;
    const int code = sqlite3_prepare_v2(core.db, sql.data(), int(sql.size()), &raw, &tail);
    core.reach = nullptr;
    StatementHandle statement(raw);
    if (code != SQLITE_OK) {
        failHost(status, core.db, sqlite3_extended_errcode(core.db), reach.libraries);
        return {};
    }
    if (!statement) {
        status.fail(kRefused, "42601", "no statement to prepare");
        return {};
    }
    for (const char *c = tail; c < sql.data() + sql.size(); ++c) {
        if (!isBlank(*c)) {
            status.fail(kRefused, "42601", "only one statement may be prepared");
            return {};
        }
    }
    return statement;
}

StatementHandle prepareOwnStatement(Core &core, const char *sql, HostStatus &status)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(core.db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        failHost(status, core.db, sqlite3_extended_errcode(core.db), {});
        return {};
    }
    return StatementHandle(raw);
}

void bindText(sqlite3_stmt *statement, int index, std::string_view text)
{
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_STATIC);
}

std::string upper(const std::string &name)
{
    std::string result = name;
    for (char &c : result)
        c = char(toupper(static_cast<unsigned char>(c)));
    return result;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), int(a.size())) == 0;
}

std::string quotedName(const std::string &identifier)
{
    std::string result = "\"";
    for (char c : identifier) {
        result += c;
        if (c == '"')
            result += '"';
    }
    return result + "\"";
}

bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == u'_'))
        return false;
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u'_') || c.unicode() > 127)
            return false;
    }
    return true;
}

bool isNameChar(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string unpadded(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}

// A name as SQLite reads it unquoted: any name character, but neither a
// digit nor "$" first.
bool isUnquotedName(std::string_view name)
{
    if (name.empty() || isdigit(static_cast<unsigned char>(name[0])) || name[0] == '$')
        return false;
    return std::all_of(name.begin(), name.end(), isNameChar);
}

// The end of the SQL token that starts at sql[at], as SQLite's tokenizer
// ends it; quoted is set for a delimited identifier.
size_t tokenEnd(std::string_view sql, size_t at, bool &quoted)
{
    quoted = false;
    const char c = sql[at];
    auto through = [&](char close) {
        size_t i = at + 1;
        while (i < sql.size()) {
            if (sql[i++] == close) {
                if (close == ']' || i == sql.size() || sql[i] != close)
                    return i;
                ++i;
            }
        }
        return sql.size();
    };
    if (c == '\'')
        return through('\'');
    if (c == '"' || c == '`' || c == '[') {
        quoted = true;
        return through(c == '[' ? ']' : c);
    }
    if (sql.substr(at, 2) == "--") {
        const size_t end = sql.find('\n', at);
        return end == std::string_view::npos ? sql.size() : end + 1;
    }
    if (sql.substr(at, 2) == "/*") {
        const size_t end = sql.find("*/", at + 2);
        return end == std::string_view::npos ? sql.size() : end + 2;
    }
    size_t i = at + 1;
    // Names, numbers and variables ($name, :name, @name, #name) run on over
    // name characters; a number also over its point.
    if (isNameChar(c) || c == '$' || c == ':' || c == '@' || c == '#') {
        while (i < sql.size() && (isNameChar(sql[i]) || (isdigit(static_cast<unsigned char>(c)) && sql[i] == '.')))
            ++i;
    }
    return i;
}

// SQLite keeps the schema names main and temp for its own databases, so
// libraries of those names are attached under others. A caller's MAIN.T or
// "temp".T names the library: the connection's own main and temp hold
// nothing of the caller's.
std::string withSchemaNames(const Core &core, std::string_view sql)
{
    std::vector<const Library *> renamed;
    for (const Library &library : core.libraries) {
        if (library.schema != library.name)
            renamed.push_back(&library);
    }
    if (renamed.empty())
        return std::string(sql);
    std::string out;
    char before = 0;  // the last character of the last token that is no blank or comment
    for (size_t at = 0; at < sql.size();) {
        bool quoted = false;
        const size_t end = tokenEnd(sql, at, quoted);
        std::string_view token = sql.substr(at, end - at);
        const char first = token.front();
        std::string_view name = token;
        if (quoted && token.size() >= 2)
            name = token.substr(1, token.size() - 2);
        const Library *library = nullptr;
        if ((quoted || (isNameChar(first) && !isdigit(static_cast<unsigned char>(first)))) && before != '.') {
            size_t next = end;
            while (next < sql.size()) {
                bool ignored = false;
                const size_t after = tokenEnd(sql, next, ignored);
                const std::string_view skipped = sql.substr(next, after - next);
                if (!isBlank(sql[next]) && !skipped.starts_with("--") && !skipped.starts_with("/*"))
                    break;
                next = after;
            }
            for (const Library *candidate : renamed) {
                if (next < sql.size() && sql[next] == '.' && name.size() == candidate->name.size()
                    && sqlite3_strnicmp(name.data(), candidate->name.data(), int(name.size())) == 0)
                    library = candidate;
            }
        }
        out += library ? quotedName(library->schema) : std::string(token);
        if (!isBlank(first) && !token.starts_with("--") && !token.starts_with("/*"))
            before = token.back();
        at = end;
    }
    return out;
}

// The one shape of statement with markers this host takes, INSERT INTO
// [LIB.]FILE VALUES(...), so that the markers fill the fields in order.
bool isInsertOfWholeRows(std::string_view sql)
{
    size_t at = 0;
    auto skipBlanks = [&] {
        while (at < sql.size() && isBlank(sql[at]))
            ++at;
    };
    auto keyword = [&](std::string_view word) {
        skipBlanks();
        if (sql.size() - at < word.size() || !sameName(sql.substr(at, word.size()), word))
            return false;
        at += word.size();
        return at == sql.size() || !isNameChar(sql[at]);
    };
    auto name = [&] {
        skipBlanks();
        if (at < sql.size() && sql[at] == '"') {
            for (++at; at < sql.size(); ++at) {
                if (sql[at] != '"')
                    continue;
                if (at + 1 < sql.size() && sql[at + 1] == '"')
                    ++at;
                else
                    return ++at, true;
            }
            return false;
        }
        const size_t start = at;
        while (at < sql.size() && isNameChar(sql[at]))
            ++at;
        return at > start;
    };
    if (!keyword("INSERT") || !keyword("INTO") || !name())
        return false;
    skipBlanks();
    if (at < sql.size() && sql[at] == '.') {
        ++at;
        if (!name())
            return false;
    }
    return keyword("VALUES");
}

// Non-hidden columns of a table: the fields of the file, the ones an
// INSERT without a column list fills.
bool describeColumns(Core &core, const std::string &library, const std::string &table,
                     std::vector<FieldDescription> &fields, HostStatus &status)
{
    StatementHandle statement = prepareOwnStatement(
        core, "SELECT name, type, \"notnull\" FROM pragma_table_xinfo(?1, ?2) WHERE hidden = 0 ORDER BY cid",
        status);
    if (!statement)
        return false;
    bindText(statement.get(), 1, table);
    bindText(statement.get(), 2, library);
    fields.clear();
    int code;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        auto text = [&](int column) {
            const unsigned char *value = sqlite3_column_text(statement.get(), column);
            return std::string(value ? reinterpret_cast<const char *>(value) : "");
        };
        FieldDescription field = describeSqlType(text(0), text(1));
        field.nullable = sqlite3_column_int(statement.get(), 2) ? 0 : 1;
        fields.push_back(std::move(field));
    }
    if (code != SQLITE_DONE) {
        failHost(status, core.db, sqlite3_extended_errcode(core.db), {core.libraryOf(library)});
        return false;
    }
    return true;
}

// The powers of ten that doubles hold exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The integer m whose text with scale decimals, m / 10^scale, reads back
// as value, found without the text. With m and 10^scale exact doubles the
// division rounds as reading the text does, and with |value| x 10^scale
// below 2^51 m is within a quarter of value x 10^scale: the integer that
// the fixed text of value carries. false sends value the long way.
bool scaledExactly(double value, int scale, int64_t &unscaled)
{
    if (scale < 0 || scale >= int(std::size(kPowersOfTen)))
        return false;
    const double power = kPowersOfTen[scale];
    if (!(std::fabs(value) < 0x1p51 / power))
        return false;
    unscaled = int64_t(std::nearbyint(value * power));
    return double(unscaled) / power == value;
}

bool isAsciiIdentity(const CodePage *codePage)
{
    if (!codePage)
        return true;
    std::string ascii(128, '\0');
    for (int c = 0; c < 128; ++c)
        ascii[c] = char(c);
    std::string encoded;
    return codePage->fromUtf8(ascii, encoded) && encoded == ascii;
}

bool isAscii(const char *text, int length)
{
    unsigned char any = 0;
    for (int i = 0; i < length; ++i)
        any |= static_cast<unsigned char>(text[i]);
    return any < 0x80;
}

class SqliteCursor : public HostCursor {
public:
    SqliteCursor(std::shared_ptr<Core> core, StatementHandle statement, std::set<std::string> libraries)
        : core_(std::move(core)), statement_(std::move(statement)), libraries_(std::move(libraries)),
          codePage_(core_->codePage), asciiIdentity_(isAsciiIdentity(codePage_))
    {
        const int columns = sqlite3_column_count(statement_.get());
        for (int i = 0; i < columns; ++i) {
            const char *declared = sqlite3_column_decltype(statement_.get(), i);
            fields_.push_back(describeSqlType(sqlite3_column_name(statement_.get(), i), declared ? declared : ""));
        }
    }

    const std::vector<FieldDescription> &fields() const override { return fields_; }

    Step next(std::string &image, HostStatus &status) override
    {
        if (done_)
            return Step::End;
        const int code = sqlite3_step(statement_.get());
        if (code == SQLITE_DONE) {
            done_ = true;
            return Step::End;
        }
        if (code != SQLITE_ROW) {
            done_ = true;
            failHost(status, core_->db, sqlite3_extended_errcode(core_->db), libraries_);
            return Step::Failed;
        }
        for (int i = 0; i < int(fields_.size()); ++i) {
            if (!appendColumn(i, image)) {
                const FieldDescription &field = fields_[i];
                status.fail(kRefused, field.type == kPackedType ? "22003" : "22001",
                            "field " + std::to_string(i + 1) + " (" + field.name + "): " + why_);
                return Step::Failed;
            }
        }
        return Step::Row;
    }

private:
    bool appendColumn(int i, std::string &image)
    {
        sqlite3_stmt *statement = statement_.get();
        const FieldDescription &field = fields_[i];
        if (field.type == kUnsupportedType)
            return true;
        const int storage = sqlite3_column_type(statement, i);
        if (storage == SQLITE_NULL) {
            appendNullImage(image, field);
            return true;
        }
        if (field.type == kPackedType && storage == SQLITE_INTEGER)
            return appendPackedImage(image, sqlite3_column_int64(statement, i), 0, field, why_);
        if (field.type == kPackedType && storage == SQLITE_FLOAT)
            return appendReal(image, sqlite3_column_double(statement, i), field);
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
        const int length = sqlite3_column_bytes(statement, i);
        const std::string_view value(text ? text : "", text ? size_t(length) : 0);
        switch (field.type) {
        case kCharType:
            if (asciiIdentity_ && length <= field.length && isAscii(value.data(), length)) {
                image.append(value);
                image.append(size_t(field.length - length), ' ');
                return true;
            }
            return appendCharImage(image, value, field, codePage_, why_);
        case kDateTimeType:
            return appendDateTimeImage(image, value, field, why_);
        default:
            return appendPackedImage(image, value, field, why_);
        }
    }

    // A stored double goes out with exactly scale decimals, and only when
    // that text means the same double: no decimals are dropped unseen.
    bool appendReal(std::string &image, double value, const FieldDescription &field)
    {
        int64_t unscaled = 0;
        if (scaledExactly(value, field.scale, unscaled))
            return appendPackedImage(image, unscaled, field.scale, field, why_);
        char text[400];
        const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, field.scale);
        double back = 0;
        if (written.ec != std::errc() || std::from_chars(text, written.ptr, back).ptr != written.ptr
            || back != value) {
            char shortest[32];
            const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
            why_ = "value " + std::string(shortest, end) + " has more than " + std::to_string(field.scale)
                   + " decimals";
            return false;
        }
        return appendPackedImage(image, std::string_view(text, written.ptr - text), field, why_);
    }

    std::shared_ptr<Core> core_;
    StatementHandle statement_;
    std::set<std::string> libraries_;
    const CodePage *codePage_;
    bool asciiIdentity_;
    std::vector<FieldDescription> fields_;
    std::string why_;
    bool done_ = false;
};

class SqliteQuery : public HostQuery {
public:
    SqliteQuery(std::shared_ptr<Core> core, std::string sql, StatementHandle statement, Reach reach)
        : core_(std::move(core)), sql_(std::move(sql)), statement_(std::move(statement)), reach_(std::move(reach))
    {
    }

    std::unique_ptr<HostCursor> open(HostStatus &status) override
    {
        // The prepared statement serves the first cursor; later ones prepare anew.
        StatementHandle statement = std::move(statement_);
        if (!statement) {
            Reach reach;
            statement = prepareCallerStatement(*core_, sql_, reach, status);
            if (!statement)
                return nullptr;
        }
        if (!beginWork(*core_, reach_.libraries, status))
            return nullptr;
        return std::make_unique<SqliteCursor>(core_, std::move(statement), reach_.libraries);
    }

private:
    std::shared_ptr<Core> core_;
    std::string sql_;
    StatementHandle statement_;
    Reach reach_;
};

class SqliteInsert : public HostStatement {
public:
    SqliteInsert(std::shared_ptr<Core> core, StatementHandle statement, std::string library,
                 std::vector<FieldDescription> parameters)
        : core_(std::move(core)), statement_(std::move(statement)), library_{std::move(library)},
          parameters_(std::move(parameters))
    {
    }

    const std::vector<FieldDescription> &parameters() const override { return parameters_; }

    bool execute(const std::vector<ParameterValue> &values, HostStatus &status) override
    {
        if (values.size() != parameters_.size()) {
            status.fail(kRefused, "07001", std::to_string(values.size()) + " values given for "
                                               + std::to_string(parameters_.size()) + " parameters");
            return false;
        }
        // Every marker is bound anew and the statement was reset after its last step.
        sqlite3_stmt *statement = statement_.get();
        for (size_t i = 0; i < values.size(); ++i) {
            if (!bind(int(i) + 1, parameters_[i], values[i], status))
                return false;
        }
        if (!beginWork(*core_, library_, status))
            return false;
        const int code = sqlite3_step(statement);
        if (code != SQLITE_DONE) {
            failHost(status, core_->db, sqlite3_extended_errcode(core_->db), library_);
            sqlite3_reset(statement);
            return false;
        }
        sqlite3_reset(statement);
        status.rowsAffected = sqlite3_changes(core_->db);
        if (!writtenSince_ || *writtenSince_ != core_->commits) {
            core_->written.insert(*library_.begin());
            writtenSince_ = core_->commits;
        }
        return true;
    }

private:
    bool bind(int index, const FieldDescription &field, const ParameterValue &value, HostStatus &status)
    {
        sqlite3_stmt *statement = statement_.get();
        if (value.null || field.type == kUnsupportedType) {
            sqlite3_bind_null(statement, index);
            return true;
        }
        if (field.type != kPackedType) {
            bindText(statement, index, value.text);
            return true;
        }
        if (field.scale == 0 && value.integer) {
            sqlite3_bind_int64(statement, index, *value.integer);
            return true;
        }
        std::string_view number = value.text;
        if (number.starts_with('+'))
            number.remove_prefix(1);
        if (field.scale == 0) {
            int64_t integer = 0;
            const auto parsed = std::from_chars(number.data(), number.data() + number.size(), integer);
            if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
                status.fail(kRefused, "22003", "field " + field.name + ": value " + value.text
                                                   + " is beyond the host's integers");
                return false;
            }
            sqlite3_bind_int64(statement, index, integer);
            return true;
        }
        // The column stores decimals as doubles, exact to 15 digits only.
        int significant = 0;
        bool leading = true;
        uint64_t unscaled = 0;  // the digits without the point, exact up to 19 of them
        int decimals = -1;      // after the point; -1 without one
        bool plain = number.find_first_of("0123456789") != std::string_view::npos;
        for (size_t i = 0; i < number.size(); ++i) {
            const char c = number[i];
            if (c < '0' || c > '9') {
                plain = plain && ((c == '.' && decimals < 0) || (c == '-' && i == 0));
                decimals = c == '.' ? std::max(decimals, 0) : decimals;
                continue;
            }
            leading = leading && c == '0';
            significant += leading ? 0 : 1;
            unscaled = unscaled * 10 + uint64_t(c - '0');
            decimals += decimals >= 0 ? 1 : 0;
        }
        if (significant > 15) {
            status.fail(kRefused, "22003", "field " + field.name + ": value " + value.text
                                               + " has more digits than the host keeps exactly (15)");
            return false;
        }
        if (!plain) {
            bindText(statement, index, number);
            return true;
        }
        // The nearest double, which SQLite's own reading of the text misses
        // now and then from six decimals on; such a value would not go out
        // again. Below 2^53 over an exact power of ten one division rounds
        // to it, as reading the text correctly does.
        double nearest = 0;
        if (decimals < int(std::size(kPowersOfTen))) {
            nearest = double(unscaled) / kPowersOfTen[std::max(decimals, 0)];
            nearest = number.front() == '-' ? -nearest : nearest;
        } else if (const auto parsed = std::from_chars(number.data(), number.data() + number.size(), nearest,
                                                       std::chars_format::fixed);
                   parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
            bindText(statement, index, number);
            return true;
        }
        sqlite3_bind_double(statement, index, nearest);
        return true;
    }

    std::shared_ptr<Core> core_;
    StatementHandle statement_;
    std::set<std::string> library_;  // the one library, as the lock messages take it
    std::vector<FieldDescription> parameters_;
    std::optional<uint64_t> writtenSince_;  // core_->commits when library_ joined core_->written
};

class SqliteSession : public HostSession {
public:
    explicit SqliteSession(const HostSystem &system) : directory_(system.value(QStringLiteral("path"))), core_(std::make_shared<Core>()) {}

    ~SqliteSession() override
    {
        if (core_->db && !sqlite3_get_autocommit(core_->db))
            sqlite3_exec(core_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    bool connect(HostStatus &status) override
    {
        if (core_->db)
            return true;
        if (attachLibraries(status))
            return true;
        // A half-made connection is not kept: the next connect starts afresh.
        sqlite3_close_v2(core_->db);
        core_->db = nullptr;
        core_->libraries.clear();
        libraryFiles_.clear();
        return false;
    }

    void setOneTransaction(bool on) override { core_->oneTransaction = on; }

    void setLockWaitSeconds(int seconds) override
    {
        core_->lockWaitSeconds = std::max(0, seconds);
        if (core_->db)
            sqlite3_busy_timeout(core_->db, core_->lockWaitSeconds * 1000);
    }

    void setImageCodePage(const CodePage *codePage) override { core_->codePage = codePage; }

    std::unique_ptr<HostQuery> prepareQuery(const std::string &sql, HostStatus &status) override
    {
        Reach reach;
        StatementHandle statement = prepareCallerStatement(*core_, sql, reach, status);
        if (!statement)
            return nullptr;
        if (!sqlite3_stmt_readonly(statement.get()) || sqlite3_column_count(statement.get()) == 0) {
            status.fail(kRefused, "42601", "a query may only read rows");
            return nullptr;
        }
        return std::make_unique<SqliteQuery>(core_, sql, std::move(statement), std::move(reach));
    }

    std::unique_ptr<HostStatement> prepareStatement(const std::string &sql, HostStatus &status) override
    {
        if (!isInsertOfWholeRows(sql)) {
            status.fail(kRefused, "42601", "only INSERT INTO FILE VALUES(...) statements may be prepared");
            return nullptr;
        }
        Reach reach;
        StatementHandle statement = prepareCallerStatement(*core_, sql, reach, status);
        if (!statement)
            return nullptr;
        if (reach.inserts != 1) {
            status.fail(kRefused, "42601", "the statement must insert into one file");
            return nullptr;
        }
        std::vector<FieldDescription> parameters;
        if (!describeColumns(*core_, reach.insertSchema, reach.insertTable, parameters, status))
            return nullptr;
        const std::string library = core_->libraryOf(reach.insertSchema);
        const int markers = sqlite3_bind_parameter_count(statement.get());
        if (markers != int(parameters.size())) {
            status.fail(kRefused, "07001", "the statement has " + std::to_string(markers) + " markers for the "
                                               + std::to_string(parameters.size()) + " fields of "
                                               + library + "." + reach.insertTable);
            return nullptr;
        }
        return std::make_unique<SqliteInsert>(core_, std::move(statement), library, std::move(parameters));
    }

    bool queryMembers(const std::string &library, const std::string &file, std::vector<MemberRow> &rows,
                      HostStatus &status) override
    {
        std::string schema, table;
        if (!findFile(library, file, schema, table, status))
            return false;
        rows = {{core_->libraryOf(schema), table, table}};
        return true;
    }

    bool queryFields(const std::string &library, const std::string &file, std::vector<FieldDescription> &fields,
                     HostStatus &status) override
    {
        std::string schema, table;
        return findFile(library, file, schema, table, status) && describeColumns(*core_, schema, table, fields, status);
    }

    bool clearMember(const std::string &library, const std::string &file, const std::string &member,
                     HostStatus &status) override
    {
        std::string schema, table;
        if (!findFile(library, file, schema, table, status))
            return false;
        const std::string name = member.substr(0, member.find_last_not_of(' ') + 1);
        const std::string libraryName = core_->libraryOf(schema);
        if (!sameName(name, table)) {
            status.fail(kRefused, "42704", "member " + name + " not found in file " + libraryName + "." + table);
            return false;
        }
        if (!beginWork(*core_, {libraryName}, status))
            return false;
        const std::string sql = "DELETE FROM " + quotedName(schema) + "." + quotedName(table);
        if (!execute(*core_, sql.c_str(), {libraryName}, status))
            return false;
        status.rowsAffected = sqlite3_changes(core_->db);
        core_->written.insert(libraryName);
        return true;
    }

    bool commit(HostStatus &status) override
    {
        if (!core_->db || sqlite3_get_autocommit(core_->db))
            return true;
        if (!execute(*core_, "COMMIT", core_->written, status))
            return false;
        core_->written.clear();
        ++core_->commits;
        return true;
    }

    bool holdsFile(const std::string &path) const override
    {
        // The files SQLite keeps beside a library while it writes it.
        static constexpr const char *kCompanions[] = {"", "-journal", "-wal", "-shm"};
        const std::string target = followedPath(path);
        struct stat pcFile {};
        const bool exists = ::stat(target.c_str(), &pcFile) == 0;
        for (const std::string &library : libraryFiles_) {
            for (const char *companion : kCompanions) {
                const std::string own = library + companion;
                struct stat ownFile {};
                if (target == own || (exists && ::stat(own.c_str(), &ownFile) == 0 && sameFile(ownFile, pcFile)))
                    return true;
            }
        }
        return false;
    }

private:
    bool attachLibraries(HostStatus &status)
    {
        std::vector<std::pair<std::string, QString>> libraries;
        if (!findLibraries(libraries, status))
            return false;
        turnOffMemoryStatistics();
        // A session is used by one thread at a time: no lock around every call.
        const int opened = sqlite3_open_v2(":memory:", &core_->db,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (opened != SQLITE_OK) {
            failHost(status, core_->db, opened, {});
            return false;
        }
        sqlite3_extended_result_codes(core_->db, 1);
        const int most = sqlite3_limit(core_->db, SQLITE_LIMIT_ATTACHED, -1);
        if (int(libraries.size()) > most) {
            status.fail(kRefused, "08004", "host directory " + directory_.toStdString() + " holds "
                                               + std::to_string(libraries.size()) + " libraries; at most "
                                               + std::to_string(most) + " can be attached");
            return false;
        }
        sqlite3_busy_timeout(core_->db, core_->lockWaitSeconds * 1000);
        for (const auto &[name, path] : libraries) {
            const bool own = sameName(name, "main") || sameName(name, "temp");
            const Library library{name, own ? name + ".db" : name};
            if (!attach(library, path, status))
                return false;
            core_->libraries.push_back(library);
            libraryFiles_.push_back(followedPath(QFile::encodeName(path).toStdString()));
        }
        sqlite3_set_authorizer(core_->db, authorize, core_.get());
        return true;
    }

    bool findLibraries(std::vector<std::pair<std::string, QString>> &libraries, HostStatus &status)
    {
        const QFileInfo info(directory_);
        if (!info.isDir()) {
            status.fail(kCannotOpen, "08001", "host directory " + directory_.toStdString() + " does not exist");
            return false;
        }
        if (!info.isReadable() || !info.isExecutable()) {
            status.fail(kCannotOpen, "08001", "host directory " + directory_.toStdString() + " cannot be read");
            return false;
        }
        const QDir dir(directory_);
        const QStringList names = dir.entryList({QStringLiteral("*.db")}, QDir::Files | QDir::CaseSensitive, QDir::Name);
        std::map<std::string, QString> byLibrary;
        for (const QString &name : names) {
            const QString base = name.chopped(3);
            if (!isPlainIdentifier(base))
                continue;
            const std::string library = upper(base.toStdString());
            if (!byLibrary.emplace(library, dir.filePath(name)).second) {
                status.fail(kRefused, "58030", "host directory " + directory_.toStdString()
                                                   + " holds two files for library " + library);
                return false;
            }
        }
        libraries.assign(byLibrary.begin(), byLibrary.end());
        return true;
    }

    bool attach(const Library &library, const QString &path, HostStatus &status)
    {
        StatementHandle statement = prepareOwnStatement(*core_, "ATTACH ?1 AS ?2", status);
        if (!statement)
            return false;
        const std::string file = QFile::encodeName(path).toStdString();
        bindText(statement.get(), 1, file);
        bindText(statement.get(), 2, library.schema);
        // Reading the schema now names the library of a file that is no database.
        const std::string probe = "SELECT count(*) FROM " + quotedName(library.schema) + ".sqlite_schema";
        if (sqlite3_step(statement.get()) == SQLITE_DONE
            && sqlite3_exec(core_->db, probe.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        failHost(status, core_->db, sqlite3_extended_errcode(core_->db), {library.name});
        if (status.sqlState != "57033")
            status.message = "library " + library.name + ": " + status.message;
        return false;
    }

    // A file by the names of a LIBRARY.FILE text, as SQL reads them unquoted.
    bool findFile(const std::string &library, const std::string &file, std::string &schema, std::string &table,
                  HostStatus &status)
    {
        // Every statement on the file names it unquoted: a text that SQL
        // cannot take so would name another table, or none. Blanks around a
        // name are spaces between words to SQL.
        const std::string libraryName = unpadded(library);
        const std::string fileName = unpadded(file);
        for (const std::string *name : {&libraryName, &fileName}) {
            if ((name == &fileName || !library.empty()) && !isUnquotedName(*name)) {
                status.fail(kRefused, "42704", "name \"" + *name + "\" cannot be read as an unquoted name of the host");
                return false;
            }
        }
        if (!locateFile(libraryName, fileName, schema, table, status))
            return false;
        // A keyword is a name character by character but not to SQL.
        const std::string named = libraryName.empty() ? fileName : libraryName + "." + fileName;
        StatementHandle probe =
            prepareOwnStatement(*core_, withSchemaNames(*core_, "SELECT 1 FROM " + named).c_str(), status);
        if (!probe && status.sqlState == "42601")
            status.fail(kRefused, "42704", "name " + named + " cannot name a file unquoted: " + status.message);
        return probe != nullptr;
    }

    // A file by its names as the host matches unquoted names; no library
    // means the libraries in order.
    bool locateFile(const std::string &library, const std::string &file, std::string &schema, std::string &table,
                    HostStatus &status)
    {
        std::vector<const Library *> candidates;
        for (const Library &attached : core_->libraries) {
            if (library.empty() || sameName(library, attached.name))
                candidates.push_back(&attached);
        }
        for (const Library *candidate : candidates) {
            StatementHandle statement = prepareOwnStatement(
                *core_,
                "SELECT name FROM pragma_table_list WHERE schema = ?1 AND name = ?2 COLLATE NOCASE"
                " AND type = 'table' AND name NOT LIKE 'sqlite^_%' ESCAPE '^'",
                status);
            if (!statement)
                return false;
            bindText(statement.get(), 1, candidate->schema);
            bindText(statement.get(), 2, file);
            const int code = sqlite3_step(statement.get());
            if (code == SQLITE_ROW) {
                schema = candidate->schema;
                table = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0));
                return true;
            }
            if (code != SQLITE_DONE) {
                failHost(status, core_->db, sqlite3_extended_errcode(core_->db), {candidate->name});
                return false;
            }
        }
        status.fail(kRefused, "42704", "file " + (library.empty() ? file : library + "." + file) + " not found");
        return false;
    }

    QString directory_;
    std::shared_ptr<Core> core_;
    std::vector<std::string> libraryFiles_;  // attached, links followed
};

}  // namespace

std::unique_ptr<HostSession> openSqliteSession(const HostSystem &system, HostStatus &)
{
    return std::make_unique<SqliteSession>(system);
}

}  // namespace keldor

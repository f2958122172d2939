// A query on a PostgreSQL host and the cursor that streams its rows.
#include "pgquery.h"

#include "pglibraries.h"
#include "pgsplitcursor.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <string_view>

namespace keldor {

namespace {

// The rows of the plan's top node, "Seq Scan on t  (cost=0.00..35.50
// rows=2550 width=4)"; -1 without a plan.
int64_t plannedRows(const PgResult &plan)
{
    if (!plan || PQntuples(plan.get()) < 1)
        return -1;
    const std::string_view top = PQgetvalue(plan.get(), 0, 0);
    const size_t at = top.find(" rows=");
    if (at == std::string_view::npos)
        return -1;
    int64_t rows = 0;
    for (size_t i = at + 6;
         i < top.size() && std::isdigit(static_cast<unsigned char>(top[i])) && rows < INT64_MAX / 100; ++i)
        rows = rows * 10 + (top[i] - '0');
    return rows;
}

// Within the connection's transaction the query runs in a read only
// savepoint, rolled back after it: the rows cannot change data, and the
// statements after it (an upload's) still may. Outside one, in a read only
// transaction of its own.
constexpr char kReadInSavepoint[] = "SAVEPOINT tarnwell_read; SET TRANSACTION READ ONLY; ";
constexpr char kEndSavepoint[] = "ROLLBACK TO SAVEPOINT tarnwell_read; RELEASE SAVEPOINT tarnwell_read";
constexpr char kReadInTransaction[] = "BEGIN READ ONLY; ";
constexpr char kEndTransaction[] = "COMMIT";

// A COPY streams the rows at psql's speed. The text prepare checked goes
// inside it only when nothing in it could end the statement or comment out
// the rest: no semicolon, no comment; any other text is read a row a result.
bool fitsInCopy(const std::string &sql)
{
    return sql.find(';') == std::string::npos && sql.find("--") == std::string::npos
           && sql.find("/*") == std::string::npos;
}

// The value of COPY's text format that starts at from, up to a tab or the
// line end, unescaped into out; returns where it ended.
size_t unescapeCopyValue(std::string_view line, size_t from, std::string &out)
{
    size_t i = from;
    while (i < line.size() && line[i] != '\t' && line[i] != '\n') {
        size_t end = i;
        while (end < line.size() && line[end] != '\\' && line[end] != '\t' && line[end] != '\n')
            ++end;
        out.append(line.substr(i, end - i));
        i = end;
        if (i >= line.size() || line[i] != '\\')
            break;
        if (++i >= line.size())
            break;
        const char c = line[i++];
        switch (c) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        default:
            out += c;  // the server escapes nothing else but the backslash itself
        }
    }
    return i;
}

// A download reads "select * from NAME". Of a plain table without child
// tables the server copies the same rows faster through its own COPY,
// which skips the executor. NAME here is one or two plain identifiers,
// which the catalog look-up below reads as the query does.
constexpr char kSelectAll[] = "select * from ";
// Its pages are those another connection could read, none of a temporary table.
constexpr char kPlainTable[] =
    "SELECT c.oid, c.oid::pg_catalog.regclass::pg_catalog.text, (SELECT pg_catalog.count(*)"
    " FROM pg_catalog.pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
    " AND a.attgenerated = ''),"
    " CASE WHEN c.relpersistence = 't' THEN 0"
    " ELSE pg_catalog.pg_relation_size(c.oid) / pg_catalog.current_setting('block_size')::pg_catalog.int8 "
    "END,"
    " pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname)"
    " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " WHERE c.oid = pg_catalog.to_regclass($1) AND c.relkind = 'r' AND NOT c.relhassubclass";

// Other connections see what this one would see of the table while its
// transaction has changed nothing, takes a snapshot for each statement, and
// holds no lock on the table that theirs would wait for. Their WHERE ctid
// needs the table's own privilege (grants of its columns give none), and
// the check of their server pg_control_system.
constexpr char kSeenAlike[] =
    "SELECT pg_catalog.pg_current_xact_id_if_assigned() IS NULL"
    " AND pg_catalog.current_setting('transaction_isolation') = 'read committed'"
    " AND NOT EXISTS (SELECT FROM pg_catalog.pg_locks WHERE pid = pg_catalog.pg_backend_pid()"
    " AND relation = $1::pg_catalog.oid AND mode <> 'AccessShareLock')"
    " AND pg_catalog.has_table_privilege($1::pg_catalog.oid, 'SELECT')"
    " AND pg_catalog.has_function_privilege('pg_catalog.pg_control_system()', 'EXECUTE')";
// TID range scans, which read a part of a table alone, came with version 14.
constexpr int kFirstTidRangeVersion = 140000;

bool plainIdentifier(std::string_view text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// NAME of a "select * from NAME" of one or two plain identifiers, else empty.
std::string selectedTable(const std::string &sql)
{
    if (sql.rfind(kSelectAll, 0) != 0)
        return {};
    const std::string_view name = std::string_view(sql).substr(sizeof kSelectAll - 1);
    const size_t dot = name.find('.');
    const bool plain = dot == std::string_view::npos
                           ? plainIdentifier(name)
                           : plainIdentifier(name.substr(0, dot)) && plainIdentifier(name.substr(dot + 1));
    return plain ? std::string(name) : std::string();
}

// The plain table when every column the query describes is one of its
// columns that its COPY sends; else its copied name is empty.
PgPlainTable copiedTable(const PgResult &described, const PgResult &table)
{
    if (!table || PQntuples(table.get()) != 1
        || std::string_view(PQgetvalue(table.get(), 0, 2)) != std::to_string(PQnfields(described.get())))
        return {};
    const std::string oid = PQgetvalue(table.get(), 0, 0);
    for (int i = 0; i < PQnfields(described.get()); ++i) {
        if (std::to_string(PQftable(described.get(), i)) != oid || PQftablecol(described.get(), i) <= 0)
            return {};
    }
    return {PQgetvalue(table.get(), 0, 1), oid, PQgetvalue(table.get(), 0, 4),
            std::strtoll(PQgetvalue(table.get(), 0, 3), nullptr, 10)};
}

}  // namespace

std::unique_ptr<PgQuery> PgQuery::prepare(std::shared_ptr<PgConnection> connection, const std::string &sql,
                                          HostStatus &status)
{
    // The unnamed statement is enough: it only validates and describes, the
    // cursor runs the text. The server refuses a second statement in it.
    // What a cursor cannot run is no query: DECLARE takes only a query that
    // reads, and says so as a syntax error or for a data-modifying WITH.
    if (!connection->beginWork(status))
        return nullptr;
    using Kind = PgCommand::Kind;
    std::vector<PgCommand> commands = {
        schemasCommand(),
        {Kind::Prepare, "", sql, {}},
        {Kind::Describe, "", {}, {}},
        {Kind::Prepare, "", "DECLARE tarnwell_check NO SCROLL CURSOR FOR " + sql, {}}};
    const std::string selected = selectedTable(sql);
    if (!selected.empty())
        commands.push_back({Kind::Exec, "", kPlainTable, {selected.c_str()}});
    // Planned, not run: the statements before it checked that it only reads.
    const size_t explained = commands.size();
    commands.push_back({Kind::Exec, "", "EXPLAIN " + sql, {}});
    const std::vector<PgResult> results = connection->pipeline(commands, status);
    if (!results[1] || !results[2]) {
        nameMissingLibrary(results[0], status);
        return nullptr;
    }
    if (!results[3]) {
        if (status.sqlState == "42601" || status.sqlState == "0A000")
            status.fail(kPgServerError, "42601", "a query may only read rows");
        return nullptr;
    }
    const PgResult &described = results[2];
    std::vector<PgColumn> columns;
    for (int i = 0; i < PQnfields(described.get()); ++i)
        columns.push_back(describePgColumn(PQfname(described.get(), i), PQftype(described.get(), i),
                                           PQfmod(described.get(), i), connection->textWidth()));
    PgPlainTable table = selected.empty() ? PgPlainTable() : copiedTable(described, results[4]);
    if (!selected.empty() && !results[4])
        return nullptr;
    return std::unique_ptr<PgQuery>(new PgQuery(std::move(connection), sql, std::move(columns),
                                                std::move(table), plannedRows(results[explained])));
}

std::unique_ptr<HostCursor> PgQuery::open(HostStatus &status)
{
    if (!connection_->beginWork(status))
        return nullptr;
    // The text is the one statement prepare checked; what comes before it
    // goes in the same message, so the rows start without another round trip.
    const bool own = !connection_->inTransaction();
    const std::string begin = own ? kReadInTransaction : kReadInSavepoint;
    using Stream = PgCursor::Stream;
    const Stream stream = !fitsInCopy(sql_)            ? Stream::OneByOne
                          : readableAsBinary(columns_) ? Stream::CopyBinary
                                                       : Stream::CopyText;
    if (stream == Stream::CopyBinary && !table_.copied.empty()) {
        bool failed = false;
        if (PgSplitCopy::Pair split = splitCopy(failed, status); split[0])
            return std::make_unique<PgSplitCursor>(std::move(split), columns_, connection_->imageCodePage());
        if (failed)
            return nullptr;
    }
    // The line ends keep the text's own lines apart from ours.
    const std::string copy = begin + "COPY " + (table_.copied.empty() ? "(\n" + sql_ + "\n)" : table_.copied)
                             + " TO STDOUT" + (stream == Stream::CopyBinary ? " (FORMAT binary)" : "");
    if (!(stream == Stream::OneByOne ? connection_->sendStreamed(begin + sql_, status)
                                     : connection_->sendQuery(copy, status))) {
        connection_->discardResults();
        return nullptr;
    }
    return std::make_unique<PgCursor>(connection_, stream, own ? kEndTransaction : kEndSavepoint, columns_);
}

PgSplitCopy::Pair PgQuery::splitCopy(bool &failed, HostStatus &status)
{
    if (!PgSplitCopy::splits(table_.pages) || connection_->serverVersion() < kFirstTidRangeVersion)
        return {};
    const PgResult alike = connection_->exec(kSeenAlike, {table_.oid.c_str()}, status);
    failed = !alike;
    if (!alike || std::string_view(PQgetvalue(alike.get(), 0, 0)) != "t")
        return {};
    // Where no second connection can be had or begin in time (the server or
    // a pooler has no room, the session's password was asked, a lock is
    // queued for) the session copies the table alone.
    HostStatus exported;
    PgSplitCopy::Pair pair = PgSplitCopy::start(*connection_, table_.qualified, table_.pages, exported);
    if (exported.failed()) {
        failed = true;
        status = exported;
    }
    return pair;
}

PgCursor::PgCursor(std::shared_ptr<PgConnection> connection, Stream stream, std::string closeSql,
                   const std::vector<PgColumn> &columns)
    : connection_(std::move(connection)), closeSql_(std::move(closeSql)), columns_(columns), stream_(stream)
{
    for (const PgColumn &column : columns_)
        fields_.push_back(column.field);
    connection_->setPending(this);
}

PgCursor::~PgCursor()
{
    if (state_ == State::Streaming)
        abandon();
    else
        connection_->forget(this);
}

HostCursor::Step PgCursor::next(std::string &image, HostStatus &status)
{
    Row row;
    if (!take(row, status))
        return Step::Failed;
    if (row.empty())
        return Step::End;
    if (!row.result && stream_ == Stream::CopyBinary) {
        if (!binaryImages_.append(row.line.text(), connection_->imageCodePage(), image, status))
            return Step::Failed;
        status.rowsAffected = 1;
        return Step::Row;
    }
    if (!row.result && !split(row.line.text())) {
        status.fail(kPgServerError, "HY000", "the server sent a row that does not have the query's columns");
        return Step::Failed;
    }
    if (images_.codePage() != connection_->imageCodePage())
        images_ = PgValueImages(connection_->imageCodePage());
    const size_t start = image.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int column = int(i);
        const char *value = nullptr;
        size_t length = 0;
        if (row.result && !PQgetisnull(row.result.get(), 0, column)) {
            value = PQgetvalue(row.result.get(), 0, column);
            length = size_t(PQgetlength(row.result.get(), 0, column));
        } else if (!row.result && offsets_[i].second != std::string::npos) {
            value = values_.data() + offsets_[i].first;
            length = offsets_[i].second;
        }
        std::string why;
        std::string sqlState;
        if (!images_.append(image, value, length, columns_[i], why, sqlState)) {
            image.resize(start);
            status.failField(kPgServerError, sqlState, i, fields_[i].name, why);
            return Step::Failed;
        }
    }
    status.rowsAffected = 1;
    return Step::Row;
}

bool PgCursor::split(std::string_view line)
{
    values_.clear();
    offsets_.clear();
    size_t at = 0;
    while (offsets_.size() < columns_.size()) {
        if (line.compare(at, 2, "\\N") == 0
            && (at + 2 == line.size() || line[at + 2] == '\t' || line[at + 2] == '\n')) {
            offsets_.emplace_back(0, std::string::npos);
            at += 2;
        } else {
            const size_t from = values_.size();
            at = unescapeCopyValue(line, at, values_);
            offsets_.emplace_back(from, values_.size() - from);
        }
        if (at >= line.size() || line[at] == '\n')
            break;
        ++at;  // the tab
    }
    // Values stay where they are: values_ no longer grows.
    values_.push_back('\0');
    return offsets_.size() == columns_.size() && (at >= line.size() || line[at] == '\n');
}

bool PgCursor::take(Row &row, HostStatus &status)
{
    if (!kept_.empty()) {
        row = std::move(kept_.front());
        kept_.pop_front();
        return true;
    }
    if (state_ == State::Streaming)
        return read(row, status);
    if (failure_) {
        status = *std::exchange(failure_, std::nullopt);
        return false;
    }
    row = {};
    return true;
}

bool PgCursor::read(Row &row, HostStatus &status)
{
    for (;;) {
        if (copying_) {
            if (!connection_->copyRow(row.line, status)) {
                copying_ = false;
                connection_->discardResults();
                connection_->clearPending(this);
                state_ = State::Closed;
                return false;
            }
            if (stream_ == Stream::CopyBinary && !row.line.empty() && !takeBinaryRow(row.line, headerRead_))
                continue;
            if (!row.line.empty())
                return true;
            copying_ = false;  // the COPY's own result follows
        }
        PgResult result;
        if (!connection_->nextResult(result, status)) {
            // A failed query leaves the work failed, as any failed statement does.
            connection_->discardResults();
            connection_->clearPending(this);
            state_ = State::Closed;
            return false;
        }
        if (!result) {
            // The end of the rows: the read only work ends without a wait.
            connection_->clearPending(this);
            state_ = State::Closed;
            if (!connection_->sendQuery(closeSql_, status))
                return false;
            state_ = State::Closing;
            connection_->setPending(this);
            return true;
        }
        if (PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) {
            row.result = std::move(result);
            return true;
        }
        copying_ = stream_ != Stream::OneByOne && PQresultStatus(result.get()) == PGRES_COPY_OUT;
        // What comes before the rows, and the end of them, carry none.
    }
}

bool PgCursor::finish(HostStatus &status)
{
    while (state_ == State::Streaming) {
        Row row;
        HostStatus failed;
        if (!read(row, failed))
            failure_ = failed;
        else if (!row.empty())
            kept_.push_back(std::move(row));
    }
    connection_->clearPending(this);
    if (state_ == State::Closing) {
        state_ = State::Closed;
        if (!connection_->result(status))
            return false;
    }
    if (failure_) {
        status = *failure_;
        return false;
    }
    return true;
}

void PgCursor::abandon()
{
    if (state_ != State::Streaming) {
        HostStatus status;
        finish(status);
        return;
    }
    // Whether or not the server still ran the query, what it began ends.
    connection_->cancel();
    connection_->clearPending(this);
    connection_->discardResults();
    state_ = State::Closed;
    connection_->recover(closeSql_);
}

}  // namespace keldor

// A query on a PostgreSQL host and the cursor that streams its rows.
#include "pgquery.h"

namespace keldor {

namespace {

// Within the connection's transaction the query runs in a read only
// savepoint, rolled back after it: the rows cannot change data, and the
// statements after it (an upload's) still may. Outside one, in a read only
// transaction of its own.
constexpr char kReadInSavepoint[] = "SAVEPOINT tarnwell_read; SET TRANSACTION READ ONLY; ";
constexpr char kEndSavepoint[] = "ROLLBACK TO SAVEPOINT tarnwell_read; RELEASE SAVEPOINT tarnwell_read";
constexpr char kReadInTransaction[] = "BEGIN READ ONLY; ";
constexpr char kEndTransaction[] = "COMMIT";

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
    const std::vector<PgResult> results =
        connection->pipeline({{Kind::Prepare, "", sql, {}},
                              {Kind::Describe, "", {}, {}},
                              {Kind::Prepare, "", "DECLARE tarnwell_check NO SCROLL CURSOR FOR " + sql, {}}},
                             status);
    if (!results[0] || !results[1])
        return nullptr;
    if (!results[2]) {
        if (status.sqlState == "42601" || status.sqlState == "0A000")
            status.fail(kPgServerError, "42601", "a query may only read rows");
        return nullptr;
    }
    const PgResult &described = results[1];
    std::vector<PgColumn> columns;
    for (int i = 0; i < PQnfields(described.get()); ++i)
        columns.push_back(describePgColumn(PQfname(described.get(), i), PQftype(described.get(), i),
                                           PQfmod(described.get(), i)));
    return std::unique_ptr<PgQuery>(new PgQuery(std::move(connection), sql, std::move(columns)));
}

std::unique_ptr<HostCursor> PgQuery::open(HostStatus &status)
{
    if (!connection_->beginWork(status))
        return nullptr;
    // The text is the one statement prepare checked; what comes before it
    // goes in the same message, so the rows start without another round trip.
    const bool own = !connection_->inTransaction();
    if (!connection_->sendStreamed((own ? kReadInTransaction : kReadInSavepoint) + sql_, status)) {
        connection_->discardResults();
        return nullptr;
    }
    return std::make_unique<PgCursor>(connection_, own ? kEndTransaction : kEndSavepoint, columns_);
}

PgCursor::PgCursor(std::shared_ptr<PgConnection> connection, std::string closeSql,
                   const std::vector<PgColumn> &columns)
    : connection_(std::move(connection)), closeSql_(std::move(closeSql)), columns_(columns)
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
    PgResult row;
    if (!take(row, status))
        return Step::Failed;
    if (!row)
        return Step::End;
    if (images_.codePage() != connection_->imageCodePage())
        images_ = PgValueImages(connection_->imageCodePage());
    const size_t start = image.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int column = int(i);
        const bool null = PQgetisnull(row.get(), 0, column);
        std::string why;
        std::string sqlState;
        if (!images_.append(image, null ? nullptr : PQgetvalue(row.get(), 0, column),
                            size_t(PQgetlength(row.get(), 0, column)), columns_[i], why, sqlState)) {
            image.resize(start);
            status.fail(kPgServerError, sqlState,
                        "field " + std::to_string(i + 1) + " (" + fields_[i].name + "): " + why);
            return Step::Failed;
        }
    }
    status.rowsAffected = 1;
    return Step::Row;
}

bool PgCursor::take(PgResult &row, HostStatus &status)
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
    row.reset();
    return true;
}

bool PgCursor::read(PgResult &row, HostStatus &status)
{
    for (;;) {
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
            row = std::move(result);
            return true;
        }
        // What comes before the rows, and the end of them, carry none.
    }
}

bool PgCursor::finish(HostStatus &status)
{
    while (state_ == State::Streaming) {
        PgResult row;
        HostStatus failed;
        if (!read(row, failed))
            failure_ = failed;
        else if (row)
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

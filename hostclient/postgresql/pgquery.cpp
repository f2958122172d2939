// A query on a PostgreSQL host and the server-side cursor over its rows.
#include "pgquery.h"

namespace keldor {

namespace {

constexpr int kBatchRows = 1000;

// Within the connection's transaction each batch is read in a read only
// savepoint, rolled back after it: the rows cannot change data, and the
// statements between batches (an upload's) still may. Rolling back keeps
// the cursor's place.
std::string fetchText(const std::string &cursor, bool held)
{
    const std::string fetch = "FETCH FORWARD " + std::to_string(kBatchRows) + " FROM " + cursor;
    if (held)
        return fetch;
    return "SAVEPOINT tarnwell_read; SET TRANSACTION READ ONLY; " + fetch
           + "; ROLLBACK TO SAVEPOINT tarnwell_read; RELEASE SAVEPOINT tarnwell_read";
}

}  // namespace

std::unique_ptr<PgQuery> PgQuery::prepare(std::shared_ptr<PgConnection> connection, const std::string &sql,
                                          HostStatus &status)
{
    // The unnamed statement is enough: it only validates and describes, the
    // cursor runs the text. The server refuses a second statement in it.
    if (!connection->beginWork(status) || !connection->prepare("", sql, status))
        return nullptr;
    const PgResult described = connection->describePrepared("", status);
    if (!described)
        return nullptr;
    // What a cursor cannot run is no query: DECLARE takes only a query that
    // reads, and says so as a syntax error or for a data-modifying WITH.
    HostStatus check;
    if (!connection->prepare("", "DECLARE tarnwell_check NO SCROLL CURSOR FOR " + sql, check)) {
        if (check.sqlState == "42601" || check.sqlState == "0A000")
            status.fail(kPgServerError, "42601", "a query may only read rows");
        else
            status = check;
        return nullptr;
    }
    std::vector<PgColumn> columns;
    for (int i = 0; i < PQnfields(described.get()); ++i)
        columns.push_back(describePgColumn(PQfname(described.get(), i), PQftype(described.get(), i),
                                           PQfmod(described.get(), i), connection->textWidth()));
    return std::unique_ptr<PgQuery>(new PgQuery(std::move(connection), sql, std::move(columns)));
}

std::unique_ptr<HostCursor> PgQuery::open(HostStatus &status)
{
    if (!connection_->beginWork(status))
        return nullptr;
    // Outside a transaction (each statement committed at once) only a held
    // cursor survives the DECLARE; the server keeps its rows, not we.
    // A query changes nothing: a held cursor runs its query whole in a read
    // only transaction of its own, which COMMIT ends.
    const bool held = !connection_->inTransaction();
    const std::string name = connection_->newName("tarnwell_c");
    if (held && !connection_->exec("BEGIN READ ONLY", {}, status))
        return nullptr;
    if (!connection_->exec(
            "DECLARE " + name + " NO SCROLL CURSOR " + (held ? "WITH HOLD " : "") + "FOR " + sql_, {}, status)
        || (held && !connection_->exec("COMMIT", {}, status))) {
        if (held)
            connection_->rollBack();
        return nullptr;
    }
    return std::make_unique<PgCursor>(connection_, name, held, columns_);
}

PgCursor::PgCursor(std::shared_ptr<PgConnection> connection, std::string name, bool held,
                   const std::vector<PgColumn> &columns)
    : connection_(std::move(connection)), name_(std::move(name)), fetchSql_(fetchText(name_, held)),
      held_(held), columns_(columns)
{
    for (const PgColumn &column : columns_)
        fields_.push_back(column.field);
}

PgCursor::~PgCursor()
{
    connection_->forget(this);
    // A cursor of the transaction ends with it; a held one lives on until
    // the connection closes.
    if (held_ && !closed_)
        connection_->release("CLOSE " + name_);
}

HostCursor::Step PgCursor::next(std::string &image, HostStatus &status)
{
    if (closed_)
        return Step::End;
    if (!batch_ || row_ == PQntuples(batch_.get())) {
        if (lastBatch_)
            return close(status) ? Step::End : Step::Failed;
        if (!fetch(status))
            return Step::Failed;
        if (PQntuples(batch_.get()) == 0)
            return close(status) ? Step::End : Step::Failed;
    }
    if (images_.codePage() != connection_->imageCodePage())
        images_ = PgValueImages(connection_->imageCodePage());
    const size_t start = image.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int column = int(i);
        const bool null = PQgetisnull(batch_.get(), row_, column);
        std::string why;
        std::string sqlState;
        if (!images_.append(image, null ? nullptr : PQgetvalue(batch_.get(), row_, column),
                            size_t(PQgetlength(batch_.get(), row_, column)), columns_[i], why, sqlState)) {
            image.resize(start);
            ++row_;
            status.fail(kPgServerError, sqlState,
                        "field " + std::to_string(i + 1) + " (" + fields_[i].name + "): " + why);
            return Step::Failed;
        }
    }
    ++row_;
    status.rowsAffected = 1;
    return Step::Row;
}

bool PgCursor::fetch(HostStatus &status)
{
    batch_.reset();
    row_ = 0;
    if (ahead_ == Ahead::None && !connection_->sendQuery(fetchSql_, status))
        return false;
    if (ahead_ == Ahead::Received) {
        batch_ = std::move(aheadBatch_);
        status = aheadStatus_;
    } else {
        connection_->clearPending(this);
        batch_ = connection_->result(status);
    }
    ahead_ = Ahead::None;
    if (!batch_)
        return false;
    lastBatch_ = PQntuples(batch_.get()) < kBatchRows;
    if (!lastBatch_)
        fetchAhead();
    return true;
}

void PgCursor::fetchAhead()
{
    if (connection_->sendQuery(fetchSql_, aheadStatus_)) {
        ahead_ = Ahead::Sent;
        connection_->setPending(this);
    } else {
        ahead_ = Ahead::Received;  // its failure, for the next fetch
        aheadBatch_.reset();
    }
}

bool PgCursor::finish(HostStatus &status)
{
    aheadBatch_ = connection_->result(aheadStatus_);
    ahead_ = Ahead::Received;
    if (aheadBatch_)
        return true;
    status = aheadStatus_;
    return false;
}

bool PgCursor::close(HostStatus &status)
{
    closed_ = true;
    batch_.reset();
    return connection_->exec("CLOSE " + name_, {}, status) != nullptr;
}

}  // namespace keldor

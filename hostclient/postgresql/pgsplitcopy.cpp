// A plain table's binary COPY split between two connections.
#include "pgsplitcopy.h"

#include "pgrowimages.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace keldor {

namespace {

constexpr char kReadOnlySnapshot[] = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; ";

// A snapshot's name as the server makes it: hexadecimal numbers and dashes.
bool plainSnapshotName(const std::string &name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

PgSplitCopy::Pair PgSplitCopy::start(const PgConnection &session, const std::string &table, int64_t pages,
                                     HostStatus &status)
{
    if (!splits(pages)) {
        status.fail(kPgServerError, "HY000", "a table of one part is copied whole");
        return {};
    }
    const int64_t parts = pages / kPartPages;
    Pair pair{std::unique_ptr<PgSplitCopy>(new PgSplitCopy(table, parts, 0)),
              std::unique_ptr<PgSplitCopy>(new PgSplitCopy(table, parts, 1))};
    // Both start before either is waited for: the server makes them at once.
    for (const auto &copy : pair) {
        if (!copy->connection_.startLike(session, status))
            return {};
    }
    if (!PgConnection::finishConnecting({&pair[0]->connection_, &pair[1]->connection_}, status))
        return {};
    // The first exports the snapshot of its transaction, which the second takes.
    PgConnection &first = pair[0]->connection_;
    if (!first.sendQuery(std::string(kReadOnlySnapshot) + "SELECT pg_catalog.pg_export_snapshot()", status))
        return {};
    const PgResult exported = first.result(status);
    if (!exported)
        return {};
    const std::string snapshot = PQntuples(exported.get()) == 1 ? PQgetvalue(exported.get(), 0, 0) : "";
    if (!plainSnapshotName(snapshot)) {
        status.fail(kPgServerError, "HY000", "the server exported no snapshot to share");
        return {};
    }
    if (!pair[0]->send("", status)
        || !pair[1]->send(std::string(kReadOnlySnapshot) + "SET TRANSACTION SNAPSHOT '" + snapshot + "'; ",
                          status))
        return {};
    return pair;
}

std::string PgSplitCopy::copyOf(int64_t part) const
{
    // The first part has no lower bound and the last no upper one, so that
    // pages the table gained since its size was read are copied too.
    std::string where;
    if (part > 0)
        where = "ctid >= '(" + std::to_string(part * kPartPages) + ",0)'";
    if (part + 1 < parts_)
        where +=
            (where.empty() ? "" : " AND ") + ("ctid < '(" + std::to_string((part + 1) * kPartPages) + ",0)'");
    return "COPY (SELECT * FROM " + table_ + (where.empty() ? "" : " WHERE " + where)
           + ") TO STDOUT (FORMAT binary)";
}

bool PgSplitCopy::send(const std::string &before, HostStatus &status)
{
    if (!connection_.sendQuery(before + copyOf(part_), status))
        return false;
    state_ = State::Starting;
    headerRead_ = false;
    return true;
}

bool PgSplitCopy::wait(HostStatus &status)
{
    pollfd waited[] = {{connection_.socket(), POLLIN, 0}, {stop_, POLLIN, 0}};
    // Keepalives and the user timeout end a wait on a server that vanished.
    while (poll(waited, 2, -1) < 0) {
        if (errno != EINTR) {
            status.fail(kPgConnectionError, "08006", "the connection to the server cannot be waited on");
            return false;
        }
    }
    if (waited[1].revents != 0) {
        status.fail(kPgServerError, "HY008", "the reading of the rows was stopped");
        return false;
    }
    return connection_.readInput(status);
}

PgSplitCopy::Took PgSplitCopy::next(PgCopyRow &row, HostStatus &status)
{
    row = {};
    for (;;) {
        switch (state_) {
        case State::Idle:
            return Took::End;
        case State::Starting:
        case State::Ending: {
            if (connection_.busy()) {
                if (!wait(status))
                    return Took::Failed;
                continue;
            }
            PgResult result;
            if (!connection_.nextResult(result, status))
                return Took::Failed;
            if (result && PQresultStatus(result.get()) == PGRES_COPY_OUT) {
                state_ = State::Copying;
                continue;
            }
            if (result)
                continue;  // what comes before the COPY
            if (state_ == State::Starting) {
                status.fail(kPgServerError, "HY000", "the server sent no rows for a part of the table");
                return Took::Failed;
            }
            // The part is over: the next one of this connection starts at once.
            part_ += 2;
            state_ = State::Idle;
            if (part_ < parts_ && !send("", status))
                return Took::Failed;
            return Took::PartEnd;
        }
        case State::Copying:
            switch (connection_.copyRowNow(row, status)) {
            case PgConnection::CopyTake::Row:
                if (!takeBinaryRow(row, headerRead_))
                    continue;
                return Took::Row;
            case PgConnection::CopyTake::NotYet:
                if (!wait(status))
                    return Took::Failed;
                continue;
            case PgConnection::CopyTake::End:
                state_ = State::Ending;  // the COPY's own result follows
                continue;
            case PgConnection::CopyTake::Failed:
                return Took::Failed;
            }
        }
    }
}

}  // namespace keldor

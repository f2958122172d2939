// A plain table's binary COPY split between two connections.
#include "pgsplitcopy.h"

#include "pgrowimages.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace keldor {

namespace {

constexpr char kReadOnlySnapshot[] = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; ";
// The session's snapshot, and its server. The session then waits in its
// transaction while the parts copy: a role's idle timeout must not end it.
constexpr char kExport[] =
    "SET LOCAL idle_in_transaction_session_timeout = 0; SELECT pg_catalog.pg_export_snapshot(),"
    " (SELECT system_identifier FROM pg_catalog.pg_control_system())::pg_catalog.text";
// The server a part reached, which must be the session's (a balancer may
// send a connection elsewhere).
constexpr char kSystem[] = "SELECT system_identifier::pg_catalog.text FROM pg_catalog.pg_control_system(); ";

// A snapshot's name as the server makes it: hexadecimal numbers and dashes.
bool plainSnapshotName(const std::string &name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

PgSplitCopy::Pair PgSplitCopy::start(PgConnection &session, const std::string &table, int64_t pages,
                                     HostStatus &status)
{
    if (!splits(pages))
        return {};
    const auto started = std::chrono::steady_clock::now();
    const int64_t parts = pages / kPartPages;
    Pair pair{std::unique_ptr<PgSplitCopy>(new PgSplitCopy(table, parts, 0)),
              std::unique_ptr<PgSplitCopy>(new PgSplitCopy(table, parts, 1))};
    // Outside a transaction the session opens one for the export, which it
    // ends once the parts have taken its snapshot. The export goes while
    // the two connect, which start together: the server makes them at once.
    const bool own = !session.inTransaction();
    if (!session.sendQuery((own ? "BEGIN READ ONLY; " : "") + std::string(kExport), status))
        return {};
    HostStatus unsplit;
    const bool connected = pair[0]->connection_.startLike(session, unsplit)
                           && pair[1]->connection_.startLike(session, unsplit)
                           && PgConnection::finishConnecting({&pair[0]->connection_, &pair[1]->connection_},
                                                             kStartMilliseconds, unsplit);
    const PgResult exported = session.result(own ? unsplit : status);
    const auto value = [&](int column) {
        return exported && PQntuples(exported.get()) == 1 ? std::string(PQgetvalue(exported.get(), 0, column))
                                                          : std::string();
    };
    const std::string snapshot = value(0);
    const std::string system = value(1);
    bool copying = false;
    if (connected && plainSnapshotName(snapshot) && !system.empty()) {
        const std::string begin =
            std::string(kReadOnlySnapshot) + "SET TRANSACTION SNAPSHOT '" + snapshot
            + "'; SET LOCAL lock_timeout = "
            + std::to_string(std::min(session.lockWaitMilliseconds(), kLockWaitMilliseconds)) + "; "
            + kSystem;
        copying = pair[0]->send(begin, unsplit) && pair[1]->send(begin, unsplit)
                  && awaitCopying(pair, system, started, unsplit);
    }
    if (own)
        session.rollBack();
    return copying ? std::move(pair) : Pair();
}

bool PgSplitCopy::awaitCopying(const Pair &pair, const std::string &system,
                               std::chrono::steady_clock::time_point started, HostStatus &status)
{
    const auto deadline = started + std::chrono::milliseconds(kStartMilliseconds);
    for (;;) {
        std::vector<pollfd> waits;
        for (const auto &copy : pair) {
            if (copy->state_ != State::Starting)
                continue;
            if (!copy->goOnStarting(system, status))
                return false;
            if (copy->state_ == State::Starting)
                waits.push_back({copy->connection_.socket(), POLLIN, 0});
        }
        if (waits.empty())
            return true;
        if (PgConnection::pollUntil(waits, deadline) <= 0) {
            status.fail(kPgConnectionError, "08001", "another connection did not begin copying in time");
            return false;
        }
    }
}

bool PgSplitCopy::goOnStarting(const std::string &system, HostStatus &status)
{
    if (!connection_.readInput(status))
        return false;
    while (state_ == State::Starting && !connection_.busy()) {
        PgResult result;
        if (!connection_.nextResult(result, status))
            return false;
        if (!result) {
            status.fail(kPgServerError, "HY000", "the server sent no rows for a part of the table");
            return false;
        }
        const ExecStatusType code = PQresultStatus(result.get());
        if (code == PGRES_COPY_OUT) {
            state_ = State::Copying;
        } else if (code == PGRES_TUPLES_OK
                   && (PQntuples(result.get()) != 1 || system != PQgetvalue(result.get(), 0, 0))) {
            status.fail(kPgConnectionError, "08001", "another connection reached another server");
            return false;
        }
    }
    return true;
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

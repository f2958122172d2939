// One libpq connection as the PostgreSQL driver uses it.
#include "pgconnection.h"

#include "pgconnectfailure.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace keldor {

namespace {

// libpq's multi-line texts as one line.
std::string oneLine(std::string_view text)
{
    // A run of blanks, tabs and newlines becomes one space, written only when another character
    // follows, so none stands at either end: "a\n\tb\n" gives "a b".
    std::string line;
    bool blank = false;
    for (const char c : text) {
        if (c == '\n' || c == '\t' || c == ' ') {
            blank = !line.empty();
            continue;
        }
        if (blank)
            line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

// Gives an empty string for a missing result as well as a missing field, so callers compare and
// print without testing for null.
std::string field(const PGresult *result, int code)
{
    const char *value = result ? PQresultErrorField(result, code) : nullptr;
    return value ? value : "";
}

// Used both ways: the SQLSTATE by which the notice receiver in opened() knows a cut name, and the
// state checked() reports for it.
constexpr char kNameTooLong[] = "42622";

// Dates and times print as ISO and mean the same on every PC.
constexpr char kDateStyle[] = "ISO,YMD";
constexpr char kTimeZone[] = "UTC";

struct ConninfoOptionsDeleter {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};

// The connection keywords of a system's conninfo: our defaults before it,
// so that it may override them, and the client encoding after it, since
// every text here is UTF-8. The last pair is the password when one is
// asked, else the end. Keepalives and the user timeout bound the wait on a
// server that vanished. What the conninfo, its service or PGOPTIONS give as
// options reaches the server as libpq finds it.
struct PgConnectParams {
    // Owns the text that values[9] points into, so the struct must stay where it is from
    // startWith() until libpq has been called.
    std::string options;
    // Paired by index with values, and order matters: of a repeated keyword libpq takes the last
    // value. The null at index 10 ends the list until connect() puts the password there; then the
    // one at 11 does.
    const char *keywords[12] = {"connect_timeout",
                                "keepalives",
                                "keepalives_idle",
                                "keepalives_interval",
                                "keepalives_count",
                                "tcp_user_timeout",
                                "application_name",
                                "dbname",
                                "client_encoding",
                                "options",
                                nullptr,
                                nullptr};
    // A null value is passed over by libpq, so "options" counts only once startWith() has filled
    // it. An idle link is probed after 10 seconds, then 3 times 5 seconds apart, so a dead server
    // shows after about 25 seconds, near the 30000 milliseconds allowed for unacknowledged data.
    const char *values[12] = {"10",       "1",     "10",   "5",     "3",     "30000",
                              "Tarnwell", nullptr, "UTF8", nullptr, nullptr, nullptr};

    // Parses only to reject a malformed string before libpq connects. The conninfo itself goes in
    // as dbname, which libpq expands in place; just its pointer is kept, so the string must
    // outlive the connect call.
    bool read(const std::string &conninfo, HostStatus &status)
    {
        // libpq's parse errors quote the conninfo, which may hold secrets.
        char *parseError = nullptr;
        std::unique_ptr<PQconninfoOption, ConninfoOptionsDeleter> parsed(
            PQconninfoParse(conninfo.c_str(), &parseError));
        PQfreemem(parseError);
        if (!parsed) {
            status.fail(kPgConnectionError, "08001",
                        "the connection string of this host system is not valid");
            return false;
        }
        values[7] = conninfo.c_str();
        return true;
    }

    // The options of the start-up: the ones the session was given, then
    // our settings, which cost no round trip and no rollback undoes.
    void startWith(const std::string &given, int lockWaitMilliseconds)
    {
        // The server applies the switches from left to right, so ours stand last and win. With "-c
        // geqo=off" given and a wait of 5000 the text is "-c geqo=off -c DateStyle=ISO,YMD -c
        // TimeZone=UTC -c lock_timeout=5000".
        options = (given.empty() ? "" : given + " ") + "-c DateStyle=" + kDateStyle
                  + " -c TimeZone=" + kTimeZone + " -c lock_timeout=" + std::to_string(lockWaitMilliseconds);
        values[9] = options.c_str();
    }
};

// The same settings by SQL, for the session's connection, whose start-up
// keeps the options it was given: ended by their own COMMIT, so that the
// rollback of the transaction that follows them in the message keeps them.
std::string sessionSettings(int lockWaitMilliseconds)
{
    return std::string("SET DateStyle = '") + kDateStyle + "'; SET TimeZone = '" + kTimeZone
           + "'; SET lock_timeout = " + std::to_string(lockWaitMilliseconds) + "; COMMIT; ";
}

}  // namespace

// A command without a row count has an empty text here, which reads as 0. Counts beyond 32 bits
// are capped: 3000000000 rows are given as 2147483647.
int32_t rowsAffected(const PgResult &result)
{
    const long long rows = std::strtoll(PQcmdTuples(result.get()), nullptr, 10);
    return rows > INT32_MAX ? INT32_MAX : int32_t(rows);
}

// Asks the live connection rather than the stored conninfo, so options that came from a service
// file or PGOPTIONS are found too. The value is copied out before the array that holds it is
// freed.
std::string PgConnection::givenOptions() const
{
    std::unique_ptr<PQconninfoOption, ConninfoOptionsDeleter> used(conn_ ? PQconninfo(conn_) : nullptr);
    for (const PQconninfoOption *option = used.get(); option && option->keyword; ++option) {
        if (std::string_view(option->keyword) == "options" && option->val)
            return option->val;
    }
    return {};
}

// Opens the session's connection and waits for it. The session settings are not sent here: they
// wait in deferred_ and travel with the first beginWork(), which saves a round trip.
bool PgConnection::connect(const std::string &conninfo, const PasswordAsk &ask, HostStatus &status)
{
    close();
    PgConnectParams params;
    if (!params.read(conninfo, status))
        return false;
    conninfo_ = conninfo;
    passwordAsked_ = false;
    // The last argument lets libpq expand the conninfo given as dbname; without it the whole text
    // would be taken for a database name.
    conn_ = PQconnectdbParams(params.keywords, params.values, 1);
    if (conn_ && PQstatus(conn_) != CONNECTION_OK && PQconnectionNeedsPassword(conn_) && ask.prompt) {
        // Asked once: a wrong password fails as the server words it.
        const QString user = QString::fromUtf8(PQuser(conn_) ? PQuser(conn_) : "");
        Secret password;
        QString why;
        if (!ask.prompt->askPassword(ask.system, user, password, why)) {
            status.fail(kPgConnectionError, "08001", why.toStdString());
            close();
            return false;
        }
        // The failed attempt is freed only now, since the user name shown in the prompt was read
        // from it. The second attempt uses the same parameters plus the password, whose text lives
        // just to the end of this block.
        PQfinish(conn_);
        params.keywords[10] = "password";
        params.values[10] = password.c_str();
        // Remembered so that startLike() refuses a second connection, for which the password would
        // be missing.
        passwordAsked_ = true;
        conn_ = PQconnectdbParams(params.keywords, params.values, 1);
    }
    // What the server will hold once deferred_ has run; beginWork() compares against it to tell
    // whether a SET is due.
    sessionLockWait_ = kStartLockWait;
    if (!opened(status))
        return false;
    deferred_ = sessionSettings(kStartLockWait);
    return true;
}

// Begins a second connection with the session's conninfo, options and lock wait, without waiting
// for the server. After true the connection is not usable until finishConnecting() has driven it
// to its end.
bool PgConnection::startLike(const PgConnection &session, HostStatus &status)
{
    close();
    // A password asked for the session is not kept, so it cannot be had again.
    if (session.passwordAsked_ || session.conninfo_.empty()) {
        status.fail(kPgConnectionError, "08001",
                    "the session's password is not kept for a second connection");
        return false;
    }
    PgConnectParams params;
    if (!params.read(session.conninfo_, status))
        return false;
    params.startWith(session.givenOptions(), session.lockWaitMilliseconds_);
    conninfo_ = session.conninfo_;
    conn_ = PQconnectStartParams(params.keywords, params.values, 1);
    // Both are equal because the wait goes with the start-up options, so the first beginWork()
    // outside a transaction has no SET to send.
    lockWaitMilliseconds_ = sessionLockWait_ = session.lockWaitMilliseconds_;
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD)
        return opened(status);
    // libpq goes on once the socket can be written: its connect is under way.
    connecting_ = PGRES_POLLING_WRITING;
    return true;
}

// Returns the number of ready sockets, 0 once the deadline has passed, or -1 on an error. A signal
// interrupts poll with EINTR; the wait then resumes with only the time still left, so repeated
// signals cannot stretch it.
int PgConnection::pollUntil(std::vector<pollfd> &waits, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = left.count() > 0 ? poll(waits.data(), waits.size(), int(left.count())) : 0;
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

// Drives all the connections that startLike() began together, so their handshakes overlap and
// share one deadline. When it passes, every connection in the list is closed, those already
// established too.
bool PgConnection::finishConnecting(const std::vector<PgConnection *> &connections, int milliseconds,
                                    HostStatus &status)
{
    // PQconnectStartParams has no timeout of its own: the bound is the caller's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Built anew each round, as libpq may change the socket between steps, for instance when
        // it tries the next address. An entry of waits and the one of waiting at the same index
        // belong together; a connection that is done or has failed drops out of both.
        std::vector<pollfd> waits;
        std::vector<PgConnection *> waiting;
        for (PgConnection *connection : connections) {
            const PostgresPollingStatusType step = connection->connecting_;
            if (connection->conn_ && (step == PGRES_POLLING_READING || step == PGRES_POLLING_WRITING)) {
                waits.push_back({PQsocket(connection->conn_),
                                 short(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0});
                waiting.push_back(connection);
            }
        }
        if (waits.empty())
            break;
        if (pollUntil(waits, deadline) <= 0) {
            status.fail(kPgConnectionError, "08001", "the server did not answer another connection in time");
            for (PgConnection *connection : connections)
                connection->close();
            return false;
        }
        for (size_t i = 0; i < waits.size(); ++i) {
            // Any event counts, an error or a hangup too: PQconnectPoll then finds the failure,
            // and opened() reports it below.
            if (waits[i].revents != 0)
                waiting[i]->connecting_ = PQconnectPoll(waiting[i]->conn_);
        }
    }
    for (PgConnection *connection : connections) {
        connection->connecting_ = PGRES_POLLING_OK;
        if (!connection->opened(status))
            return false;
    }
    return true;
}

// The common last step of connect() and finishConnecting(). A failed attempt still leaves a
// connection object that holds the reason, so its message is read before close() frees it.
bool PgConnection::opened(HostStatus &status)
{
    if (!conn_) {
        status.fail(kPgConnectionError, "08001", "out of memory");
        return false;
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        status.fail(kPgConnectionError, "08001", connectFailure(PQerrorMessage(conn_)));
        close();
        return false;
    }
    // Notices are no errors, and a desktop program has no console for them;
    // but one that a name was cut fails the command it came with.
    PQsetNoticeReceiver(
        conn_,
        [](void *connection, const PGresult *notice) {
            // Runs inside the libpq call that reads the notice; the checked() that follows finds
            // the name in cutName_. The receiver is given this object's address, so the object
            // must not move while connected.
            if (field(notice, PG_DIAG_SQLSTATE) == kNameTooLong)
                static_cast<PgConnection *>(connection)->cutName_ = field(notice, PG_DIAG_MESSAGE_PRIMARY);
        },
        this);
    return true;
}

PgConnection::~PgConnection()
{
    close();
}

void PgConnection::setLockWaitSeconds(int seconds)
{
    // PostgreSQL waits for ever on 0, so no wait at all becomes the shortest one.
    constexpr int maxSeconds = INT32_MAX / 1000;
    // The cap keeps the product within 32 bits: 2147483 seconds make 2147483000 milliseconds, and
    // one second more would overflow.
    lockWaitMilliseconds_ = seconds <= 0 ? 1 : seconds > maxSeconds ? maxSeconds * 1000 : seconds * 1000;
    // Makes the next beginWork() send the new wait even inside a transaction that is already open.
    localLockWaitSet_ = false;
}

// Called before a piece of work to bring the server's session up to date. In one-transaction mode
// the first call after connect() sends the settings with their COMMIT, then BEGIN and SET LOCAL,
// in one message; a later call with nothing due sends nothing.
bool PgConnection::beginWork(HostStatus &status)
{
    if (!ready(status))
        return false;
    // What is due goes in one message: statements freed since, the
    // transaction and its lock wait, or a session lock wait that changed.
    std::string sql = std::exchange(deferred_, std::string());
    const std::string wait = std::to_string(lockWaitMilliseconds_);
    if (oneTransaction_ && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
        // The status is idle until the message is sent, so the test below looks at oneTransaction_
        // as well. A new transaction starts without the LOCAL setting of the one before, hence the
        // reset.
        sql += "BEGIN; ";
        localLockWaitSet_ = false;
    }
    const bool inTransaction = oneTransaction_ || PQtransactionStatus(conn_) != PQTRANS_IDLE;
    if (inTransaction && !localLockWaitSet_) {
        // LOCAL: a rollback would undo a session setting made in the transaction.
        sql += "SET LOCAL lock_timeout = " + wait;
        localLockWaitSet_ = true;
    } else if (!inTransaction && lockWaitMilliseconds_ != sessionLockWait_) {
        sql += "SET lock_timeout = " + wait;
        sessionLockWait_ = lockWaitMilliseconds_;
    }
    if (sql.empty())
        return true;
    // Goes through sendQuery(), since exec() uses the extended protocol, which takes a single
    // statement a call.
    return sendQuery(sql, status) && result(status) != nullptr;
}

// Succeeds only if everything sent or held before it did. A failure kept by settle() or met while
// sending the held rows rolls the transaction back and is reported in place of the commit.
bool PgConnection::commit(HostStatus &status)
{
    if (!connected(status))
        return false;
    std::optional<HostStatus> failed = std::exchange(unreported_, std::nullopt);
    // The rows held are finished even when an older failure is known, which empties pending_
    // before the rollback; the older failure is the one reported.
    if (HostStatus pendingStatus; !finishPending(pendingStatus) && !failed)
        failed = std::move(pendingStatus);
    if (failed) {
        rollBack();
        status = std::move(*failed);
        return false;
    }
    switch (PQtransactionStatus(conn_)) {
    case PQTRANS_IDLE:
        // No transaction is open, so there is nothing to commit, and that counts as success.
        return true;
    case PQTRANS_INERROR:
        // COMMIT would answer with a silent rollback.
        if (exec("ROLLBACK", {}, status))
            status.fail(kPgServerError, "25P02", "the transaction failed earlier and has been rolled back");
        return false;
    default:
        return exec("COMMIT", {}, status) != nullptr;
    }
}

// Ends the session in order: the pending rows are given up rather than sent, open work is rolled
// back, then the connection is freed. Statements still in deferred_ are dropped, as what they
// would free on the server ends with the session.
void PgConnection::close()
{
    if (!conn_)
        return;
    // Taken out of pending_ first, so that anything abandon() calls on this connection finds
    // nothing pending.
    if (PgPending *pending = std::exchange(pending_, nullptr))
        pending->abandon();
    unreported_.reset();
    // An explicit rollback ends the work before the next connection looks
    // at the data; the server would roll back later on its own.
    rollBack();
    PQfinish(conn_);
    conn_ = nullptr;
    deferred_.clear();
}

// Unlike close(), sends no ROLLBACK and does not call abandon(), so it waits for no answer; the
// server rolls back when it sees the connection end.
void PgConnection::closeAtOnce()
{
    if (conn_)
        PQfinish(std::exchange(conn_, nullptr));
    pending_ = nullptr;
    deferred_.clear();
}

// Calls libpq directly, since exec() would first send the pending rows. The outcome is not
// reported.
void PgConnection::rollBack()
{
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
        PgResult(PQexec(conn_, "ROLLBACK"));
}

// False in a transaction that has failed and while a command is still running, not only when none
// is open.
bool PgConnection::inTransaction() const
{
    return conn_ && PQtransactionStatus(conn_) == PQTRANS_INTRANS;
}

// Queues the statement for the next beginWork(), so freeing something costs no round trip of its
// own. Without a connection there is nothing left to free.
void PgConnection::release(const std::string &sql)
{
    if (conn_)
        deferred_ += sql + "; ";
}

void PgConnection::recover(const std::string &sql)
{
    if (conn_ && PQstatus(conn_) == CONNECTION_OK)
        PgResult(PQexec(conn_, sql.c_str()));
}

// Drops the registration without finishing, and only if it is still this one: another may have
// taken its place since.
void PgConnection::clearPending(PgPending *pending)
{
    if (pending_ == pending)
        pending_ = nullptr;
}

// Finishes the rows of this one if they are still pending; settle() keeps a failure for commit(),
// as the caller here is given none.
void PgConnection::forget(PgPending *pending)
{
    if (pending_ == pending)
        settle();
}

void PgConnection::settle()
{
    // Of several failures the first is kept, since the later ones may only follow from it in the
    // same transaction.
    HostStatus status;
    // Outside a transaction nothing is left that the failure could spoil.
    if (!finishPending(status) && conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE && !unreported_)
        unreported_ = std::move(status);
}

bool PgConnection::finishPending(HostStatus &status)
{
    // Cleared before finish() runs: finish() may itself use exec(), whose ready() would otherwise
    // come back here without end.
    PgPending *pending = std::exchange(pending_, nullptr);
    return !pending || pending->finish(status);
}

// The gate before a new command: rows still held go to the server first, so statements reach it in
// the order the callers gave them.
bool PgConnection::ready(HostStatus &status)
{
    return connected(status) && finishPending(status);
}

PgResult PgConnection::exec(const std::string &sql, const PgParams &params, HostStatus &status)
{
    if (!ready(status))
        return nullptr;
    // No parameter types are given, so the server infers them. Values and results travel as text,
    // and a null pointer among the parameters is an SQL NULL.
    return checked(
        PQexecParams(conn_, sql.c_str(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0),
        status);
}

PgResult PgConnection::prepare(const std::string &name, const std::string &sql, HostStatus &status)
{
    if (!ready(status))
        return nullptr;
    return checked(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr), status);
}

PgResult PgConnection::describePrepared(const std::string &name, HostStatus &status)
{
    if (!ready(status))
        return nullptr;
    return checked(PQdescribePrepared(conn_, name.c_str()), status);
}

PgResult PgConnection::execPrepared(const std::string &name, const PgParams &params, HostStatus &status)
{
    if (!ready(status))
        return nullptr;
    return checked(
        PQexecPrepared(conn_, name.c_str(), int(params.size()), params.data(), nullptr, nullptr, 0), status);
}

// Sends the commands together and reads their answers in one round trip. The list returned has one
// entry a command; from the first that fails on they are null. If the second of three fails, entry
// 0 holds its result, entries 1 and 2 are null, and status tells of the second.
std::vector<PgResult> PgConnection::pipeline(const std::vector<PgCommand> &commands, HostStatus &status)
{
    std::vector<PgResult> results(commands.size());
    if (!ready(status))
        return results;
    bool sent = PQenterPipelineMode(conn_) == 1;
    for (const PgCommand &command : commands) {
        switch (command.kind) {
        case PgCommand::Kind::Prepare:
            sent = sent && PQsendPrepare(conn_, command.name.c_str(), command.sql.c_str(), 0, nullptr) == 1;
            break;
        case PgCommand::Kind::Describe:
            sent = sent && PQsendDescribePrepared(conn_, command.name.c_str()) == 1;
            break;
        case PgCommand::Kind::Exec:
            sent = sent
                   && PQsendQueryParams(conn_, command.sql.c_str(), int(command.params.size()), nullptr,
                                        command.params.data(), nullptr, nullptr, 0)
                          == 1;
            break;
        }
    }
    // One sync for all of them: after an error the server skips the commands up to it.
    sent = sent && PQpipelineSync(conn_) == 1;
    if (!sent) {
        checked(nullptr, status);
        PQexitPipelineMode(conn_);
        return results;
    }
    bool failed = false;
    for (PgResult &result : results) {
        PgResult raw(PQgetResult(conn_));
        // Each command's results end with a null one.
        while (PgResult more{PQgetResult(conn_)})
            ;
        // The test of failed is needed besides the server's mark: a command that checked() refuses
        // for a cut name did run, so later ones come with real results, which are dropped here.
        if (failed || PQresultStatus(raw.get()) == PGRES_PIPELINE_ABORTED)
            continue;
        result = checked(raw.release(), status);
        failed = result == nullptr;
        // With the connection gone no further answers can be read, so no result of the batch is
        // handed out, not even the ones already received.
        if (failed && PQstatus(conn_) != CONNECTION_OK)
            return std::vector<PgResult>(commands.size());
    }
    const HostStatus outcome = status;
    // The end of the pipeline, then out of its mode.
    while (PgResult rest{PQgetResult(conn_)}) {
        if (PQresultStatus(rest.get()) == PGRES_PIPELINE_SYNC)
            break;
    }
    PQexitPipelineMode(conn_);
    status = outcome;
    return results;
}

// Opens a batch of unknown length: sendPrepared() for each item, then endPipeline() with their
// count. Pending rows are finished here, before the mode changes, because libpq's synchronous
// calls are refused inside it.
bool PgConnection::beginPipeline(HostStatus &status)
{
    if (!ready(status))
        return false;
    if (PQenterPipelineMode(conn_) == 1)
        return true;
    checked(nullptr, status);
    return false;
}

bool PgConnection::sendPrepared(const std::string &name, const PgParams &params, HostStatus &status)
{
    // Uses connected() and not ready(), which might start a synchronous command in the middle of
    // the pipeline. True means only that the item was queued; its outcome comes with
    // endPipeline().
    if (!connected(status))
        return false;
    if (PQsendQueryPrepared(conn_, name.c_str(), int(params.size()), params.data(), nullptr, nullptr, 0) == 1)
        return true;
    checked(nullptr, status);
    return false;
}

// count must be the number of items queued. If the third of five is refused, failedAt is 2, rows
// sums the first two, and the last two come back as aborted. A false with failedAt still -1
// concerns the connection and no single item.
bool PgConnection::endPipeline(int64_t count, int64_t &failedAt, int64_t &rows, HostStatus &status)
{
    failedAt = -1;
    rows = 0;
    if (!connected(status))
        return false;
    if (PQpipelineSync(conn_) != 1) {
        checked(nullptr, status);
        return false;
    }
    HostStatus failure;
    for (int64_t i = 0; i < count; ++i) {
        PgResult raw(PQgetResult(conn_));
        while (PgResult more{PQgetResult(conn_)})
            ;
        if (failedAt >= 0 || PQresultStatus(raw.get()) == PGRES_PIPELINE_ABORTED)
            continue;
        // A status of its own for each item, because checked() writes one on success too.
        HostStatus one;
        const PgResult done = checked(raw.release(), one);
        if (done) {
            rows += rowsAffected(done);
            continue;
        }
        failedAt = i;
        failure = std::move(one);
        if (PQstatus(conn_) != CONNECTION_OK)
            break;
    }
    // Reads up to the sync mark, without which libpq would not leave pipeline mode. The test for
    // null ends the loop if the mark does not come.
    while (PQstatus(conn_) == CONNECTION_OK) {
        PgResult rest(PQgetResult(conn_));
        if (!rest || PQresultStatus(rest.get()) == PGRES_PIPELINE_SYNC)
            break;
    }
    PQexitPipelineMode(conn_);
    if (failedAt < 0)
        return connected(status);
    status = std::move(failure);
    return false;
}

// The simple protocol, which takes several statements in one text. All its results must be read,
// by result() or nextResult(), before the next command.
bool PgConnection::sendQuery(const std::string &sql, HostStatus &status)
{
    if (!ready(status))
        return false;
    if (PQsendQuery(conn_, sql.c_str()) == 1)
        return true;
    checked(nullptr, status);
    return false;
}

bool PgConnection::sendStreamed(const std::string &sql, HostStatus &status)
{
    if (!sendQuery(sql, status))
        return false;
    // libpq accepts this only directly after the send, before any result is fetched.
    if (PQsetSingleRowMode(conn_) == 1)
        return true;
    status.fail(kPgServerError, "HY000", "the server's rows cannot be read one at a time");
    return false;
}

// True with a result is one more of them, true with a null one is the end of the command, false is
// a failure described in status.
bool PgConnection::nextResult(PgResult &result, HostStatus &status)
{
    result.reset();
    if (!connected(status))
        return false;
    PGresult *raw = PQgetResult(conn_);
    if (!raw)
        return true;
    result = checked(raw, status);
    return result != nullptr;
}

// Waits for the next row. The end of the rows is no failure: it gives true with row.bytes empty.
bool PgConnection::copyRow(PgCopyRow &row, HostStatus &status)
{
    return takeCopyRow(row, true, status) != CopyTake::Failed;
}

// Takes in what has arrived without waiting for more; copyRowNow() needs it between tries, or it
// would go on answering NotYet.
bool PgConnection::readInput(HostStatus &status)
{
    if (!connected(status))
        return false;
    if (PQconsumeInput(conn_) == 1)
        return true;
    checked(nullptr, status);
    return false;
}

PgConnection::CopyTake PgConnection::copyRowNow(PgCopyRow &row, HostStatus &status)
{
    return takeCopyRow(row, false, status);
}

PgConnection::CopyTake PgConnection::takeCopyRow(PgCopyRow &row, bool wait, HostStatus &status)
{
    row = {};
    if (!connected(status))
        return CopyTake::Failed;
    char *line = nullptr;
    // A positive length is a row, whose buffer passes to row; 0 comes only when not waiting; -1 is
    // the end of the data, after which the command's own result is still to be read; anything else
    // is an error.
    const int length = PQgetCopyData(conn_, &line, wait ? 0 : 1);
    if (length > 0) {
        row.bytes.reset(line);
        row.size = size_t(length);
        return CopyTake::Row;
    }
    if (length == 0)
        return CopyTake::NotYet;
    if (length == -1)
        return CopyTake::End;
    checked(nullptr, status);
    return CopyTake::Failed;
}

void PgConnection::discardResults()
{
    while (conn_ && PQstatus(conn_) == CONNECTION_OK) {
        PgResult more(PQgetResult(conn_));
        if (!more)
            return;
        // libpq repeats this same result for as long as rows are unread, so without taking them
        // the loop would not end.
        if (PQresultStatus(more.get()) == PGRES_COPY_OUT)
            discardCopyRows();
    }
}

void PgConnection::discardCopyRows()
{
    // A COPY TO STDOUT left unread ends with its rows.
    for (char *line = nullptr; PQgetCopyData(conn_, &line, 0) > 0; line = nullptr)
        PQfreemem(line);
}

// Only a request, sent over a connection of its own: the command may still finish normally, and
// either way its results have to be read before the next one.
void PgConnection::cancel()
{
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK)
        return;
    PGcancel *request = PQgetCancel(conn_);
    if (!request)
        return;
    char why[256];
    PQcancel(request, why, sizeof why);
    PQfreeCancel(request);
}

PgResult PgConnection::result(HostStatus &status, std::string *context)
{
    if (!connected(status))
        return nullptr;
    // Of "SET ...; SELECT ..." the rows are returned and not the result of SET; of two SELECTs the
    // first one's rows. A COPY stops the loop, since its data must be moved before libpq gives
    // another result.
    PgResult first(PQgetResult(conn_));
    // The command is over only when libpq has no more results; a failure
    // among them is what the caller must hear, else the rows of one.
    const auto failed = [](const PgResult &result) {
        const ExecStatusType code = PQresultStatus(result.get());
        return code == PGRES_BAD_RESPONSE || code == PGRES_FATAL_ERROR;
    };
    while (first && PQresultStatus(first.get()) != PGRES_COPY_IN
           && PQresultStatus(first.get()) != PGRES_COPY_OUT) {
        PgResult more(PQgetResult(conn_));
        if (!more)
            break;
        if (!failed(first)
            && (failed(more)
                || (PQresultStatus(more.get()) == PGRES_TUPLES_OK
                    && PQresultStatus(first.get()) != PGRES_TUPLES_OK)))
            first = std::move(more);
    }
    return checked(first.release(), status, context);
}

// Pieces need not end where rows do. A row the server refuses does not show here but in endCopy().
// The length is passed as an int, which bounds the size of one piece.
bool PgConnection::putCopyData(std::string_view data, HostStatus &status)
{
    if (!connected(status))
        return false;
    if (PQputCopyData(conn_, data.data(), int(data.size())) == 1)
        return true;
    checked(nullptr, status);
    return false;
}

// context receives the server's account of where it failed, such as the table and line of the
// COPY; after a success it is left as it was.
PgResult PgConnection::endCopy(HostStatus &status, std::string &context)
{
    if (!connected(status))
        return nullptr;
    // Should the end not reach the server, its result still says why.
    PQputCopyEnd(conn_, nullptr);
    return result(status, &context);
}

// Looks at the socket without reading or waiting. A lost connection and a failed poll count as
// true as well, so that the caller goes to fetch the outcome.
bool PgConnection::serverSpoke() const
{
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK)
        return true;
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    return poll(&socket, 1, 0) != 0;
}

// An empty return means failure and nothing else, since even an empty name is quoted to two quote
// marks; a"b becomes "a""b".
std::string PgConnection::quoteIdentifier(const std::string &name, HostStatus &status)
{
    if (!connected(status))
        return {};
    char *quoted = PQescapeIdentifier(conn_, name.c_str(), name.size());
    if (!quoted) {
        status.fail(kPgServerError, "42602", oneLine(PQerrorMessage(conn_)));
        return {};
    }
    std::string result = quoted;
    PQfreemem(quoted);
    return result;
}

std::string PgConnection::newName(const char *prefix)
{
    // The counter belongs to the connection and grows with each call whatever the prefix: "s" and
    // then "c" could give s1 and c2.
    return prefix + std::to_string(++names_);
}

// Asks libpq what it last knew and sends nothing; a server that has gone since shows only in the
// next command.
bool PgConnection::connected(HostStatus &status)
{
    if (conn_ && PQstatus(conn_) == CONNECTION_OK)
        return true;
    status.fail(kPgConnectionError, "08003", "there is no connection to the server");
    return false;
}

// Turns each libpq result into a status and takes ownership of raw; null stands for a call that
// failed within libpq. An aborted pipeline command is not among the codes refused here, so
// pipeline() and endPipeline() test for it first.
PgResult PgConnection::checked(PGresult *raw, HostStatus &status, std::string *context)
{
    PgResult result(raw);
    const ExecStatusType code = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    // The server cuts a name longer than it keeps to another, which may
    // name another table: the command is not taken.
    if (!cutName_.empty() && code != PGRES_BAD_RESPONSE && code != PGRES_FATAL_ERROR) {
        status.fail(kPgServerError, kNameTooLong,
                    "name longer than the server keeps: " + std::exchange(cutName_, std::string()));
        return nullptr;
    }
    // An error of the command itself takes precedence over the cut name, which is forgotten so
    // that it cannot fail the next command.
    cutName_.clear();
    if (code != PGRES_BAD_RESPONSE && code != PGRES_NONFATAL_ERROR && code != PGRES_FATAL_ERROR) {
        status.sqlCode = 0;
        status.sqlState = "00000";
        status.message.clear();
        return result;
    }
    std::string state = field(result.get(), PG_DIAG_SQLSTATE);
    if (context)
        *context = field(result.get(), PG_DIAG_CONTEXT);
    // After a FATAL error the server closes the connection.
    const std::string severity = field(result.get(), PG_DIAG_SEVERITY_NONLOCALIZED);
    if (PQstatus(conn_) != CONNECTION_OK || severity == "FATAL" || severity == "PANIC") {
        // The code tells the caller whether the connection is gone or only the command failed.
        // Errors that libpq makes itself carry no SQLSTATE, hence the substitutes here and below.
        status.fail(kPgConnectionError, state.empty() ? "08006" : state,
                    "the connection to the server was lost: " + oneLine(PQerrorMessage(conn_)));
        return nullptr;
    }
    std::string message = field(result.get(), PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty())
        message = oneLine(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_));
    // The detail often names the value at fault, as in: duplicate key value violates unique
    // constraint "t_pkey" (Key (id)=(7) already exists.)
    const std::string detail = field(result.get(), PG_DIAG_MESSAGE_DETAIL);
    if (!detail.empty())
        message += " (" + oneLine(detail) + ")";
    status.fail(kPgServerError, state.empty() ? "HY000" : state, std::move(message));
    return nullptr;
}

}  // namespace keldor

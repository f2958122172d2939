// One libpq connection as the PostgreSQL driver uses it: statements with text
// parameters, the server's errors turned into host status, the one
// transaction that all the work of a connection forms, and the exchanges
// (a COPY taking rows, a FETCH sent ahead) that run on while the caller
// does other work.
#pragma once

#include "hostdriver.h"
#include "passwordprompt.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldor {

constexpr int32_t kPgServerError = -1;      // the server (or the driver for it) refused the call
constexpr int32_t kPgConnectionError = -2;  // no connection to the server, or it was lost

struct PgResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// A row of a COPY TO STDOUT in the memory libpq gave it, not copied.
struct PgCopyRow {
    struct Deleter {
        void operator()(char *bytes) const { PQfreemem(bytes); }
    };
    std::unique_ptr<char, Deleter> bytes;
    size_t size = 0;
    size_t from = 0;  // where the row starts within bytes

    std::string_view text() const { return {bytes.get() + from, size - from}; }
    bool empty() const { return from >= size; }
};

// Text parameters; nullptr is NULL.
using PgParams = std::vector<const char *>;

// The rows a command inserted, removed or fetched.
int32_t rowsAffected(const PgResult &result);

// One command of a pipeline: a statement prepared under a name, the
// description of a prepared statement, or a statement run.
struct PgCommand {
    enum class Kind { Prepare, Describe, Exec };
    Kind kind;
    std::string name;  // Prepare, Describe
    std::string sql;   // Prepare, Exec
    PgParams params;   // Exec
};

// An exchange with the server that is still under way. The connection
// finishes it before it sends anything else, since libpq runs one at a time.
class PgPending {
public:
    // false with status failed when the exchange failed.
    virtual bool finish(HostStatus &status) = 0;
    // Nobody waits for the outcome any more (the connection closes, its
    // reader is gone): ends the exchange as soon as it can.
    virtual void abandon()
    {
        HostStatus status;
        finish(status);
    }

protected:
    ~PgPending() = default;
};

class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Connects to the server conninfo names, after closing an earlier
    // connection. A password the server asks for that libpq's own files do
    // not give is asked through ask, once, for this attempt alone.
    bool connect(const std::string &conninfo, const PasswordAsk &ask, HostStatus &status);
    // Starts another connection to session's server, as session's user and
    // with its lock wait; it fails where the session's password was asked.
    // finishConnecting waits for all those started, each going on as its
    // socket allows, so that the server makes them at once, for at most
    // milliseconds in all; false with status failed by the first that failed.
    bool startLike(const PgConnection &session, HostStatus &status);
    // poll for waits until deadline, again after a signal: the count of
    // ready sockets, 0 once the deadline has passed, -1 on a failure.
    static int pollUntil(std::vector<pollfd> &waits, std::chrono::steady_clock::time_point deadline);
    static bool finishConnecting(const std::vector<PgConnection *> &connections, int milliseconds,
                                 HostStatus &status);
    // The options the connection started with, as libpq found them in its
    // conninfo, service or PGOPTIONS.
    std::string givenOptions() const;

    void setOneTransaction(bool on) { oneTransaction_ = on; }
    bool oneTransaction() const { return oneTransaction_; }
    void setLockWaitSeconds(int seconds);
    int lockWaitMilliseconds() const { return lockWaitMilliseconds_; }
    void setImageCodePage(const CodePage *codePage) { imageCodePage_ = codePage; }
    const CodePage *imageCodePage() const { return imageCodePage_; }
    // The image of text and varchar without a length; 0: none.
    void setTextWidth(int32_t width) { textWidth_ = width; }
    int32_t textWidth() const { return textWidth_; }

    // Before each statement: applies changed settings and, in one-transaction
    // mode, opens the transaction.
    bool beginWork(HostStatus &status);
    // Finishes the pending exchange first; whatever fails rolls the work back.
    bool commit(HostStatus &status);
    // Rolls back open work and closes the connection; every later call fails.
    void close();
    // Closes the connection without a word, whatever runs on it: for read
    // only work, which the server ends with the connection.
    void closeAtOnce();
    bool inTransaction() const;
    // The server's version as a number, 150004 for 15.4.
    int serverVersion() const { return conn_ ? PQserverVersion(conn_) : 0; }
    // Rolls back open work, also a transaction that failed.
    void rollBack();
    // Runs sql, which frees a server object, with the next statement, if
    // any: a closing connection frees it anyway. From destructors, where
    // nobody could act on its outcome.
    void release(const std::string &sql);
    // Runs sql, which ends work begun by a command that failed or was
    // cancelled, whatever state that command left.
    void recover(const std::string &sql);

    // The exchange pending until the next command; at most one at a time.
    void setPending(PgPending *pending) { pending_ = pending; }
    void clearPending(PgPending *pending);
    // From the destructor of a pending exchange: finishes it now. A failure
    // is kept for commit, which then fails with it.
    void forget(PgPending *pending);

    // Each returns the result of a successful call, else nullptr with status failed.
    PgResult exec(const std::string &sql, const PgParams &params, HostStatus &status);
    PgResult prepare(const std::string &name, const std::string &sql, HostStatus &status);
    PgResult describePrepared(const std::string &name, HostStatus &status);
    PgResult execPrepared(const std::string &name, const PgParams &params, HostStatus &status);

    // The commands sent at once, and their results in order after one wait.
    // On a failure status tells the first, and its result and those after
    // it are nullptr.
    std::vector<PgResult> pipeline(const std::vector<PgCommand> &commands, HostStatus &status);

    // A pipeline of prepared statements run one by one: begun, each sent
    // without a wait, then ended after count of them with one wait. endPipeline
    // sets failedAt to the index of the first that failed (-1: none) and
    // rows to the rows they affected.
    bool beginPipeline(HostStatus &status);
    bool sendPrepared(const std::string &name, const PgParams &params, HostStatus &status);
    bool endPipeline(int64_t count, int64_t &failedAt, int64_t &rows, HostStatus &status);

    // sql sent without waiting for its outcome, which result() collects.
    bool sendQuery(const std::string &sql, HostStatus &status);
    // As sendQuery, its rows then coming one result a row, read by nextResult.
    bool sendStreamed(const std::string &sql, HostStatus &status);
    // The next result of the command sent last; true with result null once
    // there are no more.
    bool nextResult(PgResult &result, HostStatus &status);
    // The next row of a COPY TO STDOUT under way, its line end included:
    // true with row empty at its end (the command's result then follows).
    bool copyRow(PgCopyRow &row, HostStatus &status);
    // For two COPYs read at once, none waiting: the socket to wait on, what
    // has come read in, whether the next result still has to come, and the
    // next row if it has come.
    int socket() const { return conn_ ? PQsocket(conn_) : -1; }
    bool readInput(HostStatus &status);
    bool busy() const { return conn_ && PQisBusy(conn_) == 1; }
    enum class CopyTake { Row, NotYet, End, Failed };
    CopyTake copyRowNow(PgCopyRow &row, HostStatus &status);
    // Reads and drops what is left of the command sent last.
    void discardResults();
    // Asks the server to stop the command it runs; its results still follow.
    void cancel();
    // The outcome of the command sent last; context, when given, gets the
    // server's CONTEXT of a failure.
    PgResult result(HostStatus &status, std::string *context = nullptr);

    // The rows of a COPY FROM STDIN that exec started, and its end.
    bool putCopyData(std::string_view data, HostStatus &status);
    PgResult endCopy(HostStatus &status, std::string &context);
    // Whether the server has sent something that is not read yet; during a
    // COPY it speaks only of a failure, a notice or its going away.
    bool serverSpoke() const;

    // name quoted as an identifier; empty with status failed when it cannot be.
    std::string quoteIdentifier(const std::string &name, HostStatus &status);
    // A statement or cursor name not used before on this connection.
    std::string newName(const char *prefix);

private:
    PgResult checked(PGresult *result, HostStatus &status, std::string *context = nullptr);
    void discardCopyRows();
    bool connected(HostStatus &status);
    bool opened(HostStatus &status);
    // The next row of the COPY under way; NotYet only when it may not wait.
    CopyTake takeCopyRow(PgCopyRow &row, bool wait, HostStatus &status);
    bool finishPending(HostStatus &status);
    // connected, and the pending exchange finished.
    bool ready(HostStatus &status);
    void settle();

    PGconn *conn_ = nullptr;
    std::string conninfo_;  // as the system gives it: it holds no password
    bool passwordAsked_ = false;
    PostgresPollingStatusType connecting_ = PGRES_POLLING_OK;
    bool oneTransaction_ = true;
    static constexpr int kStartLockWait = 30000;  // until the caller sets one: waits stay bounded
    int lockWaitMilliseconds_ = kStartLockWait;
    int sessionLockWait_ = kStartLockWait;  // the session's own, outside any transaction
    bool localLockWaitSet_ = false;         // lockWaitMilliseconds_ is set in the open transaction
    std::string deferred_;                  // statements that free server objects, sent with the next
    const CodePage *imageCodePage_ = nullptr;
    int32_t textWidth_ = 0;
    int names_ = 0;
    PgPending *pending_ = nullptr;
    std::optional<HostStatus> unreported_;  // a failure met where nobody could be told
    std::string cutName_;                   // the server's notice that it cut a name, until a result
};

}  // namespace keldor

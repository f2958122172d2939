// One libpq connection as the PostgreSQL driver uses it: statements with text
// parameters, the server's errors turned into host status, and the one
// transaction that all the work of a connection forms.
#pragma once

#include "hostdriver.h"

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

namespace keldor {

constexpr int32_t kPgServerError = -1;      // the server (or the driver for it) refused the call
constexpr int32_t kPgConnectionError = -2;  // no connection to the server, or it was lost

struct PgResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// Text parameters; nullptr is NULL.
using PgParams = std::vector<const char *>;

// The rows a command inserted, removed or fetched.
int32_t rowsAffected(const PgResult &result);

class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Connects to the server conninfo names, after closing an earlier connection.
    bool connect(const std::string &conninfo, HostStatus &status);

    void setOneTransaction(bool on) { oneTransaction_ = on; }
    void setLockWaitSeconds(int seconds);
    void setImageCodePage(const CodePage *codePage) { imageCodePage_ = codePage; }
    const CodePage *imageCodePage() const { return imageCodePage_; }

    // Before each statement: applies changed settings and, in one-transaction
    // mode, opens the transaction.
    bool beginWork(HostStatus &status);
    bool commit(HostStatus &status);
    // Rolls back open work and closes the connection; every later call fails.
    void close();
    bool inTransaction() const;
    // Runs sql, which frees a server object, when the connection can still
    // run it; from destructors, where nobody could act on its outcome.
    void release(const std::string &sql);

    // Each returns the result of a successful call, else nullptr with status failed.
    PgResult exec(const std::string &sql, const PgParams &params, HostStatus &status);
    PgResult prepare(const std::string &name, const std::string &sql, HostStatus &status);
    PgResult describePrepared(const std::string &name, HostStatus &status);
    PgResult execPrepared(const std::string &name, const PgParams &params, HostStatus &status);

    // name quoted as an identifier; empty with status failed when it cannot be.
    std::string quoteIdentifier(const std::string &name, HostStatus &status);
    // A statement or cursor name not used before on this connection.
    std::string newName(const char *prefix);

private:
    PgResult checked(PGresult *result, HostStatus &status);
    bool connected(HostStatus &status);

    PGconn *conn_ = nullptr;
    bool oneTransaction_ = true;
    int lockWaitMilliseconds_ = 30000;  // until the caller sets it: waits stay bounded
    bool settingsChanged_ = true;
    const CodePage *imageCodePage_ = nullptr;
    int names_ = 0;
};

}  // namespace keldor

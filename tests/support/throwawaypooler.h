// A PgBouncer of the test's own (Debian package pgbouncer) in front of a
// PostgreSQL server of scripts/pgserver, on a unix socket in a temporary
// folder: session pooling with few server connections, so that a client
// beyond them waits for one, as behind a busy pooler.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <string>

class ThrowawayPooler {
public:
    // serverConninfo as scripts/pgserver prints it; poolSize server
    // connections; a client waits for one at most waitSeconds.
    ThrowawayPooler(std::string serverConninfo, int poolSize, int waitSeconds);
    ~ThrowawayPooler();
    ThrowawayPooler(const ThrowawayPooler &) = delete;
    ThrowawayPooler &operator=(const ThrowawayPooler &) = delete;

    // Why no pooler could be started; empty once it runs.
    std::string start();
    // The conninfo of the server's database through the pooler.
    const std::string &conninfo() const { return conninfo_; }

private:
    std::string serverConninfo_;
    int poolSize_;
    int waitSeconds_;
    QTemporaryDir dir_;  // short: the socket lives in it
    QProcess process_;
    std::string conninfo_;
};

// A PostgreSQL server of the test's own (scripts/pgserver), for the tests
// that stop it and so cannot share the test run's server.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>

class ThrowawayServer {
public:
    ThrowawayServer() = default;
    ~ThrowawayServer();
    ThrowawayServer(const ThrowawayServer &) = delete;
    ThrowawayServer &operator=(const ThrowawayServer &) = delete;

    // Why no server could be started; empty once it runs.
    std::string start();
    const std::string &conninfo() const { return conninfo_; }

    // Stops the server, keeping its data, and starts it again on it.
    bool halt();
    bool resume();
    void stop();

private:
    bool run(const QString &action);

    QTemporaryDir dir_{QStringLiteral("/tmp/tarnwell-pg-XXXXXX")};  // short: the socket lives in it
    QString script_;
    std::string conninfo_;
};

// A PostgreSQL server (scripts/pgserver) or a MariaDB server
// (scripts/mariadbserver) of the test's own, for the tests that stop it and
// so cannot share the test run's server.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>

// The value of key in a conninfo that scripts/pgserver prints
// ("host=DIR port=N dbname=NAME user=ROLE"); empty where it has none.
std::string pgConninfoValue(const std::string &conninfo, const std::string &key);

class ThrowawayServer {
public:
    enum class Engine { PostgreSQL, MariaDB };
    explicit ThrowawayServer(Engine engine = Engine::PostgreSQL);
    // PostgreSQL that also listens on 127.0.0.1 tcpPort, with password logins there.
    explicit ThrowawayServer(int tcpPort);
    ~ThrowawayServer();
    ThrowawayServer(const ThrowawayServer &) = delete;
    ThrowawayServer &operator=(const ThrowawayServer &) = delete;

    // Why no server could be started; empty once it runs.
    std::string start();
    // PostgreSQL's conninfo, MariaDB's ODBC connection.
    const std::string &conninfo() const { return conninfo_; }

    // Stops the server, keeping its data (MariaDB's is killed, as a crash
    // would), and starts it again on it.
    bool halt();
    bool resume();
    void stop();

private:
    bool run(const QString &action);

    Engine engine_;
    int tcpPort_ = 0;
    QTemporaryDir dir_;  // short: the socket lives in it
    QString script_;
    std::string conninfo_;
};

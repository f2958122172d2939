// The throwaway PgBouncer.
#include "throwawaypooler.h"

#include "throwawayserver.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace {

// The socket's name only: the pooler listens on no TCP port.
constexpr int kPort = 6432;

}  // namespace

// QTemporaryDir fills in the XXXXXX. The folder sits directly under /tmp because a unix socket's
// path may hold only about a hundred bytes.
ThrowawayPooler::ThrowawayPooler(std::string serverConninfo, int poolSize, int waitSeconds)
    : serverConninfo_(std::move(serverConninfo)), poolSize_(poolSize), waitSeconds_(waitSeconds),
      dir_(QStringLiteral("/tmp/tarnwell-pool-XXXXXX"))
{}

// Stops the process in the body, before the members go, so that the folder with its socket and
// configuration is removed only after the pooler has ended. The last wait reaps a killed process
// and returns at once if it had already ended.
ThrowawayPooler::~ThrowawayPooler()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }
}

std::string ThrowawayPooler::start()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("pgbouncer"));
    // /usr/sbin is often not in an ordinary user's PATH.
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("pgbouncer"), {QStringLiteral("/usr/sbin")});
    if (program.isEmpty())
        return "no pgbouncer (package pgbouncer)";
    if (!dir_.isValid())
        return "no temporary folder";
    const std::string dir = dir_.path().toStdString();
    const std::string user = pgConninfoValue(serverConninfo_, "user");
    const std::string database = pgConninfoValue(serverConninfo_, "dbname");
    // The server's DateStyle and the rest of options are the program's
    // own; the pooler, which keeps server connections for many clients,
    // takes no options of a client.
    std::ostringstream ini;
    // The database keeps its name, so clients ask the pooler for the same dbname as the server. In
    // session mode a client holds its server connection until it disconnects: with poolSize_ 1, a
    // second client waits while the first stays connected, and fails after waitSeconds_.
    ini << "[databases]\n"
        << database << " = host=" << pgConninfoValue(serverConninfo_, "host")
        << " port=" << pgConninfoValue(serverConninfo_, "port") << " dbname=" << database << "\n"
        << "[pgbouncer]\nlisten_addr =\nlisten_port = " << kPort << "\nunix_socket_dir = " << dir
        << "\nauth_type = trust\nauth_file = " << dir << "/users.txt\npool_mode = session\n"
        << "default_pool_size = " << poolSize_ << "\nquery_wait_timeout = " << waitSeconds_
        << "\nignore_startup_parameters = options\n";
    QFile config(dir_.filePath(QStringLiteral("pgbouncer.ini")));
    QFile users(dir_.filePath(QStringLiteral("users.txt")));
    // The user list needs the server's user, with an empty password: even under trust PgBouncer
    // refuses names it does not find there.
    if (!config.open(QIODevice::WriteOnly) || config.write(ini.str().c_str()) < 0
        || !users.open(QIODevice::WriteOnly) || users.write(("\"" + user + "\" \"\"\n").c_str()) < 0)
        return "the pooler's configuration cannot be written";
    // Closing flushes QFile's buffers, so both files are complete before the pooler reads them.
    config.close();
    users.close();
    QStringList arguments;
    // PgBouncer refuses to run as root; as nobody it needs the folder.
    if (geteuid() == 0) {
        // QTemporaryDir makes its folder for the owner alone, and nobody must create the socket in
        // it.
        chmod(dir.c_str(), 0777);
        arguments << QStringLiteral("-u") << QStringLiteral("nobody");
    }
    arguments << config.fileName();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    // PostgreSQL's naming rule for sockets, so libpq finds this one from the folder as host and
    // 6432 as port.
    const std::string socket = dir + "/.s.PGSQL." + std::to_string(kPort);
    // The socket's appearance is the sign of readiness; 500 tries 20 ms apart give it about ten
    // seconds.
    for (int tries = 0; tries < 500 && process_.state() != QProcess::NotRunning; ++tries) {
        if (access(socket.c_str(), F_OK) == 0) {
            conninfo_ =
                "host=" + dir + " port=" + std::to_string(kPort) + " dbname=" + database + " user=" + user;
            return {};
        }
        QThread::msleep(20);
    }
    return "pgbouncer did not start: " + process_.readAll().toStdString();
}

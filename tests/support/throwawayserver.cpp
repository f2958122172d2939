// The throwaway PostgreSQL and MariaDB servers.
#include "throwawayserver.h"

#include <QFileInfo>
#include <QProcess>

#include <sstream>

namespace {

// Two minutes for the start script, in place of QProcess's default of 30 seconds.
constexpr int kScriptMilliseconds = 120000;

// The environment variable wins over the path compiled in. One that is set but empty still wins,
// and start() then reports it as not set.
QString serverScript(ThrowawayServer::Engine engine)
{
    if (engine == ThrowawayServer::Engine::MariaDB) {
        if (qEnvironmentVariableIsSet("TARNWELL_MARIADBSERVER"))
            return qEnvironmentVariable("TARNWELL_MARIADBSERVER");
#ifdef TARNWELL_MARIADBSERVER
        return QStringLiteral(TARNWELL_MARIADBSERVER);
#endif
        return {};
    }
    if (qEnvironmentVariableIsSet("TARNWELL_PGSERVER"))
        return qEnvironmentVariable("TARNWELL_PGSERVER");
#ifdef TARNWELL_PGSERVER
    return QStringLiteral(TARNWELL_PGSERVER);
#else
    return {};
#endif
}

}  // namespace

// Splits at whitespace, so a value must hold no spaces or quotes. From "host=/tmp/x port=5433" the
// key "port" gives "5433"; the first match counts, and a missing key gives "".
std::string pgConninfoValue(const std::string &conninfo, const std::string &key)
{
    std::istringstream words(conninfo);
    for (std::string word; words >> word;) {
        if (word.starts_with(key + "="))
            return word.substr(key.size() + 1);
    }
    return {};
}

ThrowawayServer::ThrowawayServer(Engine engine)
    : engine_(engine), dir_(engine == Engine::MariaDB ? QStringLiteral("/tmp/tarnwell-maria-XXXXXX")
                                                      : QStringLiteral("/tmp/tarnwell-pg-XXXXXX"))
{}

// A delegating constructor can initialize no members itself, so the port is assigned in the body.
ThrowawayServer::ThrowawayServer(int tcpPort) : ThrowawayServer(Engine::PostgreSQL)
{
    tcpPort_ = tcpPort;
}

// Runs before dir_ is destroyed, so the server is stopped while its folder still exists.
ThrowawayServer::~ThrowawayServer()
{
    stop();
}

std::string ThrowawayServer::start()
{
    script_ = serverScript(engine_);
    if (script_.isEmpty())
        return engine_ == Engine::MariaDB ? "TARNWELL_MARIADBSERVER (scripts/mariadbserver) is not set"
                                          : "TARNWELL_PGSERVER (scripts/pgserver) is not set";
    if (!dir_.isValid())
        return "no temporary folder";
    QProcess start;
    if (tcpPort_ > 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGSERVER_TCP_PORT"), QString::number(tcpPort_));
        start.setProcessEnvironment(env);
    }
    start.start(script_, {QStringLiteral("start"), dir_.path()});
    start.waitForFinished(kScriptMilliseconds);
    // The script's standard output is taken whole as the conninfo, less its final newline.
    const std::string conninfo = QString::fromUtf8(start.readAllStandardOutput()).trimmed().toStdString();
    if (start.exitCode() != 0 || conninfo.empty())
        return QFileInfo(script_).fileName().toStdString()
               + " could not start a server: " + start.readAllStandardError().toStdString();
    // Set on success only: a conninfo that is not empty tells stop() that there is a server to
    // stop.
    conninfo_ = conninfo;
    return {};
}

// Leaves conninfo_ as it is, so resume() and stop() still apply to the same folder.
bool ThrowawayServer::halt()
{
    return run(engine_ == Engine::MariaDB ? QStringLiteral("kill") : QStringLiteral("halt"));
}

bool ThrowawayServer::resume()
{
    return run(QStringLiteral("resume"));
}

void ThrowawayServer::stop()
{
    if (!conninfo_.empty())
        run(QStringLiteral("stop"));
    // Makes a second stop(), such as the destructor's after an explicit one, do nothing.
    conninfo_.clear();
}

// Needs the script_ that start() sets. Blocks until the script ends; one that cannot be run or
// crashes gives a negative result, hence false.
bool ThrowawayServer::run(const QString &action)
{
    return QProcess::execute(script_, {action, dir_.path()}) == 0;
}

// The throwaway PostgreSQL server.
#include "throwawayserver.h"

#include <QProcess>

namespace {

constexpr int kScriptMilliseconds = 120000;

QString serverScript()
{
    if (qEnvironmentVariableIsSet("TARNWELL_PGSERVER"))
        return qEnvironmentVariable("TARNWELL_PGSERVER");
#ifdef TARNWELL_PGSERVER
    return QStringLiteral(TARNWELL_PGSERVER);
#else
    return {};
#endif
}

}  // namespace

ThrowawayServer::~ThrowawayServer()
{
    stop();
}

std::string ThrowawayServer::start()
{
    script_ = serverScript();
    if (script_.isEmpty())
        return "TARNWELL_PGSERVER (scripts/pgserver) is not set";
    if (!dir_.isValid())
        return "no temporary folder";
    QProcess start;
    start.start(script_, {QStringLiteral("start"), dir_.path()});
    start.waitForFinished(kScriptMilliseconds);
    const std::string conninfo = QString::fromUtf8(start.readAllStandardOutput()).trimmed().toStdString();
    if (start.exitCode() != 0 || conninfo.empty())
        return "scripts/pgserver could not start a server: " + start.readAllStandardError().toStdString();
    conninfo_ = conninfo;
    return {};
}

bool ThrowawayServer::halt()
{
    return run(QStringLiteral("halt"));
}

bool ThrowawayServer::resume()
{
    return run(QStringLiteral("resume"));
}

void ThrowawayServer::stop()
{
    if (!conninfo_.empty())
        run(QStringLiteral("stop"));
    conninfo_.clear();
}

bool ThrowawayServer::run(const QString &action)
{
    return QProcess::execute(script_, {action, dir_.path()}) == 0;
}

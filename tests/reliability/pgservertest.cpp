// The PostgreSQL host fixture.
#include "pgservertest.h"

#include "hostdrivers.h"

#include <QProcess>

namespace {

// Runs a script, given an action and the server's folder, to start, halt, resume and stop a
// PostgreSQL server for each test. SetUp takes the conninfo from the script's standard output,
// fills SHOP.ORDERS over a host driver session and then starts the rig on the same server. The
// later actions go through server(), which judges them by exit code alone.
constexpr int kScriptMilliseconds = 120000;

QString pgserverScript()
{
    // The environment variable wins over the path built in; with neither, the empty result makes
    // SetUp skip or fail.
    if (qEnvironmentVariableIsSet("TARNWELL_PGSERVER"))
        return qEnvironmentVariable("TARNWELL_PGSERVER");
#ifdef TARNWELL_PGSERVER
    return QStringLiteral(TARNWELL_PGSERVER);
#else
    return QString();
#endif
}

bool run(keldor::HostSession &session, const std::string &sql, std::string &error)
{
    keldor::HostStatus status;
    std::unique_ptr<keldor::HostStatement> statement = session.prepareStatement(sql, status);
    if (!statement || !statement->execute({}, status)) {
        error = sql + ": " + status.message;
        return false;
    }
    return true;
}

}  // namespace

void PgServerTest::SetUp()
{
    ASSERT_TRUE(tmp.isValid() && serverDir_.isValid());
    script_ = pgserverScript();
    QString missing = script_.isEmpty() ? QStringLiteral("TARNWELL_PGSERVER (scripts/pgserver) is not set") : QString();
    QString conninfo;
    if (missing.isEmpty()) {
        QProcess start;
        start.start(script_, {QStringLiteral("start"), serverDir_.path()});
        start.waitForFinished(kScriptMilliseconds);
        conninfo = QString::fromUtf8(start.readAllStandardOutput()).trimmed();
        // Exit code 0 is not enough: without a conninfo there is nothing to connect to. TearDown
        // reads started_ too.
        started_ = start.exitCode() == 0 && !conninfo.isEmpty();
        if (!started_)
            missing = QStringLiteral("scripts/pgserver could not start a server: ")
                      + QString::fromUtf8(start.readAllStandardError());
    }
    if (!missing.isEmpty()) {
        // FAIL and GTEST_SKIP both return from SetUp, so the code below runs only with a server.
        if (qgetenv("CI") == "true")
            FAIL() << missing.toStdString();
        GTEST_SKIP() << missing.toStdString();
    }

    keldor::HostSystem system;
    system.name = QStringLiteral("TEST");
    system.driver = QStringLiteral("postgresql");
    system.set("conninfo", conninfo);
    keldor::HostStatus status;
    std::unique_ptr<keldor::HostSession> session = keldor::findHostDriver(system.driver)->open(system, status);
    ASSERT_TRUE(session && session->connect(status)) << status.message;
    std::string error;
    ASSERT_TRUE(run(*session, "CREATE SCHEMA SHOP", error) &&
                run(*session, "CREATE TABLE SHOP.ORDERS (ID CHAR(6), AMOUNT DECIMAL(7,2), DAY DATE)", error) &&
                run(*session,
                    "INSERT INTO SHOP.ORDERS SELECT 'O' || lpad(i::text, 5, '0'), i * 1.25,"
                    " date '2026-01-01' + i % 365 FROM generate_series(1, " + std::to_string(kRows) + ") i",
                    error))
        << error;
    // The rig connects on its own, and PostgreSQL shows it no rows that another session has left
    // uncommitted.
    ASSERT_TRUE(session->commit(status)) << status.message;
    session.reset();

    startTransfers("driver = postgresql\nconninfo = " + conninfo.toUtf8() + "\n");
    ASSERT_EQ(before.size(), kRows * (kLineLength + 2));
}

void PgServerTest::TearDown()
{
    rig.reset();
    // TearDown also runs after a skipped or failed SetUp, when there may be no server to stop.
    if (started_)
        server(QStringLiteral("stop"));
}

void PgServerTest::halt()
{
    EXPECT_TRUE(server(QStringLiteral("halt")));
}

void PgServerTest::resume()
{
    EXPECT_TRUE(server(QStringLiteral("resume")));
}

bool PgServerTest::server(const QString &action)
{
    // A script that cannot be started or crashes gives a negative result, so it counts as failure
    // too.
    return QProcess::execute(script_, {action, serverDir_.path()}) == 0;
}

// What the ODBC driver sets on a session whatever the server's defaults:
// on a MariaDB server of the suite's own set up as long-lived servers often
// are (global sql_mode '', time_zone Europe/Berlin), writes stay strict and
// TIMESTAMP values are instants in UTC; on PostgreSQL through psqlODBC, in a
// database whose TimeZone is Europe/Berlin, timestamptz values likewise.
// Without a server the tests skip, under CI=true they fail.
#include "odbc/odbchost.h"
#include "testhosts.h"
#include "throwawayserver.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace keldor;

namespace {

// Berlin's clock goes back from 03:00 to 02:00 at 01:00 UTC: both instants read 02:30 there.
const std::vector<std::string> kAroundTheChange{"2024-10-27 00:30:00", "2024-10-27 01:30:00"};

// Gives null both when no session opens and when connect fails, so callers test one pointer and
// find the reason in status.
std::unique_ptr<HostSession> connected(const std::string &connection, HostStatus &status)
{
    HostSystem system;
    system.name = "SESSION";
    system.driver = "odbc";
    system.set("connection", QString::fromStdString(connection));
    std::unique_ptr<HostSession> session = openOdbcSession(system, PasswordAsk{}, status);
    if (!session || !session->connect(status))
        return nullptr;
    return session;
}

// The images of every row the query gives, blanks after them cut.
std::vector<std::string> images(HostSession &session, const std::string &sql, HostStatus &status)
{
    // A query that cannot be prepared or opened gives no rows, just as an empty table does, and a
    // failure halfway leaves the rows before it. Callers tell these apart by status.failed().
    std::vector<std::string> rows;
    std::unique_ptr<HostQuery> query = session.prepareQuery(sql, status);
    std::unique_ptr<HostCursor> cursor = query ? query->open(status) : nullptr;
    std::string image;
    while (cursor && cursor->next(image, status) == HostCursor::Step::Row) {
        // For an image of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the row becomes an empty string.
        rows.push_back(image.substr(0, image.find_last_not_of(' ') + 1));
        image.clear();
    }
    return rows;
}

// Each value inserted as one row through a session of connection, then committed.
bool uploaded(const std::string &connection, const std::string &table, const std::vector<std::string> &values,
              HostStatus &status)
{
    std::unique_ptr<HostSession> session = connected(connection, status);
    // The single marker needs a table of exactly one column. Declared after the session, the
    // statement is destroyed before it.
    std::unique_ptr<HostStatement> insert =
        session ? session->prepareStatement("INSERT INTO " + table + " VALUES(?)", status) : nullptr;
    if (!insert)
        return false;
    // A value that does not fit may fail in execute or only at the commit. Either gives false, and
    // after a failed execute nothing is committed.
    for (const std::string &value : values) {
        if (!insert->execute({{false, value}}, status))
            return false;
    }
    return session->commit(status);
}

// One server serves all tests of the suite, since the lax settings are global to it. Whatever goes
// wrong while it is set up is kept in unavailable_, which SetUp hands to requireServer before each
// test.
class OdbcLaxMariadbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new ThrowawayServer(ThrowawayServer::Engine::MariaDB);
        unavailable_ = server_->start();
        if (!unavailable_.empty())
            return;
        QProcess zone;
        // The server knows a zone by name only once its tables are loaded, so SET GLOBAL time_zone
        // below depends on this SQL.
        zone.start(QStringLiteral("mariadb-tzinfo-to-sql"),
                   {QStringLiteral("/usr/share/zoneinfo/Europe/Berlin"), QStringLiteral("Europe/Berlin")});
        zone.waitForFinished();
        const std::string zoneSql = zone.readAllStandardOutput().toStdString();
        // A program that never started leaves no output, so empty text counts as a failure beside
        // the exit code.
        if (zone.exitCode() != 0 || zoneSql.empty()) {
            unavailable_ = "mariadb-tzinfo-to-sql failed: " + zone.readAllStandardError().toStdString();
            return;
        }
        std::string why;
        // The zone's statements name their tables without a database, hence the job in mysql. The
        // globals are set only if that load succeeded, and they apply to connections opened
        // afterwards.
        if (!mariadbJob(server_->conninfo(), "mysql")->execute(zoneSql, why)
            || !mariadbJob(server_->conninfo(), {})
                    ->execute("SET GLOBAL sql_mode = ''; SET GLOBAL time_zone = 'Europe/Berlin'", why))
            unavailable_ = "the server's globals not set: " + why;
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { requireServer(unavailable_); }

    static const std::string &connection() { return server_->conninfo(); }
    // The bare table names of a job resolve in tarnwell, while the sessions write tarnwell.t in
    // full. A failed ASSERT here leaves only this helper, not the test that called it.
    void job(const std::string &sql)
    {
        std::string why;
        ASSERT_TRUE(mariadbJob(connection(), "tarnwell")->execute(sql, why)) << why;
    }
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure
    // the caller compares whatever value holds.
    std::string scalar(const std::string &sql)
    {
        std::string value, why;
        EXPECT_TRUE(mariadbJob(connection(), "tarnwell")->scalar(sql, value, why)) << why;
        return value;
    }

    static ThrowawayServer *server_;
    // Empty once the server is ready for the tests.
    static std::string unavailable_;
};

ThrowawayServer *OdbcLaxMariadbTest::server_ = nullptr;
std::string OdbcLaxMariadbTest::unavailable_;

// A value the column cannot hold is the row's failure, never another value stored.
TEST_F(OdbcLaxMariadbTest, AValueTheColumnCannotHoldIsRefused)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    struct Case {
        const char *column;
        const char *value;
    };
    // With sql_mode '' the server would store something for these: 300 as 127, abcdef as abcd, and
    // 1234.5 as 999.99, since decimal(5,2) leaves three digits before the point. The two dates
    // with zero parts it would take as they are.
    const Case cases[] = {
        {"tinyint", "300"},
        {"tinyint unsigned", "-1"},
        {"year", "1900"},
        {"timestamp", "2040-01-01 00:00:00.000000"},
        {"date", "0000-00-00"},
        {"date", "2024-02-00"},
        {"varchar(4) character set latin1", "\xC5\x82"},           // ł
        {"varchar(4) character set utf8mb3", "\xF0\x9F\x98\x80"},  // an emoji
        {"varchar(4)", "abcdef"},
        {"decimal(5,2)", "1234.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value);
        job(std::string("DROP TABLE IF EXISTS t; CREATE TABLE t (v ") + c.column + ")");
        HostStatus status;
        EXPECT_FALSE(uploaded(connection(), "tarnwell.t", {c.value}, status));
        EXPECT_TRUE(status.failed());
        // Counted by a separate job, so a row stored in altered form shows even when the upload
        // reported a failure.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM t"), "0");
    }
    // What fits still goes in.
    job("DROP TABLE IF EXISTS t; CREATE TABLE t (v tinyint)");
    // 127 is the highest tinyint, so a session that refused too much would fail here.
    HostStatus status;
    EXPECT_TRUE(uploaded(connection(), "tarnwell.t", {"127"}, status)) << status.message;
    EXPECT_EQ(scalar("SELECT v FROM t"), "127");
}

// The two instants of the repeated hour download as two UTC times and upload back as they were.
TEST_F(OdbcLaxMariadbTest, TimestampsAroundTheClockChangeKeepTheirInstants)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // The zone is set before the INSERT because the literals are UTC. Read as Berlin time, 00:30
    // would be stored as 22:30 UTC of the day before.
    job("CREATE TABLE ts (k integer, v timestamp NULL); CREATE TABLE back (v timestamp NULL);"
        "SET time_zone = '+00:00';"
        "INSERT INTO ts VALUES (1, '"
        + kAroundTheChange[0] + "'), (2, '" + kAroundTheChange[1] + "')");
    HostStatus status;
    std::unique_ptr<HostSession> session = connected(connection(), status);
    ASSERT_TRUE(session) << status.message;
    // Ordering by k keeps the rows in insertion order however v is read.
    const std::vector<std::string> rows = images(*session, "SELECT v FROM tarnwell.ts ORDER BY k", status);
    ASSERT_FALSE(status.failed()) << status.message;
    // Read in Berlin time both rows would be 02:30:00.000000 and the hour between them lost.
    EXPECT_EQ(rows,
              (std::vector<std::string>{kAroundTheChange[0] + ".000000", kAroundTheChange[1] + ".000000"}));
    ASSERT_TRUE(uploaded(connection(), "tarnwell.back", rows, status)) << status.message;
    // Read back in UTC by a job, so an error that cancels out between the driver's download and
    // upload still shows.
    EXPECT_EQ(scalar("SET time_zone = '+00:00'; SELECT GROUP_CONCAT(v ORDER BY v) FROM back"),
              kAroundTheChange[0] + "," + kAroundTheChange[1]);
}

// psqlODBC reads a timestamptz in the session's time zone and drops the offset.
TEST(OdbcPostgresqlSession, TimestamptzAroundTheClockChangeKeepsItsInstants)
{
    const std::string conninfo = sharedConninfo();
    requireServer(conninfo.empty() ? "no PostgreSQL server of the test run" : "");
    // requireServer returns here even when it skips or fails the test, so the body has to stop
    // itself.
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    const std::string database = "tz_timestamptz";
    std::string why;
    // Clears what a run that stopped early left behind. FORCE ends sessions still connected to the
    // database, which would otherwise block the drop.
    ASSERT_TRUE(postgresJob(conninfo)->execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)", why))
        << why;
    // On its own, as PostgreSQL refuses CREATE DATABASE inside a transaction block.
    ASSERT_TRUE(postgresJob(conninfo)->execute("CREATE DATABASE " + database, why)) << why;
    // The setting reaches only sessions that begin later, so it comes before any connection to the
    // new database.
    ASSERT_TRUE(
        postgresJob(conninfo)->execute("ALTER DATABASE " + database + " SET TimeZone = 'Europe/Berlin'", why))
        << why;
    const std::string own = conninfo + " dbname=" + database;
    // The +00 fixes each instant, whatever zone the job's own session has from the database.
    ASSERT_TRUE(postgresJob(own)->execute("CREATE TABLE ts (k integer, v timestamptz); CREATE TABLE back (v "
                                          "timestamptz); INSERT INTO ts VALUES (1, '"
                                              + kAroundTheChange[0] + "+00'), (2, '" + kAroundTheChange[1]
                                              + "+00')",
                                          why))
        << why;
    const std::string connection = "DRIVER={PostgreSQL Unicode};SERVER=" + conninfoPart(conninfo, "host")
                                   + ";PORT=" + conninfoPart(conninfo, "port") + ";DATABASE=" + database
                                   + ";UID=" + conninfoPart(conninfo, "user");
    HostStatus status;
    std::unique_ptr<HostSession> session = connected(connection, status);
    ASSERT_TRUE(session) << status.message;
    const std::vector<std::string> rows = images(*session, "SELECT v FROM ts ORDER BY k", status);
    ASSERT_FALSE(status.failed()) << status.message;
    EXPECT_EQ(rows,
              (std::vector<std::string>{kAroundTheChange[0] + ".000000", kAroundTheChange[1] + ".000000"}));
    session.reset();
    ASSERT_TRUE(uploaded(connection, "back", rows, status)) << status.message;
    std::string instants;
    // AT TIME ZONE 'UTC' makes the text independent of the Berlin default that this job's session
    // also gets.
    ASSERT_TRUE(postgresJob(own)->scalar("SELECT string_agg(to_char(v AT TIME ZONE 'UTC', 'YYYY-MM-DD "
                                         "HH24:MI:SS'), ',' ORDER BY v) FROM back",
                                         instants, why))
        << why;
    EXPECT_EQ(instants, kAroundTheChange[0] + "," + kAroundTheChange[1]);
    // Through conninfo rather than own, because a session cannot drop the database it is connected
    // to.
    EXPECT_TRUE(postgresJob(conninfo)->execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)", why))
        << why;
}

}  // namespace

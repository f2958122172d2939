// Systems named by a data source of odbc.ini (dsn = NAME), on PostgreSQL
// through psqlODBC and on the test run's MariaDB server: the session reaches
// the database the data source names, whichever default the driver has.
// Each test has an odbc.ini of its own and a database of its own,
// whose one table holds a row that names it.
#include "odbc/odbchost.h"
#include "odbcini.h"
#include "testhosts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace keldor;

namespace {

// The running test's name as a lower-case identifier.
std::string testDatabase()
{
    std::string name = "dsn_";
    for (const char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
        name += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
    return name.substr(0, 60);
}

// A value of a KEY=VALUE;... connection text, braces undone; "" if it has none.
std::string attributeOf(const std::string &connection, const std::string &key)
{
    for (const QString &part : QString::fromStdString(connection).split(u';')) {
        const qsizetype equals = part.indexOf(u'=');
        if (equals > 0
            && part.left(equals).trimmed().compare(QString::fromStdString(key), Qt::CaseInsensitive) == 0)
            return part.mid(equals + 1).trimmed().remove(u'{').remove(u'}').toStdString();
    }
    return {};
}

class OdbcDataSourceTest : public ::testing::Test {
protected:
    // The row of the data source's table, read through a session of system dsn = name.
    std::string mark(const std::string &dataSource, HostStatus &status)
    {
        HostSystem system;
        system.name = "DS";
        system.driver = "odbc";
        system.set("dsn", QString::fromStdString(dataSource));
        std::unique_ptr<HostSession> session = openOdbcSession(system, PasswordAsk{}, status);
        if (!session || !session->connect(status))
            return {};
        std::unique_ptr<HostQuery> query = session->prepareQuery("SELECT mark FROM dsn_mark", status);
        std::unique_ptr<HostCursor> cursor = query ? query->open(status) : nullptr;
        std::string image;
        if (!cursor || cursor->next(image, status) != HostCursor::Step::Row)
            return {};
        return image.substr(0, image.find_last_not_of(' ') + 1);
    }

    const std::string database_ = testDatabase();
    OdbcIni odbcIni_;
};

// psqlODBC takes the braces of DSN={NAME} as part of the name: it would
// find no data source and fall back to libpq's defaults.
TEST_F(OdbcDataSourceTest, PostgresqlReachesTheDataSourcesDatabase)
{
    const std::string conninfo = sharedConninfo();
    requireServer(conninfo.empty() ? "no PostgreSQL server of the test run" : "");
    if (IsSkipped() || HasFatalFailure())
        return;
    std::string why;
    ASSERT_TRUE(postgresJob(conninfo)->execute("DROP DATABASE IF EXISTS " + database_, why)) << why;
    ASSERT_TRUE(postgresJob(conninfo)->execute("CREATE DATABASE " + database_, why)) << why;
    ASSERT_TRUE(postgresJob(conninfo + " dbname=" + database_)
                    ->execute("CREATE TABLE dsn_mark (mark char(64)); INSERT INTO dsn_mark VALUES ('"
                                  + database_ + "')",
                              why))
        << why;
    odbcIni_.write(QByteArray::fromStdString(
        "[tarnwell pg]\nDriver = PostgreSQL Unicode\nServername = " + conninfoPart(conninfo, "host")
        + "\nPort = " + conninfoPart(conninfo, "port") + "\nDatabase = " + database_
        + "\nUsername = " + conninfoPart(conninfo, "user") + "\n"));
    HostStatus status;
    EXPECT_EQ(mark("tarnwell pg", status), database_) << status.message;
    EXPECT_FALSE(status.failed()) << status.message;
    EXPECT_TRUE(postgresJob(conninfo)->execute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)", why))
        << why;
}

TEST_F(OdbcDataSourceTest, MariadbReachesTheDataSourcesDatabase)
{
    const std::string connection = sharedMariadbConnection();
    requireServer(connection.empty() ? "no MariaDB server of the test run" : "");
    if (IsSkipped() || HasFatalFailure())
        return;
    std::string why;
    ASSERT_TRUE(mariadbJob(connection, {})
                    ->execute("DROP DATABASE IF EXISTS " + database_ + "; CREATE DATABASE " + database_
                                  + "; CREATE TABLE " + database_ + ".dsn_mark (mark char(64)); INSERT INTO "
                                  + database_ + ".dsn_mark VALUES ('" + database_ + "')",
                              why))
        << why;
    odbcIni_.write(QByteArray::fromStdString("[tarnwell maria]\nDriver = " + attributeOf(connection, "DRIVER")
                                             + "\nSOCKET = " + attributeOf(connection, "SOCKET")
                                             + "\nDATABASE = " + database_ + "\nUID = "
                                             + attributeOf(connection, "UID") + "\nCHARSET = utf8mb4\n"));
    HostStatus status;
    EXPECT_EQ(mark("tarnwell maria", status), database_) << status.message;
    EXPECT_FALSE(status.failed()) << status.message;
    EXPECT_TRUE(mariadbJob(connection, {})->execute("DROP DATABASE IF EXISTS " + database_, why)) << why;
}

}  // namespace

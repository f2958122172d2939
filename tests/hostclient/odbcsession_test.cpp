// What the ODBC driver sets on a session whatever the server's defaults:
// on a MariaDB server of the suite's own set up as long-lived servers often
// are (global sql_mode ''), writes stay strict.
// Without a server the tests skip, under CI=true they fail.
#include "odbc/odbchost.h"
#include "testhosts.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace keldor;

namespace {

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

// Each value inserted as one row through a session of connection, then committed.
bool uploaded(const std::string &connection, const std::string &table, const std::vector<std::string> &values,
              HostStatus &status)
{
    std::unique_ptr<HostSession> session = connected(connection, status);
    std::unique_ptr<HostStatement> insert =
        session ? session->prepareStatement("INSERT INTO " + table + " VALUES(?)", status) : nullptr;
    if (!insert)
        return false;
    for (const std::string &value : values) {
        if (!insert->execute({{false, value}}, status))
            return false;
    }
    return session->commit(status);
}

class OdbcLaxMariadbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new ThrowawayServer(ThrowawayServer::Engine::MariaDB);
        unavailable_ = server_->start();
        if (!unavailable_.empty())
            return;
        std::string why;
        if (!mariadbJob(server_->conninfo(), {})->execute("SET GLOBAL sql_mode = ''", why))
            unavailable_ = "the server's globals not set: " + why;
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { requireServer(unavailable_); }

    static const std::string &connection() { return server_->conninfo(); }
    void job(const std::string &sql)
    {
        std::string why;
        ASSERT_TRUE(mariadbJob(connection(), "tarnwell")->execute(sql, why)) << why;
    }
    std::string scalar(const std::string &sql)
    {
        std::string value, why;
        EXPECT_TRUE(mariadbJob(connection(), "tarnwell")->scalar(sql, value, why)) << why;
        return value;
    }

    static ThrowawayServer *server_;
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
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM t"), "0");
    }
    // What fits still goes in.
    job("DROP TABLE IF EXISTS t; CREATE TABLE t (v tinyint)");
    HostStatus status;
    EXPECT_TRUE(uploaded(connection(), "tarnwell.t", {"127"}, status)) << status.message;
    EXPECT_EQ(scalar("SELECT v FROM t"), "127");
}

}  // namespace

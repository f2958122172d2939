// The PostgreSQL host fixture.
#include "pgserverorders.h"

#include "hostdrivers.h"
#include "testhosts.h"

namespace {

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

void PgServerOrdersFixture::SetUp()
{
    ASSERT_TRUE(tmp.isValid());
    requireServer(server_.start());
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString conninfo = QString::fromStdString(server_.conninfo());

    keldor::HostSystem system;
    system.name = QStringLiteral("TEST");
    system.driver = QStringLiteral("postgresql");
    system.conninfo = conninfo;
    keldor::HostStatus status;
    std::unique_ptr<keldor::HostSession> session = keldor::openHostSession(system, status);
    ASSERT_TRUE(session && session->connect(status)) << status.message;
    std::string error;
    ASSERT_TRUE(run(*session, "CREATE SCHEMA SHOP", error) &&
                run(*session, "CREATE TABLE SHOP.ORDERS (ID CHAR(6), AMOUNT DECIMAL(7,2), DAY DATE)", error) &&
                run(*session,
                    "INSERT INTO SHOP.ORDERS SELECT 'O' || lpad(i::text, 5, '0'), i * 1.25,"
                    " date '2026-01-01' + i % 365 FROM generate_series(1, " + std::to_string(kRows) + ") i",
                    error))
        << error;
    ASSERT_TRUE(session->commit(status)) << status.message;
    session.reset();

    startTransfers("driver = postgresql\nconninfo = " + conninfo.toUtf8() + "\n");
    ASSERT_EQ(before.size(), kRows * (kLineLength + 2));
}

void PgServerOrdersFixture::TearDown()
{
    rig.reset();  // its sessions, before their server goes
    server_.stop();
}

void PgServerOrdersFixture::halt()
{
    EXPECT_TRUE(server_.halt());
}

void PgServerOrdersFixture::resume()
{
    EXPECT_TRUE(server_.resume());
}

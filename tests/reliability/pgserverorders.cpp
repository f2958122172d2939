// The PostgreSQL host fixture.
#include "pgserverorders.h"

#include "testhosts.h"

// Each test gets a server of its own, a filled SHOP.ORDERS and a rig pointed at it by the same
// conninfo. The table is filled before startTransfers, which records the member's rows in before,
// the yardstick for later comparisons.
void PgServerOrdersFixture::SetUp()
{
    ASSERT_TRUE(tmp.isValid());
    requireServer(server_.start());
    // A skip or fatal failure inside requireServer returns only from that function, so SetUp has
    // to look for it.
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString conninfo = QString::fromStdString(server_.conninfo());

    // Made by a job of the test's own, not by the client under test.
    std::string why;
    ASSERT_TRUE(
        postgresJob(server_.conninfo())
            ->execute(
                "CREATE SCHEMA SHOP; CREATE TABLE SHOP.ORDERS (ID CHAR(6), AMOUNT DECIMAL(7,2), DAY DATE);"
                "INSERT INTO SHOP.ORDERS SELECT 'O' || lpad(i::text, 5, '0'), i * 1.25,"
                " date '2026-01-01' + i % 365 FROM generate_series(1, "
                    + std::to_string(kRows) + ") i",
                why))
        << why;

    startTransfers("driver = postgresql\nconninfo = " + conninfo.toUtf8() + "\n");
    // Each line is 25 characters plus CR LF: 60000 * 27 = 1,620,000 bytes.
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

std::unique_ptr<HostJob> PgServerOrdersFixture::job()
{
    return postgresJob(server_.conninfo());
}

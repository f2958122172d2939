// The MariaDB host fixture.
#include "mariadbserverorders.h"

#include "testhosts.h"

void MariadbServerOrdersFixture::SetUp()
{
    ASSERT_TRUE(tmp.isValid());
    requireServer(server_.start());
    if (IsSkipped() || HasFatalFailure())
        return;

    // Made by a job of the test's own, not by the client under test. Each
    // commit reaches the log at once, so that a killed server keeps it.
    std::string why;
    ASSERT_TRUE(mariadbJob(server_.conninfo(), {})
                    ->execute("SET GLOBAL innodb_flush_log_at_trx_commit = 1; CREATE DATABASE SHOP;"
                              " CREATE TABLE SHOP.ORDERS (ID CHAR(6), AMOUNT DECIMAL(7,2), DAY DATE);"
                              " INSERT INTO SHOP.ORDERS SELECT concat('O', lpad(seq, 5, '0')), seq * 1.25,"
                              " date '2026-01-01' + interval (seq % 365) day FROM SHOP.seq_1_to_"
                                  + std::to_string(kRows),
                              why))
        << why;

    startTransfers("driver = odbc\nconnection = " + QByteArray::fromStdString(server_.conninfo()) + "\n");
    ASSERT_EQ(before.size(), kRows * (kLineLength + 2));
}

void MariadbServerOrdersFixture::TearDown()
{
    rig.reset();  // its sessions, before their server goes
    server_.stop();
}

void MariadbServerOrdersFixture::kill()
{
    EXPECT_TRUE(server_.halt());
}

void MariadbServerOrdersFixture::resume()
{
    EXPECT_TRUE(server_.resume());
}

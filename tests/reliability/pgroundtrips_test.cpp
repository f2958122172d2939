// The round trips of a transfer with a PostgreSQL host on the other side of
// a network: what comes before the first row costs few of them, and the rows
// cost none of their own. Counted by a relay between client and server (see
// turncountingrelay.h): each time the server answers what the client sent is
// one round trip, the connection's start-up included.
#include "testhosts.h"
#include "transferrig.h"
#include "turncountingrelay.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

constexpr int64_t kMostTurns = 12;

class PgRoundTrips : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        conninfo_ = sharedConninfo();
        if (conninfo_.empty())
            requireServer(
                "no PostgreSQL server: TARNWELL_PG_CONNINFO is not set and the test run started none");
        if (IsSkipped() || HasFatalFailure())
            return;
        const QRegularExpressionMatch host =
            QRegularExpression("(?:^| )host=(\\S+)").match(QString::fromStdString(conninfo_));
        const QRegularExpressionMatch port =
            QRegularExpression("(?:^| )port=(\\d+)").match(QString::fromStdString(conninfo_));
        ASSERT_TRUE(host.hasMatch() && port.hasMatch()) << "no unix socket in " << conninfo_;
        relay_ = std::make_unique<TurnCountingRelay>(
            (host.captured(1) + "/.s.PGSQL." + port.captured(1)).toStdString());
        ASSERT_NE(relay_->port(), 0);

        std::string why;
        ASSERT_TRUE(postgresJob(conninfo_)->execute(
            "DROP SCHEMA IF EXISTS rt CASCADE; CREATE SCHEMA rt;"
            "CREATE TABLE rt.orders (id char(6), amount decimal(7,2), day date);"
            "CREATE TABLE rt.copies (id char(6), amount decimal(7,2), day date);"
            "CREATE TABLE rt.ruled (id char(6), amount decimal(7,2), day date);"
            "CREATE TABLE rt.log (id char(6));"
            "CREATE RULE logged AS ON INSERT TO rt.ruled DO ALSO INSERT INTO rt.log VALUES (NEW.id);"
            "INSERT INTO rt.orders SELECT 'O' || lpad(i::text, 5, '0'), i * 1.25, date '2026-01-01' + i"
            " FROM generate_series(1, 10) i",
            why))
            << why;
        // The same server, reached over TCP through the relay.
        QString relayed = QString::fromStdString(conninfo_);
        relayed.replace(host.capturedStart(1), host.capturedLength(1), "127.0.0.1");
        relayed.replace(QRegularExpression("(^| )port=\\d+"), "\\1port=" + QString::number(relay_->port()));
        rig_ = std::make_unique<TransferRig>(tmp_.path(),
                                             "driver = postgresql\nconninfo = " + relayed.toUtf8() + "\n");
    }

    void TearDown() override
    {
        rig_.reset();
        std::string why;
        if (!conninfo_.empty())
            postgresJob(conninfo_)->execute("DROP SCHEMA IF EXISTS rt CASCADE", why);
    }

    int64_t turnsOf(const char *what, const std::function<void()> &transfer)
    {
        relay_->reset();
        transfer();
        const int64_t turns = relay_->turns();
        std::cout << what << ": " << turns << " round trips\n";
        return turns;
    }

    QTemporaryDir tmp_;
    std::string conninfo_;
    std::unique_ptr<TurnCountingRelay> relay_;
    std::unique_ptr<TransferRig> rig_;
};

TEST_F(PgRoundTrips, TenRowsDownloadAndUploadInFewRoundTrips)
{
    const QString file = tmp_.filePath("orders.txt");
    EXPECT_LE(turnsOf("download of 10 rows", [&] { rig_->download("RT.ORDERS", file); }), kMostTurns);
    ASSERT_TRUE(rig_->succeeded()) << rig_->shown();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_EQ(written.readAll().count('\n'), 10);

    EXPECT_LE(turnsOf("upload of 10 items with replace", [&] { rig_->upload("RT.COPIES", file, true); }),
              kMostTurns);
    ASSERT_TRUE(rig_->succeeded()) << rig_->shown();
    std::string copied;
    std::string why;
    ASSERT_TRUE(postgresJob(conninfo_)->scalar(
        "SELECT count(*) FROM (SELECT * FROM rt.copies INTERSECT SELECT * FROM rt.orders) same", copied, why))
        << why;
    EXPECT_EQ(copied, "10");

    // Where a COPY would skip the rule, the INSERTs go in a pipeline.
    EXPECT_LE(
        turnsOf("upload of 10 items into a table with a rule", [&] { rig_->upload("RT.RULED", file, true); }),
        kMostTurns);
    ASSERT_TRUE(rig_->succeeded()) << rig_->shown();
    ASSERT_TRUE(postgresJob(conninfo_)->scalar("SELECT count(*) FROM rt.log", copied, why)) << why;
    EXPECT_EQ(copied, "10");
}

}  // namespace

// The options a PostgreSQL system's user sets where libpq finds them (the
// service of the conninfo, PGOPTIONS) reach the server, beside the
// program's own settings: an unqualified file is the one the user's
// search_path names, and dates and times still read as ISO in UTC.
#include "testhosts.h"
#include "transferrig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Where the options are set: the test's own service file, or PGOPTIONS.
struct OptionsCase {
    const char *name;
    bool service;
};

void PrintTo(const OptionsCase &c, std::ostream *os)
{
    *os << c.name;
}

// The session's settings, as one line of a download.
const QString kSettings =
    QStringLiteral("(SELECT current_setting('search_path')::char(16), current_setting('DateStyle')::char(10),"
                   " current_setting('TimeZone')::char(4)) settings");

class PgOptions : public ::testing::TestWithParam<OptionsCase> {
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
        // A schema of the case's own: the cases may run at once.
        schema_ = std::string("options_") + (GetParam().service ? "service" : "variable");
        std::string why;
        ASSERT_TRUE(postgresJob(conninfo_)->execute(
            "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_ + "; CREATE TABLE "
                + schema_ + ".orders (id char(4)); INSERT INTO " + schema_ + ".orders VALUES ('OLD')",
            why))
            << why;
        const QByteArray options = "-c search_path=" + QByteArray::fromStdString(schema_)
                                   + " -c DateStyle=German -c TimeZone=Asia/Tokyo";
        QByteArray conninfo = QByteArray::fromStdString(conninfo_);
        if (GetParam().service) {
            // The conninfo's own keywords, one a line, and the options.
            QFile services(tmp_.filePath("pg_service.conf"));
            ASSERT_TRUE(services.open(QIODevice::WriteOnly));
            services.write("[tarnwell_options]\n" + conninfo.replace(' ', '\n') + "\noptions=" + options
                           + "\n");
            services.close();
            setVariable("PGSERVICEFILE", services.fileName().toUtf8());
            conninfo = "service=tarnwell_options";
        } else {
            setVariable("PGOPTIONS", options);
        }
        rig_ =
            std::make_unique<TransferRig>(tmp_.path(), "driver = postgresql\nconninfo = " + conninfo + "\n");
    }

    void TearDown() override
    {
        rig_.reset();
        for (const auto &[name, value] : saved_)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        std::string why;
        if (!conninfo_.empty())
            postgresJob(conninfo_)->execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", why);
    }

    void setVariable(const char *name, const QByteArray &value)
    {
        saved_.emplace_back(name, qgetenv(name));
        qputenv(name, value);
    }

    QByteArray pcFile(const QString &name, const QByteArray &bytes = {})
    {
        QFile file(tmp_.filePath(name));
        if (!bytes.isNull()) {
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            return file.fileName().toUtf8();
        }
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir tmp_;
    std::string conninfo_;
    std::string schema_;
    std::vector<std::pair<const char *, QByteArray>> saved_;
    std::unique_ptr<TransferRig> rig_;
};

INSTANTIATE_TEST_SUITE_P(Where, PgOptions,
                         ::testing::Values(OptionsCase{"ServiceFile", true}, OptionsCase{"Pgoptions", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(PgOptions, ReachTheServerBesideTheProgramsSettings)
{
    const QString settings = tmp_.filePath("settings.txt");
    rig_->download(kSettings, settings);
    ASSERT_TRUE(rig_->succeeded()) << rig_->shown();
    EXPECT_EQ(pcFile("settings.txt"),
              QByteArray::fromStdString(schema_).leftJustified(16) + "ISO, YMD  UTC \r\n");

    rig_->upload("ORDERS", QString::fromUtf8(pcFile("new.txt", "NEW \r\n")), true);
    ASSERT_TRUE(rig_->succeeded()) << rig_->shown();
    std::string rows, why;
    ASSERT_TRUE(
        postgresJob(conninfo_)->scalar("SELECT string_agg(id, ',') FROM " + schema_ + ".orders", rows, why))
        << why;
    EXPECT_EQ(rows, "NEW");
}

}  // namespace

// The program's own window, boxes and host client against the test run's
// PostgreSQL server behind the delaying proxy, a host a network away: Esc
// stops a download after the block that was shown, and an upload with
// replace soon after the rows shown, leaving the member as it was.
#include "tarnwellmain.h"

#include "hlxsystemlistbox.h"
#include "systemsfile.h"
#include "testhosts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Far more than the 128 rows after which the download is expected to stop, so a stop cannot be
// mistaken for the end of the data.
constexpr int kRows = 2000;
// 50 bytes a row, so 128 rows make a file of 6400 bytes.
constexpr int kLine = 8 + 40 + 2;  // ID, NAME, CR LF
// Enough for the upload to check for a stop after its first progress.
constexpr int kNewRows = 100000;

// tarnwell-delayproxy in front of a server's unix socket; port() is 0 when
// it did not start.
class DelayProxy {
public:
    // The proxy's first output line is its port. The constructor waits up to 10 seconds for it; a
    // failed start, a timeout or a line that is no number leaves port_ at 0.
    DelayProxy(const QString &socket, int delayMs)
    {
        proxy_.start(TARNWELL_DELAYPROXY, {socket, QString::number(delayMs)});
        if (proxy_.waitForStarted() && proxy_.waitForReadyRead(10000))
            port_ = proxy_.readLine().trimmed().toInt();
    }
    ~DelayProxy()
    {
        // Waits after the kill, so that the QProcess is not destroyed while its process still
        // runs.
        proxy_.kill();
        proxy_.waitForFinished();
    }
    int port() const { return port_; }

private:
    QProcess proxy_;
    int port_ = 0;
};

// Takes the value up to the next white space: "host=/tmp/pg port=5433" with key "port" gives
// "5433". The key must stand at the start or after white space, and a missing key gives an empty
// string.
QString conninfoValue(const std::string &conninfo, const char *key)
{
    const QRegularExpression pattern(QStringLiteral("(?:^|\\s)%1=(\\S+)").arg(key));
    return pattern.match(QString::fromStdString(conninfo)).captured(1);
}

class SlowHostStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string conninfo = sharedConninfo();
        requireServer(conninfo.empty() ? "no PostgreSQL server for the test run" : "");
        // A skip or fatal failure inside requireServer only returns from that function, so SetUp
        // has to ask and leave by itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(folder.isValid());
        // The process id keeps test runs that share a server out of each other's schema.
        schema = "slowstop" + std::to_string(QCoreApplication::applicationPid());
        // This job connects directly, not through the proxy, so preparing and checking the data is
        // not slowed down.
        job = postgresJob(conninfo);
        std::string why;
        // Drops first, as a process id can come round again. Row 1 becomes ID "00000001" and NAME
        // "name 1", padded to 40 by the CHAR type.
        ASSERT_TRUE(job->execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema
                                     + "; CREATE TABLE " + schema
                                     + ".NAMES (ID CHAR(8), NAME CHAR(40)); INSERT INTO " + schema
                                     + ".NAMES SELECT lpad(i::text, 8, '0'), 'name ' || i FROM "
                                       "generate_series(1, "
                                     + std::to_string(kRows) + ") i",
                                 why))
            << why;

        // PostgreSQL names its socket after the port: host=/tmp/pg and port=5433 give
        // /tmp/pg/.s.PGSQL.5433. The host value must therefore be a directory.
        const QString socket =
            conninfoValue(conninfo, "host") + "/.s.PGSQL." + conninfoValue(conninfo, "port");
        proxy = std::make_unique<DelayProxy>(socket, 10);
        ASSERT_NE(proxy->port(), 0) << "the delaying proxy did not start";
        systems = std::make_unique<SystemsFile>(folder.filePath("systems.conf"));
        systems->write("[SLOW]\ndriver = postgresql\nconninfo = host=127.0.0.1 port="
                       + QByteArray::number(proxy->port())
                       + " dbname=" + conninfoValue(conninfo, "dbname").toUtf8()
                       + " user=" + conninfoValue(conninfo, "user").toUtf8() + "\n");
        qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());

        window = std::make_unique<TarnwellMain>();
        window->show();
        auto *list = window->findChild<keldor::hlxSystemListBox *>("hlxSystemListBox1");
        ASSERT_EQ(list->SystemName(0), "SLOW");
        list->setCurrentRow(0);
        window->findChild<QLineEdit *>("FileName")->setText(QString::fromStdString(schema) + ".NAMES");

        // Every box is answered Yes or OK and kept; Esc once the progress shows.
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                // button() returns null when the box has no Yes, which leaves OK for plain
                // messages.
                QAbstractButton *yes = box->button(QMessageBox::Yes);
                (yes ? yes : box->button(QMessageBox::Ok))->click();
            } else if (!stopped
                       && !window->findChild<QStatusBar *>("StatusBar1")->currentMessage().isEmpty()) {
                // Set before the key is sent, so that Esc goes out only once, even if the timer
                // fires again meanwhile.
                stopped = true;
                QTest::keyClick(window.get(), Qt::Key_Escape);
            }
        });
        // An interval of 0 fires whenever the event loop is otherwise idle, also inside a box's
        // own loop.
        watcher.start(0);
    }
    void TearDown() override
    {
        // The watcher's handler uses the window, so it stops first. The window goes before the
        // proxy, so that its host connection is not cut while it still exists.
        watcher.stop();
        window.reset();
        proxy.reset();
        systems.reset();
        qunsetenv("XDG_DATA_HOME");
        std::string why;
        // TearDown also runs after a skipped SetUp, when no job was made.
        if (job) {
            EXPECT_TRUE(job->execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE", why)) << why;
        }
    }

    // Runs on the direct connection, so it sees only what the window's own connection has
    // committed. A failed query is reported, but the test goes on.
    std::string value(const std::string &sql)
    {
        std::string result, why;
        EXPECT_TRUE(job->scalar(sql, result, why)) << why;
        return result;
    }
    // After a stop, storage must hold no handle and the override cursor must be gone, just as
    // after a finished transfer.
    void expectReleased() const
    {
        const SharedStorage &storage = window->storage();
        EXPECT_FALSE(storage.errors || storage.connection || storage.request || storage.format
                     || storage.catalog || storage.sqlca || storage.paramFormat || storage.maintenance);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    QTemporaryDir folder;
    std::string schema;
    std::unique_ptr<HostJob> job;
    std::unique_ptr<DelayProxy> proxy;
    std::unique_ptr<SystemsFile> systems;
    std::unique_ptr<TarnwellMain> window;
    QTimer watcher;
    // The texts of the boxes in the order they were shown.
    QStringList boxes;
    bool stopped = false;
};

TEST_F(SlowHostStop, EscStopsADownloadAfterTheBlockShown)
{
    const QString file = folder.filePath("names.txt");
    window->findChild<QLineEdit *>("PCfile")->setText(file);
    window->Download_Click();

    // Makes sure that Esc was really sent before the result is judged.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(boxes, QStringList({"Download stopped after 128 rows"}));
    QFile lines(file);
    ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
    const QByteArray bytes = lines.readAll();
    // The file holds exactly the rows the box reports, with no part of a later one.
    EXPECT_EQ(bytes.size(), 128 * kLine);
    EXPECT_TRUE(bytes.startsWith("00000001name 1 ")) << bytes.left(kLine).toStdString();
    expectReleased();
}

TEST_F(SlowHostStop, EscStopsAnUploadWithReplaceAndTheMemberIsAsBefore)
{
    const QString file = folder.filePath("new.txt");
    QFile lines(file);
    ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
    // Row 1 is "N0000001", then "new" padded on the right to 40, then CR LF: 50 bytes, like kLine.
    // Stored IDs start with a digit, so the N marks uploaded rows.
    for (int i = 1; i <= kNewRows; ++i)
        lines.write(QString("N%1%2\r\n").arg(i, 7, 10, QChar('0')).arg("new", -40).toLatin1());
    lines.close();
    window->findChild<QLineEdit *>("PCfile")->setText(file);

    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QCheckBox *>("chkReplace")->setCheckState(Qt::Checked);
        dialog->findChild<QPushButton *>("OK")->click();
    });
    watcher.stop();  // the Config dialog is no box to answer
    window->mnuConfig_Click();
    watcher.start(0);
    ASSERT_TRUE(window->storage().ReplaceExisting);
    window->Upload_Click();

    ASSERT_TRUE(stopped);
    // First the question about replacing, answered Yes, then the report of the stop.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith("Specified PC file will replace member ")) << boxes[0].toStdString();
    // The Esc is seen at the first check for a stop after the progress showed.
    const QRegularExpressionMatch stop =
        QRegularExpression("^Upload stopped after (\\d+) rows; the member is as it was before$")
            .match(boxes[1]);
    ASSERT_TRUE(stop.hasMatch()) << boxes[1].toStdString();
    // The exact row depends on timing, so only limits are checked: at least 128 rows, and fewer
    // than the whole file.
    EXPECT_GE(stop.captured(1).toInt(), 128);
    EXPECT_LT(stop.captured(1).toInt(), kNewRows);
    expectReleased();
    // The count alone could also match a mixture of rows, so the next query checks that no
    // uploaded row stayed.
    EXPECT_EQ(value("SELECT count(*) FROM " + schema + ".names"), std::to_string(kRows));
    EXPECT_EQ(value("SELECT count(*) FROM " + schema + ".names WHERE id LIKE 'N%'"), "0");
}

}  // namespace

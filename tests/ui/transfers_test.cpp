// Download and Upload run from the main window's buttons against the
// embedded LOCAL host, with the boxes answered by the test.
#include "tarnwellmain.h"

#include "grid.h"
#include "hlxsystemlistbox.h"
#include "hostcomponent.h"
#include "recordingdesktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// No systems.conf: the list offers LOCAL, made in a folder of the test's own.
class TransfersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        qputenv("KELDOR_SYSTEMS", folder.filePath("none.conf").toUtf8());
        qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
        window = std::make_unique<TarnwellMain>(component, desktop);
        auto *list = window->findChild<keldor::hlxSystemListBox *>("hlxSystemListBox1");
        ASSERT_EQ(list->SystemName(0), "LOCAL");
        list->setCurrentRow(0);
    }
    void TearDown() override
    {
        window.reset();
        qunsetenv("KELDOR_SYSTEMS");
        qunsetenv("XDG_DATA_HOME");
    }

    void type(const QString &hostFile, const QString &pcFile)
    {
        window->findChild<QLineEdit *>("FileName")->setText(hostFile);
        window->findChild<QLineEdit *>("PCfile")->setText(pcFile.isEmpty() ? QString()
                                                                           : folder.filePath(pcFile));
    }
    QByteArray contents(const QString &name)
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The row total of the last "Successfully Downloaded" box, -1 without one.
    int downloaded() const
    {
        static const QRegularExpression total("^MsgBox \"Successfully Downloaded (\\d+) rows\" 64 ");
        for (qsizetype i = log->calls.size() - 1; i >= 0; --i)
            if (const auto match = total.match(log->calls[i]); match.hasMatch())
                return match.captured(1).toInt();
        return -1;
    }
    void tickReplaceInConfig()
    {
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QCheckBox *>("chkReplace")->setCheckState(Qt::Checked);
            dialog->findChild<QPushButton *>("OK")->click();
        });
        window->mnuConfig_Click();
    }
    std::string calls() const { return log->calls.join("\n").toStdString(); }

    QTemporaryDir folder;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    keldor::HostComponent component;
    RecordingDesktop desktop{log};
    std::unique_ptr<TarnwellMain> window;
};

TEST_F(TransfersTest, DownloadToTheGridShowsEveryRowUnderTheHeader)
{
    type("SAMPLE.ORDERS", QString());
    window->Download_Click();
    ASSERT_GT(downloaded(), 0) << calls();
    ASSERT_NE(desktop.grid(), nullptr);
    EXPECT_TRUE(desktop.resultsShown);
    EXPECT_EQ(desktop.grid()->Rows(), desktop.grid()->FixedRows() + downloaded());
    EXPECT_EQ(desktop.grid()->TextAt(0, 0), "ORDERNO");
}

TEST_F(TransfersTest, UploadWithReplaceGivesBackTheRowsThatDownloadWrote)
{
    type("SAMPLE.CUSTOMERS", "customers.txt");
    window->Download_Click();
    const int rows = downloaded();
    ASSERT_GT(rows, 0) << calls();
    const QByteArray before = contents("customers.txt");
    EXPECT_EQ(before.count("\r\n"), rows);

    tickReplaceInConfig();
    ASSERT_TRUE(window->storage().ReplaceExisting);
    window->Upload_Click();
    EXPECT_TRUE(log->calls.contains(
        RecordingDesktop::box("Upload completed Successfully!", 64, "Keldor OLE Automation")))
        << calls();
    EXPECT_FALSE(window->storage().ReplaceExisting);

    type("SAMPLE.CUSTOMERS", "again.txt");
    window->Download_Click();
    EXPECT_EQ(downloaded(), rows) << calls();
    EXPECT_EQ(contents("again.txt"), before);
}

// A short line in the middle of the PC file is refused as a row, and the
// member that the upload had cleared comes back whole.
TEST_F(TransfersTest, AFailedUploadWithReplaceLeavesTheHostAsItWas)
{
    type("SAMPLE.ORDERS", "orders.txt");
    window->Download_Click();
    const int rows = downloaded();
    ASSERT_GT(rows, 1) << calls();
    QByteArray bad = contents("orders.txt");
    bad.insert(bad.indexOf("\r\n") + 2, "50999 too short\r\n");
    QFile badFile(folder.filePath("bad.txt"));
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    badFile.write(bad);
    badFile.close();

    tickReplaceInConfig();
    type("SAMPLE.ORDERS", "bad.txt");
    window->Upload_Click();
    EXPECT_FALSE(log->calls.contains(
        RecordingDesktop::box("Upload completed Successfully!", 64, "Keldor OLE Automation")));
    EXPECT_FALSE(window->storage().errors);

    type("SAMPLE.ORDERS", "again.txt");
    window->Download_Click();
    EXPECT_EQ(downloaded(), rows) << calls();
    EXPECT_EQ(contents("again.txt"), contents("orders.txt"));
}

}  // namespace

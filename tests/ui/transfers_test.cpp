// Download and Upload run from the main window's buttons against the
// embedded LOCAL host, with the boxes answered by the test.
#include "tarnwellmain.h"

#include "grid.h"
#include "hlxsystemlistbox.h"
#include "hostcomponent.h"
#include "recordingdesktop.h"
#include "systemsfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

// An empty systems.conf: the list offers LOCAL, made in a folder of the test's own.
class TransfersTest : public ::testing::Test {
protected:
    // A failed ASSERT in here skips the test body, but gtest still runs TearDown, which must
    // therefore cope with a window that was not made.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile none(folder.filePath("none.conf"));
        ASSERT_TRUE(none.open(QIODevice::WriteOnly));
        qputenv("KELDOR_SYSTEMS", QFile::encodeName(none.fileName()));
        qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
        // Both variables must be set before the window is made: its list is read right below and
        // already has to come from none.conf and the test's folder.
        window = std::make_unique<TarnwellMain>(component, desktop);
        auto *list = window->findChild<keldor::hlxSystemListBox *>("hlxSystemListBox1");
        ASSERT_EQ(list->SystemName(0), "LOCAL");
        // Download_Click turns down a selectedIndex of -1 with a box, so a row has to be current
        // before any transfer.
        list->setCurrentRow(0);
    }
    void TearDown() override
    {
        // The window goes first, while the variables still point into the folder it was made with.
        window.reset();
        qunsetenv("KELDOR_SYSTEMS");
        qunsetenv("XDG_DATA_HOME");
    }

    // An empty pcFile must stay empty, because that is what sends a download to the grid. Passed
    // through filePath it would become the path of the folder itself.
    void type(const QString &hostFile, const QString &pcFile)
    {
        window->findChild<QLineEdit *>("FileName")->setText(hostFile);
        window->findChild<QLineEdit *>("PCfile")->setText(pcFile.isEmpty() ? QString()
                                                                           : folder.filePath(pcFile));
    }
    // Read without text translation, so the "\r\n" at the end of a row stays two bytes. A file
    // that cannot be opened gives the same empty array as an empty file, so check a row total too.
    QByteArray contents(const QString &name)
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The row total of the last "Successfully Downloaded" box, -1 without one.
    int downloaded() const
    {
        static const QRegularExpression total("^MsgBox \"Successfully Downloaded (\\d+) rows\" 64 ");
        // Searched from the newest call back, since one test may download several times. Unless
        // the log is cleared in between, a download that ends without this box leaves the total of
        // an earlier one to be found.
        for (qsizetype i = log->calls.size() - 1; i >= 0; --i)
            if (const auto match = total.match(log->calls[i]); match.hasMatch())
                return match.captured(1).toInt();
        return -1;
    }
    void tickReplaceInConfig()
    {
        // Queued before the menu call because that call does not return until the dialog is
        // closed; the timer fires in the dialog's own event loop. The ASSERT leaves just this
        // lambda, not the test.
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QCheckBox *>("chkReplace")->setCheckState(Qt::Checked);
            dialog->findChild<QPushButton *>("OK")->click();
        });
        window->mnuConfig_Click();
    }
    std::string calls() const { return log->calls.join("\n").toStdString(); }

    // Members are destroyed in reverse order, so the window goes before the desktop and component
    // it was given, and the folder last. The log must stand above the desktop, which is built from
    // it.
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
    // GridRows::finish removes the row at index 1 twice after the last block. The sum holds only
    // if no data row is lost there: 24 rows under one fixed row must give 25.
    EXPECT_EQ(desktop.grid()->Rows(), desktop.grid()->FixedRows() + downloaded());
    // writeHeader puts field i into column i - 1 of row 0, so the first field's name stands at 0,
    // 0.
    EXPECT_EQ(desktop.grid()->TextAt(0, 0), "ORDERNO");
}

TEST_F(TransfersTest, UploadWithReplaceGivesBackTheRowsThatDownloadWrote)
{
    type("SAMPLE.CUSTOMERS", "customers.txt");
    window->Download_Click();
    const int rows = downloaded();
    ASSERT_GT(rows, 0) << calls();
    const QByteArray before = contents("customers.txt");
    // PcFileLines ends each row with one "\r\n" and writes no header line, so the line ends count
    // the rows.
    EXPECT_EQ(before.count("\r\n"), rows);

    tickReplaceInConfig();
    ASSERT_TRUE(window->storage().ReplaceExisting);
    window->Upload_Click();
    EXPECT_TRUE(log->calls.contains(
        RecordingDesktop::box("Upload completed Successfully!", 64, "Keldor OLE Automation")))
        << calls();
    // A completed upload spends the flag, so the next upload does not empty its member unless the
    // box is ticked again.
    EXPECT_FALSE(window->storage().ReplaceExisting);

    type("SAMPLE.CUSTOMERS", "again.txt");
    window->Download_Click();
    // Rows added to the old ones instead of replacing them would show here as a larger total.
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
    // Two bytes past the first "\r\n" is the start of the second row: with the line end at 40 the
    // text goes in at 42. A good row thus comes before the refused one, and good rows follow it.
    bad.insert(bad.indexOf("\r\n") + 2, "50999 too short\r\n");
    QFile badFile(folder.filePath("bad.txt"));
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    badFile.write(bad);
    // Closing writes out what is buffered, so that the upload reads the whole file.
    badFile.close();

    tickReplaceInConfig();
    type("SAMPLE.ORDERS", "bad.txt");
    window->Upload_Click();
    EXPECT_FALSE(log->calls.contains(
        RecordingDesktop::box("Upload completed Successfully!", 64, "Keldor OLE Automation")));
    // The error list made for the transfer is released after a failure as well.
    EXPECT_FALSE(window->storage().errors);

    type("SAMPLE.ORDERS", "again.txt");
    window->Download_Click();
    EXPECT_EQ(downloaded(), rows) << calls();
    EXPECT_EQ(contents("again.txt"), contents("orders.txt"));
}

// The PC file box as people type it: ~ and relative paths from the home
// folder, since a window has no working folder of the user's.
TEST_F(TransfersTest, ThePcFileIsTakenFromTheHomeFolder)
{
    const QByteArray savedHome = qgetenv("HOME");
    const QString home = folder.filePath("home");
    // The last ASSERT before HOME is changed. The checks after it are EXPECTs, so one that fails
    // does not skip the restore at the end.
    ASSERT_TRUE(QDir().mkpath(home + "/sub"));
    qputenv("HOME", home.toUtf8());
    struct Case {
        const char *typed;
        QString path;
    };
    // An empty box stays empty, as it stands for the grid and not for the home folder. Only a ~
    // alone or before a slash is replaced: "~other" is a plain name and a ~ inside an absolute
    // path is kept. The ".." is not resolved.
    const Case cases[] = {
        {"", ""},
        {"~", home},
        {"~/orders.txt", home + "/orders.txt"},
        {"sub/../orders.txt", home + "/sub/../orders.txt"},
        {"orders.txt", home + "/orders.txt"},
        {"~other/x.txt", home + "/~other/x.txt"},
        {"/tmp/~/x.txt", "/tmp/~/x.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TarnwellMain::PcFilePath(c.typed), c.path) << c.typed;

    // The boxes are filled directly because type() would put the test's folder in front of the
    // name. The files are checked after the loop, since the second pass could still find the first
    // one's total.
    for (const char *typed : {"~/tilde.txt", "sub/relative.txt"}) {
        window->findChild<QLineEdit *>("FileName")->setText("SAMPLE.ORDERS");
        window->findChild<QLineEdit *>("PCfile")->setText(typed);
        window->Download_Click();
        EXPECT_GT(downloaded(), 0) << calls();
    }
    EXPECT_TRUE(QFile::exists(home + "/tilde.txt"));
    EXPECT_TRUE(QFile::exists(home + "/sub/relative.txt"));
    qputenv("HOME", savedHome);
}

// How a running transfer is told to stop: Esc, the Stop button, or a stop
// the desktop reports at its third ask.
enum class StopBy { Escape, StopButton, ThirdAsk };

struct StopCase {
    // Becomes part of the generated test's name, so letters, digits and no blanks.
    const char *name;
    const char *hostFile;
    // True for uploads too, where the PC file is the source. False sends the download to the grid
    // and adds the check that no results are shown.
    bool toFile;
    bool upload;
    bool replace;
    StopBy by;
    const char *box;
};

class TransferStopTest : public TransfersTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // Call it right before the transfer. The timer waits for the first events that are let
    // through, and those have to be the transfer's own.
    void stop(StopBy by)
    {
        if (by == StopBy::ThirdAsk) {
            // An upload asks before it counts a row, so the third ask comes with 2 rows done.
            desktop.stopAt = 3;
            return;
        }
        QTimer::singleShot(0, window.get(), [this, by] {
            auto *button = window->findChild<QPushButton *>("Stop");
            // A failure leaves just this lambda; no stop is sent then, and the test fails at the
            // missing box.
            ASSERT_TRUE(button && button->isVisible());
            if (by == StopBy::Escape)
                QTest::keyClick(window.get(), Qt::Key_Escape);
            else
                QTest::mouseClick(button, Qt::LeftButton);
        });
    }
};

// Each ending stops at the next block or row with the command line's text,
// after the pointer is normal, releases the objects and leaves the host's
// member as it was.
TEST_P(TransferStopTest, StopsWithItsBoxAndReleasesTheObjects)
{
    const StopCase &c = GetParam();
    // A child of a hidden window is not visible, so without this the check of the Stop button
    // would fail in every run.
    window->show();
    type(c.hostFile, "before.txt");
    window->Download_Click();
    // A stop at the third ask of an upload needs a third row to get there.
    ASSERT_GT(downloaded(), 2) << calls();
    const QByteArray before = contents("before.txt");

    if (c.replace)
        tickReplaceInConfig();
    type(c.hostFile, c.upload ? "before.txt" : (c.toFile ? "stopped.txt" : ""));
    // Cleared after the first download and the dialog, so the positions compared below belong to
    // the stopped transfer alone.
    log->calls.clear();
    stop(c.by);
    if (c.upload)
        window->Upload_Click();
    else
        window->Download_Click();

    const QString box = RecordingDesktop::box(c.box, 16, "Keldor OLE Automation");
    ASSERT_TRUE(log->calls.contains(box)) << calls();
    EXPECT_LT(log->calls.lastIndexOf("Pointer(Normal)"), log->calls.indexOf(box));
    const SharedStorage &storage = window->storage();
    EXPECT_FALSE(storage.errors || storage.connection || storage.request || storage.format || storage.catalog
                 || storage.sqlca || storage.paramFormat || storage.maintenance);
    EXPECT_FALSE(window->findChild<QPushButton *>("Stop")->isVisible());
    if (c.toFile && !c.upload) {
        // A download asks for a stop after a block is written. All rows of this file fit into the
        // first block of up to 128, so the stopped file is already complete, and abandon() closes
        // it.
        EXPECT_EQ(contents("stopped.txt"), before) << "the lines of the blocks before the stop stay";
    }
    if (!c.toFile) {
        // A stop returns before finish(), which is where the results are shown.
        EXPECT_FALSE(desktop.resultsShown);
    }
    // The flag is spent by the upload that reached the clear, which the stop undid.
    EXPECT_FALSE(storage.ReplaceExisting);

    // Without this the closing download could be stopped as well.
    desktop.stopAt = 0;
    type(c.hostFile, "after.txt");
    window->Download_Click();
    EXPECT_EQ(contents("after.txt"), before) << calls();
}

// SAMPLE.ORDERS has 24 rows in a single block, so a download stops after 24, even though that
// block was the last. Uploads ask row by row: a key or click is seen at the first ask, with 0 rows
// done.
INSTANTIATE_TEST_SUITE_P(
    Endings, TransferStopTest,
    ::testing::Values(
        StopCase{"DownloadToAFileByEsc", "SAMPLE.ORDERS", true, false, false, StopBy::Escape,
                 "Download stopped after 24 rows"},
        StopCase{"DownloadToTheGridByTheStopButton", "SAMPLE.ORDERS", false, false, false, StopBy::StopButton,
                 "Download stopped after 24 rows"},
        StopCase{"UploadWithReplaceAtItsThirdRow", "SAMPLE.CUSTOMERS", true, true, true, StopBy::ThirdAsk,
                 "Upload stopped after 2 rows; the member is as it was before"},
        StopCase{"UploadWithReplaceByTheStopButton", "SAMPLE.CUSTOMERS", true, true, true, StopBy::StopButton,
                 "Upload stopped after 0 rows; the member is as it was before"},
        StopCase{"UploadWithoutReplaceByEsc", "SAMPLE.ORDERS", true, true, false, StopBy::Escape,
                 "Upload stopped after 0 rows; the member is as it was before"}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

// While a transfer runs the buttons, the menus' shortcuts and the close box
// do nothing; Esc still stops it.
TEST_F(TransfersTest, WhileATransferRunsOnlyTheStopIsAnswered)
{
    window->show();
    type("SAMPLE.ORDERS", "orders.txt");
    QSignalSpy uploads(window->findChild<QPushButton *>("Upload"), &QPushButton::clicked);
    QSignalSpy exits(window->findChild<QPushButton *>("Exit"), &QPushButton::clicked);
    QStringList dialogs;
    QTimer::singleShot(0, window.get(), [&] {
        // Any dialog a shortcut wrongly opened is noted and closed.
        QTimer closer;
        // A modal dialog would hold this step in its own event loop; the timer fires in that loop
        // and closes it, so the test ends and can name the dialog.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                dialogs << modal->windowTitle();
                modal->close();
            }
        });
        closer.start(0);
        QTest::mouseClick(window->findChild<QPushButton *>("Upload"), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QPushButton *>("Exit"), Qt::LeftButton);
        for (const auto key : {Qt::Key_A, Qt::Key_C, Qt::Key_E})
            QTest::keyClick(window.get(), key, Qt::ControlModifier);
        QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
        window->close();
        // Esc comes last because it ends the transfer; everything above has to arrive while it
        // still runs.
        QTest::keyClick(window.get(), Qt::Key_Escape);
    });
    window->Download_Click();

    EXPECT_TRUE(log->calls.contains(
        RecordingDesktop::box("Download stopped after 24 rows", 16, "Keldor OLE Automation")))
        << calls();
    EXPECT_EQ(uploads.count(), 0);
    EXPECT_EQ(exits.count(), 0);
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(", ").toStdString();
    EXPECT_TRUE(window->isVisible());
    // The stop's box is the sole one: neither the Upload click nor a shortcut got as far as a
    // message.
    EXPECT_EQ(log->calls.filter("MsgBox").size(), 1) << calls();

    // Afterwards the window answers again.
    QTest::mouseClick(window->findChild<QPushButton *>("Upload"), Qt::LeftButton);
    EXPECT_EQ(uploads.count(), 1);
}

// The hint of an armed replace: shown from the Config dialog's OK on, gone
// while a transfer runs, back after an upload that did not spend the flag.
TEST_F(TransfersTest, AnArmedReplaceIsShownInTheStatusBar)
{
    window->show();
    auto *hint = window->findChild<QStatusBar *>("StatusBar1")->findChild<QLabel *>("replaceHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisible());
    tickReplaceInConfig();
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "The next upload empties its member first");

    type("SAMPLE.CUSTOMERS", "customers.txt");
    // Empty until the timer has run, which keeps "no events came through" apart from "the hint was
    // hidden".
    std::optional<bool> shownDuring;
    QTimer::singleShot(0, window.get(), [&] { shownDuring = hint->isVisible(); });
    window->Download_Click();
    ASSERT_TRUE(shownDuring.has_value()) << "the transfer let events through";
    EXPECT_FALSE(*shownDuring);
    EXPECT_TRUE(hint->isVisible()) << "a download leaves the flag armed";

    // One answer for one upload: the next Upload_Click finds no queued No and goes through.
    desktop.answers = {MsgAnswer::No};
    window->Upload_Click();
    EXPECT_TRUE(hint->isVisible()) << "an upload answered No leaves it armed";

    window->Upload_Click();
    EXPECT_TRUE(log->calls.contains(
        RecordingDesktop::box("Upload completed Successfully!", 64, "Keldor OLE Automation")))
        << calls();
    EXPECT_FALSE(hint->isVisible());
}

// A desktop whose next box runs a step of the test while it is up, as a
// modal box lets events through.
class SteppingDesktop : public RecordingDesktop {
public:
    using RecordingDesktop::RecordingDesktop;
    std::function<void()> duringBox;

    int MsgBox(const QString &prompt, int style, const QString &title) override
    {
        // The step is taken out before it runs, so a further box, even one opened by the step
        // itself, does not run it again. It runs before the box is logged.
        if (duringBox)
            std::exchange(duringBox, nullptr)();
        return RecordingDesktop::MsgBox(prompt, style, title);
    }
};

QStringList rowsOf(const keldor::hlxSystemListBox &list)
{
    QStringList rows;
    for (int row = 0; row < list.count(); ++row)
        rows << list.item(row)->text();
    return rows;
}

// An edit of systems.conf while a transfer runs changes the list only once
// it has ended, and the chosen system stays chosen.
TEST(TransferAndSystemsFile, TheListWaitsForTheTransfer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
    SystemsFile systems(folder.filePath("systems.conf"));
    systems.write("[OTHER]\ndriver = sqlite\npath = other\n");
    {
        // The inner block ends the window and both lists before the variable is unset and the
        // folder removed.
        auto log = std::make_shared<CallLog>();
        keldor::HostComponent component;
        SteppingDesktop desktop{log};
        TarnwellMain window(component, desktop);
        auto *list = window.findChild<keldor::hlxSystemListBox *>("hlxSystemListBox1");
        // LOCAL comes after the systems of the file, so it is row 1 here.
        ASSERT_EQ(rowsOf(*list), QStringList({"OTHER", "LOCAL"}));
        list->setCurrentRow(1);
        window.findChild<QLineEdit *>("FileName")->setText("SAMPLE.ORDERS");
        window.findChild<QLineEdit *>("PCfile")->setText(folder.filePath("orders.txt"));

        // Sees the watcher's news come while the transfer's box is up.
        keldor::hlxSystemListBox witness;
        // The new system goes in front and moves LOCAL from row 1 to row 2, so a selection kept by
        // row number would end on OTHER.
        const QStringList edited = {"NEW", "OTHER", "LOCAL"};
        QStringList duringTransfer;
        desktop.duringBox = [&] {
            systems.write("[NEW]\ndriver = sqlite\npath = new\n[OTHER]\ndriver = sqlite\npath = other\n");
            // Waits for the witness, up to 30 seconds. Until it shows the edit, an unchanged list
            // in the window could just mean that the news had not come yet.
            for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && rowsOf(witness) != edited;)
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            // One more pass gives the window's list its chance to change, should it not be holding
            // the news back.
            QApplication::processEvents();
            duringTransfer = rowsOf(*list);
        };
        window.Download_Click();
        ASSERT_EQ(rowsOf(witness), edited) << log->calls.join("\n").toStdString();
        EXPECT_EQ(duringTransfer, QStringList({"OTHER", "LOCAL"}));
        // No events are processed in between, so the list must have caught up by the time
        // Download_Click returns.
        EXPECT_EQ(rowsOf(*list), edited);
        EXPECT_EQ(list->SystemName(list->SelectedIndex()), "LOCAL");
    }
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace

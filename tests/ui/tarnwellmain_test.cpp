// The main window on a scripted component and a recording desktop: its state
// at start, layout and keys, the dialogs it shows, the exit, the web items
// and what the transfers get from it.
#include "tarnwellmain.h"

#include "hlxsystemlistbox.h"
#include "recordingdesktop.h"
#include "scriptedcomponent.h"
#include "systemsfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Two configured systems, so that the list has rows to choose from.
class MainWindowTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before the first window is built. The tests share this file,
    // so a test that rewrites it has to put these two sections back.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        systems = new SystemsFile(folder->filePath("systems.conf"));
        systems->write("[ALPHA]\ndriver = sqlite\npath = " + folder->filePath("alpha").toUtf8()
                       + "\n\n[BETA]\ndriver = sqlite\npath = " + folder->filePath("beta").toUtf8() + "\n");
    }
    static void TearDownTestSuite()
    {
        // The systems file lies in the folder, so it goes first and the directory after it.
        delete systems;
        delete folder;
    }

    // Looks the widget up by object name. As it returns a value it can't use ASSERT, so an unknown
    // name is recorded as a failure and null is handed back.
    template <typename T> T *control(const char *name)
    {
        T *found = window.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton *button(const char *name) { return control<QPushButton>(name); }
    keldor::hlxSystemListBox *systemList() { return control<keldor::hlxSystemListBox>("hlxSystemListBox1"); }

    static QTemporaryDir *folder;
    static SystemsFile *systems;
    // The declaration order matters here: the component takes the script, the desktop takes the
    // script's log, and the window takes both. The window is destroyed first, while the objects it
    // was given still exist. Component calls and message boxes land in one log, so their order can
    // be compared.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    ScriptedComponent component{script};
    RecordingDesktop desktop{script->log};
    TarnwellMain window{component, desktop};
};

QTemporaryDir *MainWindowTest::folder = nullptr;
SystemsFile *MainWindowTest::systems = nullptr;

void press(QWidget *widget, Qt::Key key)
{
    // sendEvent delivers at once, so the outcome can be checked on return. Both halves are needed
    // because Qt buttons click on the release of Space, not on its press.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
}

// Acts on the modal dialog that the next call shows, once it runs.
void onModalDialog(std::function<void(QDialog &)> act)
{
    // Must be queued before the call that opens the dialog, as the timer fires inside the dialog's
    // own loop. The act has to close the dialog, or that call never returns.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The program's own dialogs are shown without a parent. The file chooser does have one, so
        // its test queues a timer of its own.
        EXPECT_EQ(dialog->parentWidget(), nullptr);
        act(*dialog);
    });
}

// The object names of the widgets Tab visits, from first round to first.
QStringList tabStops(QWidget *first)
{
    // Follows Qt's focus chain, a ring that also holds widgets Tab passes over. The loop tests at
    // its end, so first itself is counted, and it stops on coming round to first again.
    QStringList names;
    QWidget *widget = first;
    do {
        // Comparing with the whole flag accepts StrongFocus, which includes TabFocus, and rejects
        // ClickFocus. isVisibleTo asks whether a widget would show if its window did, so the
        // window need not be open.
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled()
            && widget->isVisibleTo(first->window()))
            names << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return names;
}

TEST_F(MainWindowTest, StartsWithNothingHeldAndExitFocused)
{
    window.show();
    EXPECT_EQ(window.windowTitle(), "Tarnwell Object Sample");
    EXPECT_EQ(window.focusWidget(), button("Exit"));

    const SharedStorage &storage = window.storage();
    EXPECT_FALSE(storage.ReplaceExisting);
    // These are what a transfer leaves behind; before the first one they must all be empty.
    EXPECT_FALSE(storage.errors || storage.connection || storage.request || storage.format || storage.catalog
                 || storage.sqlca || storage.paramFormat || storage.maintenance);
    EXPECT_TRUE(window.messages().msgTitle.isEmpty());
    EXPECT_EQ(window.messages().msgStyle, 0);
    EXPECT_TRUE(control<QLineEdit>("FileName")->text().isEmpty());
    EXPECT_TRUE(control<QLineEdit>("PCfile")->text().isEmpty());
    // The index -1 means that no row is chosen; the list does not preselect its first system.
    EXPECT_EQ(systemList()->SelectedIndex(), -1);
    // An empty log shows that building and showing the window neither called the component nor
    // raised a message box.
    EXPECT_TRUE(script->log->calls.isEmpty()) << script->log->calls.join("\n").toStdString();
}

TEST_F(MainWindowTest, TabRunsThroughButtonsListAndTextBoxesOnly)
{
    // The walk starts at Exit, which has the focus at start, so the list reads in the order a user
    // meets the controls.
    EXPECT_EQ(tabStops(button("Exit")),
              QStringList({"Exit", "Upload", "Download", "hlxSystemListBox1", "FileName", "PCfile"}));
    for (const char *name : {"Label1", "Label2", "Label3"})
        EXPECT_EQ(control<QLabel>(name)->focusPolicy(), Qt::NoFocus) << name;
    EXPECT_EQ(control<QGroupBox>("Frame2")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(control<QStatusBar>("StatusBar1")->focusPolicy(), Qt::NoFocus);
    // An autoDefault button would claim the Enter key when it gets the focus. With both flags off,
    // Enter on Exit depends on the window's own key handling.
    for (QPushButton *b : window.findChildren<QPushButton *>())
        EXPECT_FALSE(b->autoDefault() || b->isDefault()) << b->objectName().toStdString();
}

TEST_F(MainWindowTest, FixedWindowWithTheDesignedClientArea)
{
    window.show();
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);

    const int menuHeight = window.menuBar()->height();
    // The height of the menu bar depends on the style, so it is measured. The rest is fixed: 384
    // for the central area and 27 for the status bar make 411.
    EXPECT_EQ(window.size(), QSize(478, menuHeight + 411));
    EXPECT_EQ(window.centralWidget()->geometry(), QRect(0, menuHeight, 478, 384));
    EXPECT_EQ(control<QStatusBar>("StatusBar1")->geometry(), QRect(0, menuHeight + 384, 478, 27));
    EXPECT_TRUE(control<QStatusBar>("StatusBar1")->currentMessage().isEmpty());

    // The text boxes lie on the window, over the frame and above it.
    QLineEdit *fileName = control<QLineEdit>("FileName");
    EXPECT_EQ(fileName->parentWidget(), window.centralWidget());
    EXPECT_EQ(fileName->geometry(), QRect(136, 200, 225, 24));
    // The two geometries can be compared directly because the text box and the frame are both
    // placed in the central widget's coordinates.
    EXPECT_TRUE(control<QGroupBox>("Frame2")->geometry().contains(fileName->geometry()));
    // Qt draws siblings in the order of the child list, later ones on top. The text box is no
    // child of the frame, so it would vanish behind it if it came earlier in this list.
    const QObjectList &stack = window.centralWidget()->children();
    EXPECT_GT(stack.indexOf(fileName), stack.indexOf(control<QGroupBox>("Frame2")));
    EXPECT_EQ(control<QLabel>("Label2")->parentWidget(), control<QGroupBox>("Frame2"));
    EXPECT_EQ(systemList()->geometry(), QRect(136, 24, 321, 137));
    // The line is 480 wide in an area of 478, so it reaches past the right edge and shows no gap
    // there.
    EXPECT_EQ(control<QWidget>("Line1")->geometry(), QRect(0, 0, 480, 1));
}

TEST_F(MainWindowTest, MenusCarryTheirCaptionsAndShortcuts)
{
    const struct {
        const char *name;
        const char *caption;
        const char *shortcut;
    } items[] = {
        {"mnuConfig", "&Configuration", "Ctrl+C"},
        {"mnuSystems", "Host &Systems...", ""},
        {"mnuChoosePCFile", "Choose PC &File...", "Ctrl+O"},
        {"mnuClose", "&Exit", "Ctrl+E"},
        {"mnuKeldorhome", "Keldor &Home Page", "Ctrl+H"},
        {"mnuFTP", "Keldor &Service", "Ctrl+S"},
        {"mnuabout", "&About", "Ctrl+A"},
    };
    for (const auto &item : items) {
        QAction *action = window.findChild<QAction *>(item.name);
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), item.caption);
        // An action without a shortcut gives an empty string, which is what the Host Systems row
        // expects.
        EXPECT_EQ(action->shortcut().toString(), item.shortcut);
    }
    QStringList menus;
    // The bar lists only its top-level menus. Web is not one of them, so it is looked up by its
    // object name below.
    for (QAction *menu : window.menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Help"}));
    EXPECT_EQ(control<QMenu>("mnuWeb")->title(), "Web");
}

// The file dialog starts in the folder of the typed path, else at home, and
// its choice goes into the box; Cancel leaves the box as it was.
TEST_F(MainWindowTest, ChoosePcFileStartsWhereThePathPointsAndFillsTheBox)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath("data"));
    // HOME is shared by the whole process, so it is kept here and put back after the last case.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    auto *pcFile = control<QLineEdit>("PCfile");
    // An empty box starts at home. A relative path counts from home, so "data/orders.txt" opens
    // home's data folder. In the third row "~" stands for home, but the folder "missing" does not
    // exist, so the chooser falls back to home. The last row names an existing folder and cancels,
    // so the typed text stays.
    const struct {
        QString typed;
        QString folder;
        bool accept;
        QString boxAfter;
    } cases[] = {
        {"", home.path(), true, home.filePath("chosen.txt")},
        {"data/orders.txt", home.filePath("data"), true, home.filePath("data/chosen.txt")},
        {"~/missing/orders.txt", home.path(), true, home.filePath("chosen.txt")},
        {folder->filePath("x.txt"), folder->path(), false, folder->filePath("x.txt")},
    };
    for (const auto &c : cases) {
        pcFile->setText(c.typed);
        QString started;
        // The chooser belongs to the main window, unlike the design's dialogs.
        QTimer::singleShot(0, [&] {
            auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->parentWidget(), &window);
            started = chooser->directory().absolutePath();
            if (!c.accept) {
                chooser->reject();
                return;
            }
            chooser->selectFile("chosen.txt");
            // QFileDialog declares accept() protected while QDialog has it public. The cast gets
            // past that, and the virtual call still runs the chooser's own version.
            static_cast<QDialog *>(chooser)->accept();
        });
        QAction *item = window.findChild<QAction *>("mnuChoosePCFile");
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_EQ(started, c.folder) << c.typed.toStdString();
        EXPECT_EQ(pcFile->text(), c.boxAfter) << c.typed.toStdString();
    }
    qputenv("HOME", savedHome);
}

TEST_F(MainWindowTest, ConfigSetsTheFlagOnlyByOkAndOpensUntickedEachTime)
{
    const auto tickAndOk = [](QDialog &dialog) {
        dialog.findChild<QCheckBox *>("chkReplace")->setCheckState(Qt::Checked);
        dialog.findChild<QPushButton *>("OK")->click();
    };
    // First round: ticked and confirmed with OK, so the flag becomes true.
    onModalDialog(tickAndOk);
    window.mnuConfig_Click();
    EXPECT_TRUE(window.storage().ReplaceExisting);

    bool untickedOnReopen = false;
    onModalDialog([&](QDialog &dialog) {
        // Read before the box is ticked. The flag is true by now, yet the dialog opens unticked,
        // so the box doesn't reflect the stored setting.
        untickedOnReopen = dialog.findChild<QCheckBox *>("chkReplace")->checkState() == Qt::Unchecked;
        dialog.findChild<QCheckBox *>("chkReplace")->setCheckState(Qt::Checked);
        dialog.close();
    });
    window.mnuConfig_Click();
    EXPECT_TRUE(untickedOnReopen);
    // Closing without OK leaves the flag as the first round set it.
    EXPECT_TRUE(window.storage().ReplaceExisting);

    // Since the dialog opens unticked, pressing OK without touching the box stores false and so
    // clears a flag set earlier.
    onModalDialog([](QDialog &dialog) { dialog.findChild<QPushButton *>("OK")->click(); });
    window.mnuConfig_Click();
    EXPECT_FALSE(window.storage().ReplaceExisting);
}

TEST_F(MainWindowTest, AboutShowsTheUneditedTextEachTime)
{
    QString original;
    onModalDialog([&](QDialog &dialog) {
        auto *box = dialog.findChild<QPlainTextEdit *>("About");
        original = box->toPlainText();
        // The text can be changed while the dialog is open; the second opening must not show what
        // was typed in the first.
        box->setPlainText("edited");
        dialog.findChild<QPushButton *>("Command1")->click();
    });
    window.mnuabout_Click();

    QString reopened;
    onModalDialog([&](QDialog &dialog) {
        reopened = dialog.findChild<QPlainTextEdit *>("About")->toPlainText();
        dialog.close();
    });
    window.mnuabout_Click();
    // Two empty texts would also be equal, so the comparison below means something only when the
    // first one has content.
    EXPECT_FALSE(original.isEmpty());
    EXPECT_EQ(reopened, original);
}

TEST_F(MainWindowTest, AnOpenResultsWindowKeepsTheProgramRunningAfterExit)
{
    // The whole test rests on this Qt setting: the event loop ends by itself once the last window
    // is closed.
    ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
    window.show();
    QWidget results;  // a window without owner, as the results window is
    results.show();

    bool resultsOpenAfterExit = false;
    bool resultsClosed = false;
    bool endedWithMainWindow = false;
    // The signal should arrive only after the results window has gone. If it comes earlier,
    // resultsClosed is still false and the flag records that the main window ended the program.
    const auto ending = QObject::connect(qApp, &QGuiApplication::lastWindowClosed,
                                         [&] { endedWithMainWindow = !resultsClosed; });
    QTimer::singleShot(0, [&] {
        window.Exit_Click();
        // The second zero timer gives the event loop another pass after Exit. If Exit ended the
        // loop itself, this step would not run and resultsOpenAfterExit would stay false.
        QTimer::singleShot(0, [&] {
            resultsOpenAfterExit = results.isVisible();
            // Set before close(), because closing the window is what brings on lastWindowClosed
            // and its handler reads this flag.
            resultsClosed = true;
            results.close();
        });
    });
    // If nothing ends the loop, the guard does so after 30 seconds with code 1, and the check for
    // 0 fails instead of the test hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
    guard.start(30000);

    EXPECT_EQ(QApplication::exec(), 0);
    // The handler refers to locals of this test, and qApp lives on, so the connection must not
    // outlast them.
    QObject::disconnect(ending);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(resultsOpenAfterExit);
    EXPECT_FALSE(endedWithMainWindow);
}

TEST_F(MainWindowTest, EnterOrSpaceOnExitEndsAtOnce)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // The key of the previous round has closed the window. Closing only hides it here, so the
        // same object can be shown again for the next key.
        window.show();
        press(button("Exit"), key);
        EXPECT_FALSE(window.isVisible()) << key;
    }
}

// Each way out: Exit and File > Exit release what a transfer left, the
// close box does not.
TEST_F(MainWindowTest, ExitAndMenuExitReleaseTheTransferObjectsCloseBoxDoesNot)
{
    // Each row pairs a way of closing with whether the storage must be empty afterwards.
    const struct {
        std::function<void(TarnwellMain &)> close;
        bool releases;
    } ways[] = {
        {[](TarnwellMain &w) { w.Exit_Click(); }, true},
        {[](TarnwellMain &w) { w.mnuClose_Click(); }, true},
        {[](TarnwellMain &w) { w.close(); }, false},
    };
    for (const auto &way : ways) {
        // A download that succeeds leaves its objects held.
        window.show();
        systemList()->setCurrentRow(0);
        control<QLineEdit>("FileName")->setText("SAMPLE.ORDERS");
        script->descriptions = {ScriptedDescription{{ScriptedField{3, "CODE"}}, 3}};
        script->blocks = {ScriptedBlock{keldor::kLastBlock, "abc"}};
        // Both counters go back to zero so that each round plays the script from its start;
        // otherwise the second download would begin where the first one stopped.
        script->describes = script->fetches = 0;
        window.Download_Click();
        // Makes sure that the download did leave something held. Without it, the two releasing
        // ways would pass even if nothing had been there to release.
        ASSERT_TRUE(window.storage().errors) << script->log->calls.join("\n").toStdString();
        way.close(window);
        EXPECT_FALSE(window.isVisible());
        // Released means that both objects are gone. For the close box the left side has to be
        // false, so at least one of the two is still held.
        EXPECT_EQ(!window.storage().errors && !window.storage().sqlca, way.releases);
    }
}

TEST_F(MainWindowTest, TransfersReadTheSelectionWhenTheyStart)
{
    // The same steps run for both directions through a pointer to the handler, as download and
    // upload share these rules.
    for (auto click : {&TarnwellMain::Download_Click, &TarnwellMain::Upload_Click}) {
        script->log->calls.clear();
        systemList()->setCurrentRow(-1);
        (window.*click)();
        // The message goes to the recording desktop, so no real box opens and the handler returns
        // without anyone answering it.
        EXPECT_TRUE(script->log->calls.contains(
            RecordingDesktop::box("System name must be selected", 16, "Keldor OLE Automation")))
            << script->log->calls.join("\n").toStdString();

        script->log->calls.clear();
        // A nonzero code for Connect is enough here: only the name passed to Open matters, so no
        // descriptions or blocks are scripted.
        script->setCode("connection.Connect", 8);
        control<QLineEdit>("FileName")->setText("SAMPLE.ORDERS");
        control<QLineEdit>("PCfile")->setText(folder->filePath("orders.txt"));
        // The row is chosen after the earlier call without a selection. Row 1 is BETA, so the log
        // shows whether the handler read the current row and not row 0 or an earlier choice.
        systemList()->setCurrentRow(1);
        (window.*click)();
        EXPECT_TRUE(script->log->calls.contains("connection.Open(BETA)"))
            << script->log->calls.join("\n").toStdString();
    }
}

TEST_F(MainWindowTest, AFaultySectionsRowIsGreyAmongTheSystems)
{
    const QByteArray good = "[ALPHA]\ndriver = sqlite\npath = " + folder->filePath("alpha").toUtf8() + "\n";
    systems->write(good + "[BAD]\ndriver = postgresql\nconninfo = password=s3cret\n");
    systemList()->reload();
    // The faulty section is still listed: ALPHA, BAD and one row that is not from the file make
    // three, with BAD at index 1.
    ASSERT_EQ(systemList()->count(), 3);
    const QPalette colours = systemList()->palette();
    EXPECT_EQ(systemList()->item(1)->foreground().color(), colours.color(QPalette::Disabled, QPalette::Text));
    // Guards the check above: in a palette with equal colours for both states, an ordinary row
    // would pass as grey.
    EXPECT_NE(colours.color(QPalette::Disabled, QPalette::Text),
              colours.color(QPalette::Active, QPalette::Text));

    // Writes back the two sections the suite began with, since later tests build their windows
    // from the same file and expect BETA in row 1.
    systems->write(good + "\n[BETA]\ndriver = sqlite\npath = " + folder->filePath("beta").toUtf8() + "\n");
    systemList()->reload();
}

// A stand-in xdg-open first on PATH notes its argument and exits with the
// code a test writes into a file.
class WebItemsTest : public MainWindowTest {
protected:
    // PATH is changed after the fixture's window has been built, so the handlers must look
    // xdg-open up when they are called.
    void SetUp() override
    {
        ASSERT_TRUE(bin.isValid());
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script stores its first argument without a newline, so the address can be compared
        // as it stands, and then exits with the number found in the file "code". It calls cat by
        // its full path because PATH will hold no other folder.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + bin.filePath("address").toUtf8()
                     + "'\nexit $(/bin/cat '" + bin.filePath("code").toUtf8() + "')\n");
        // Closing flushes the text, so the script is complete on disk before it is first run.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedPath = qgetenv("PATH");
        // Replaces PATH entirely instead of adding to it, so a lookup by name can find no real
        // xdg-open or browser on the test machine.
        qputenv("PATH", bin.path().toUtf8());
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    // Calls one menu handler with the given index and gives back the address it passed on. The
    // exit code is written first because the script reads it while the handler runs. The address
    // file is read straight after the call, which relies on the handler waiting for the program to
    // end.
    QString open(void (TarnwellMain::*item)(int16_t), int16_t index, int exitCode)
    {
        QFile code(bin.filePath("code"));
        EXPECT_TRUE(code.open(QIODevice::WriteOnly));
        code.write(QByteArray::number(exitCode));
        code.close();
        (window.*item)(index);
        QFile address(bin.filePath("address"));
        return address.open(QIODevice::ReadOnly) ? QString::fromUtf8(address.readAll()) : QString();
    }

    QTemporaryDir bin;
    QByteArray savedPath;
};

TEST_F(WebItemsTest, EachItemOpensItsOwnAddressWhateverTheIndex)
{
    // The handlers take an index as members of a control array would; 0, 1 and even a negative one
    // must lead to the same address.
    for (int16_t index : {0, 1, -3}) {
        const QString home = open(&TarnwellMain::mnuKeldorhome_Click, index, 0);
        EXPECT_TRUE(home.startsWith("http://") && home.endsWith("/keldor")) << home.toStdString();
        const QString service = open(&TarnwellMain::mnuFTP_Click, index, 0);
        EXPECT_TRUE(service.startsWith("ftp://") && service.endsWith("/ombrix/products/keldor/win32/"))
            << service.toStdString();
    }
    // A start that returns 0 stays silent: no message box and no call to the component.
    EXPECT_TRUE(script->log->calls.isEmpty()) << script->log->calls.join("\n").toStdString();
}

TEST_F(WebItemsTest, AFailedStartIsReportedInAPlainBoxWithoutTitle)
{
    open(&TarnwellMain::mnuKeldorhome_Click, 0, 3);
    open(&TarnwellMain::mnuFTP_Click, 1, 7);
    // Exit code 3, which xdg-open uses when a required tool can't be found, has a message of its
    // own. Other failures, like the 7 here, get the general text with the number appended. Joining
    // the whole log also proves that there was one box per call, in this order.
    EXPECT_EQ(
        script->log->calls.join("\n"),
        QStringList({RecordingDesktop::box("Unable to locate web browser.", 0),
                     RecordingDesktop::box("Error attempting to start web browser.  Return Code:  7", 0)})
            .join("\n"));
    // The boxes carry no title, and the stored one is left empty as well.
    EXPECT_TRUE(window.messages().msgTitle.isEmpty());
}

}  // namespace

// Outside the namespace: Q_INIT_RESOURCE declares a global function.
TEST(ProgramIcon, HasA32And16PictureOfSixteenColours)
{
    // Registers the compiled-in pictures explicitly. When resources come from a static library,
    // the linker may drop their automatic registration, and the paths below would not be found.
    Q_INIT_RESOURCE(resources);
    for (int size : {32, 16}) {
        const QImage icon(QStringLiteral(":/icons/tarnwell-%1.png").arg(size));
        // A picture that can't be loaded has the size 0 by 0, so this check covers its presence
        // too.
        EXPECT_EQ(icon.size(), QSize(size, size));
        QSet<QRgb> colours;
        // Fully transparent pixels are left out, so the background doesn't use up one of the
        // sixteen colours. The set holds whole RGBA values: the same colour with another opacity
        // counts as a second one.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (qAlpha(icon.pixel(x, y)) != 0)
                    colours.insert(icon.pixel(x, y));
        // A picture in a single colour would be a blank square, so at least two are required.
        EXPECT_GT(colours.size(), 1) << size;
        EXPECT_LE(colours.size(), 16) << size;
    }
}

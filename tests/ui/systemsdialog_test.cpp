// The host systems dialog with its real widgets: the list of systems.conf,
// Add, Edit and Remove through the form writing the file, a refused entry,
// Test against a real PostgreSQL server (with and without the password box)
// and a failing system, and Open File.
#include "hlxsystemlistbox.h"
#include "passworddialog.h"
#include "passwordserver.h"
#include "systementrydialog.h"
#include "systemsdialog.h"
#include "systemsfile.h"
#include "tarnwellmain.h"
#include "testhosts.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The tests compare the file byte for byte, so its comments, blank lines and section order all
// matter. PAY carries a password so that one section is refused while its neighbours stay usable.
const QByteArray kFile = "# our systems\n"
                         "[SALES]\n"
                         "driver = postgresql\n"
                         "conninfo = host=db dbname=sales\n"
                         "\n"
                         "; refused: a secret\n"
                         "[PAY]\n"
                         "driver = postgresql\n"
                         "conninfo = host=db password=s3cret\n"
                         "\n"
                         "[ARCHIVE]\n"
                         "driver = sqlite\n"
                         "path = /srv/archive\n";

// Gives one string per column and an empty one for a cell without an item. Comparing with a list
// of four therefore also fixes the number of columns.
QStringList row(QTableWidget *table, int r)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return texts;
}

// Runs fill on the form that the next click opens, once it is up.
void onNextForm(std::function<void(SystemEntryDialog *)> fill)
{
    // A zero timer fires only once an event loop runs, which is the loop of the modal form. Call
    // this before the click that opens the form, because that click does not return until the form
    // has closed. Whatever fill captures by reference has to live until then.
    QTimer::singleShot(0, [fill] {
        auto *form = qobject_cast<SystemEntryDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr) << "no form";
        fill(form);
    });
}

void save(SystemEntryDialog *form)
{
    // Goes through the real button, so the form's own checks run. The click is synchronous: on
    // return the form has either accepted the entry or shown its refusal.
    form->findChild<QDialogButtonBox *>("buttons")->button(QDialogButtonBox::Save)->click();
}

// The sections are on disk before a test body builds its dialog, so the list is filled from kFile
// unless the test rewrites or removes the file first.
class SystemsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        systems.write(kFile);
    }

    QByteArray contents() const
    {
        // Reads the file afresh on each call. The marker "(none)" tells a file that can't be
        // opened from an empty one, which gives an empty array.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    QTableWidget *table(SystemsDialog &dialog) { return dialog.findChild<QTableWidget *>("systems"); }
    void select(SystemsDialog &dialog, const QString &name)
    {
        // Matches the first column exactly, case included. A name that is not listed leaves the
        // selection as it was, so the checks that follow would then see the wrong row.
        QTableWidget *list = table(dialog);
        for (int r = 0; r < list->rowCount(); ++r) {
            if (list->item(r, 0) && list->item(r, 0)->text() == name)
                list->selectRow(r);
        }
    }
    // Returns only after any modal dialog the button opens has closed; the action for that dialog
    // must be queued beforehand.
    void click(SystemsDialog &dialog, const char *name) { dialog.findChild<QPushButton *>(name)->click(); }
    QString result(SystemsDialog &dialog) { return dialog.findChild<QLabel *>("testResult")->text(); }

    // The order of these three members counts: path is built from folder and systems from path.
    // Destruction runs the other way, so the directory is removed last.
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("systems.conf"));
    SystemsFile systems{path};
};

TEST_F(SystemsDialogTest, ListsEachSectionWithItsDriverWhereAndState)
{
    SystemsDialog dialog(nullptr);
    QTableWidget *list = table(dialog);
    // Three sections plus the LOCAL row, which follows them without standing in the file.
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(row(list, 0), (QStringList{"SALES", "postgresql", "usable", "host=db dbname=sales"}));
    // A refused section keeps its row and its driver, but the reason takes the place of "usable"
    // and the last column stays empty, so the password does not appear there.
    EXPECT_EQ(row(list, 1), (QStringList{"PAY", "postgresql", "PAY: a password in conninfo is refused", ""}));
    EXPECT_EQ(row(list, 2), (QStringList{"ARCHIVE", "sqlite", "usable", "/srv/archive"}));
    EXPECT_EQ(list->item(3, 0)->text(), QStringLiteral("LOCAL"));
    // The password must not leak through tooltips either. Each cell is dereferenced without a
    // check, so each of them needs an item.
    for (int r = 0; r < list->rowCount(); ++r) {
        for (int c = 0; c < list->columnCount(); ++c)
            EXPECT_FALSE(list->item(r, c)->toolTip().contains("s3cret")) << r << "," << c;
    }
    // LOCAL has no section to edit or remove, but can be tested.
    select(dialog, "LOCAL");
    EXPECT_FALSE(dialog.findChild<QPushButton *>("edit")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QPushButton *>("remove")->isEnabled());
    EXPECT_TRUE(dialog.findChild<QPushButton *>("test")->isEnabled());
    select(dialog, "PAY");
    // A refused section can still be edited; that is the way to mend it.
    EXPECT_TRUE(dialog.findChild<QPushButton *>("edit")->isEnabled());
}

TEST_F(SystemsDialogTest, AddWritesTheFormsSectionAndKeepsTheRestOfTheFile)
{
    SystemsDialog dialog(nullptr);
    onNextForm([](SystemEntryDialog *form) {
        form->findChild<QLineEdit *>("systemName")->setText("BOOKS");
        form->findChild<QComboBox *>("driver")->setCurrentText("postgresql");
        // The choice of driver decides which key fields the form offers: postgresql hides the path
        // and shows conninfo. The form isn't asked for visibility on screen but for the hidden
        // flag set on the field itself.
        EXPECT_TRUE(form->findChild<QLineEdit *>("key_path")->isHidden());
        EXPECT_FALSE(form->findChild<QLineEdit *>("key_conninfo")->isHidden());
        form->findChild<QLineEdit *>("key_conninfo")->setText("service=books");
        form->findChild<QLineEdit *>("key_textwidth")->setText("200");
        form->findChild<QLineEdit *>("codepage")->setText("ISO-8859-15");
        save(form);
    });
    click(dialog, "add");
    // The new section goes to the end after one blank line, and everything before it stays as it
    // was. The hidden path field leaves no line behind.
    EXPECT_EQ(contents(), kFile
                              + "\n[BOOKS]\ndriver = postgresql\nconninfo = service=books\ntextwidth = 200\n"
                                "codepage = ISO-8859-15\n");
    // BOOKS comes after ARCHIVE, in row 3, which LOCAL held before the save.
    EXPECT_EQ(row(table(dialog), 3), (QStringList{"BOOKS", "postgresql", "usable", "service=books"}));
    EXPECT_TRUE(table(dialog)->item(3, 0)->isSelected());
}

TEST_F(SystemsDialogTest, ARefusedEntryShowsTheFilesMessageAndWritesNothing)
{
    SystemsDialog dialog(nullptr);
    QString refusal;
    bool stayedOpen = false;
    onNextForm([&](SystemEntryDialog *form) {
        form->findChild<QLineEdit *>("systemName")->setText("NEW");
        form->findChild<QComboBox *>("driver")->setCurrentText("postgresql");
        form->findChild<QLineEdit *>("key_conninfo")->setText("host=db password=s3cret");
        save(form);
        // Has to be read before reject() below, which closes the form in any case.
        stayedOpen = form->isVisible();
        refusal = form->findChild<QLabel *>("refusal")->text();
        // A refused form stays in its modal loop; without this the click on "add" would never
        // return.
        form->reject();
    });
    click(dialog, "add");
    EXPECT_TRUE(stayedOpen);
    // The form gives the reason first and names the system later in the text, whereas the list
    // puts the name in front, as in "PAY: a password in conninfo is refused".
    EXPECT_TRUE(refusal.startsWith("a password in conninfo is refused")) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("host system NEW")) << refusal.toStdString();
    EXPECT_FALSE(refusal.contains("s3cret"));
    EXPECT_EQ(contents(), kFile);
    EXPECT_EQ(table(dialog)->rowCount(), 4);
}

TEST_F(SystemsDialogTest, EditMendsASectionInPlaceAndStartsWithoutARefusedValue)
{
    SystemsDialog dialog(nullptr);
    select(dialog, "PAY");
    QString shown;
    onNextForm([&](SystemEntryDialog *form) {
        // Taken before setText overwrites the field, so it holds what the form started with.
        shown = form->findChild<QLineEdit *>("key_conninfo")->text();
        EXPECT_EQ(form->findChild<QLineEdit *>("systemName")->text(), QStringLiteral("PAY"));
        form->findChild<QLineEdit *>("key_conninfo")->setText("service=pay");
        save(form);
    });
    click(dialog, "edit");
    // The stored conninfo contains a password, so the field starts empty instead of showing
    // "host=db password=s3cret".
    EXPECT_EQ(shown, QString());
    QByteArray expected = kFile;
    // Just this one line may differ. The comment above [PAY] and the blank lines around the
    // section have to survive the save.
    expected.replace("conninfo = host=db password=s3cret\n", "conninfo = service=pay\n");
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(row(table(dialog), 1), (QStringList{"PAY", "postgresql", "usable", "service=pay"}));
}

TEST_F(SystemsDialogTest, RemoveAsksAndTakesTheSectionAway)
{
    SystemsDialog dialog(nullptr);
    select(dialog, "SALES");
    // The question is a modal message box, so the answer is queued before the click, as with the
    // forms.
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Yes)->click();
    });
    click(dialog, "remove");
    QByteArray expected = kFile;
    // The blank line after the section goes with it, while the comments before [SALES] and [PAY]
    // stay. The file then runs from "# our systems" straight to "; refused: a secret".
    expected.replace("[SALES]\ndriver = postgresql\nconninfo = host=db dbname=sales\n\n", "");
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(table(dialog)->item(0, 0)->text(), QStringLiteral("PAY"));
}

TEST_F(SystemsDialogTest, TestOfASystemWithoutAServerShowsTheReason)
{
    // libpq takes a host that begins with a slash as the directory of a Unix socket. The temporary
    // folder holds no such socket, so connecting fails at once and without any network.
    systems.writeTest("driver = postgresql\nconninfo = host=" + folder.path().toUtf8()
                      + " port=1 dbname=none\n");
    SystemsDialog dialog(nullptr);
    select(dialog, "TEST");
    click(dialog, "test");
    EXPECT_TRUE(result(dialog).startsWith("TEST: KLD")) << result(dialog).toStdString();
    EXPECT_TRUE(result(dialog).contains("host system TEST")) << result(dialog).toStdString();
}

TEST_F(SystemsDialogTest, OpenFileMakesTheFileFromTheTemplateAndOpensIt)
{
    // SetUp has written the file already; it must be gone for the dialog to create it from the
    // template.
    QFile::remove(path);
    QStringList opened;
    int32_t answer = 42;
    // The third argument stands in for starting an editor: it notes the path and returns a code.
    // It captures answer by reference, so the later change to 31 reaches the second click.
    SystemsDialog dialog(nullptr, nullptr, [&](const QString &file) {
        opened << file;
        return answer;
    });
    click(dialog, "openFile");
    EXPECT_EQ(opened, QStringList{path});
    EXPECT_EQ(contents(), keldor::SystemsFileEditor::templateText());
    // The list is read again after the file is made. The template defines no system of its own, so
    // LOCAL moves up to row 0.
    EXPECT_EQ(table(dialog)->item(0, 0)->text(), QStringLiteral("LOCAL"));
    // The code 42 counts as a successful start and leaves no message; 31 below is reported as a
    // failure.
    EXPECT_EQ(result(dialog), QString());

    answer = 31;  // no program for the file
    click(dialog, "openFile");
    EXPECT_TRUE(result(dialog).startsWith("no program to edit the file could be started (code 31)"));
    // The second click finds the file present and leaves its contents alone, even though the start
    // fails.
    EXPECT_EQ(contents(), keldor::SystemsFileEditor::templateText());
}

TEST(SystemsDialogOnPostgreSQL, TestShowsTheServersVersion)
{
    TestHost host(TestHostFactory::postgresql());
    requireHost(host);
    // A skip or fatal failure raised inside requireHost leaves only that function, so the test has
    // to look for it and return by itself.
    if (IsSkipped() || HasFatalFailure())
        return;
    host.job("LIB");  // the system's schema exists
    SystemsDialog dialog(nullptr);
    auto *list = dialog.findChild<QTableWidget *>("systems");
    ASSERT_EQ(list->item(0, 0)->text(), QStringLiteral("TEST"));
    list->selectRow(0);
    dialog.findChild<QPushButton *>("test")->click();
    const QString shown = dialog.findChild<QLabel *>("testResult")->text();
    // The prefix matches any two-digit major version from 10 to 19, so the test isn't tied to one
    // server release.
    EXPECT_TRUE(shown.startsWith("TEST: PostgreSQL 1")) << shown.toStdString();
}

class SystemsDialogPassword : public PasswordServerTest {};

TEST_F(SystemsDialogPassword, TestAsksThePasswordInTheWindowsBox)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString password = QString::fromStdString(server_->password());
    QString asked;
    // Queued before the dialog exists, yet it runs only in the loop of the password box that the
    // Test button brings up. The locals it captures by reference outlive that click.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<PasswordDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no password box";
        asked = box->findChild<QLabel *>("Prompt")->text();
        box->findChild<QLineEdit *>("Password")->insert(password);
        box->findChild<QDialogButtonBox *>("Buttons")->button(QDialogButtonBox::Ok)->click();
    });
    // The other tests pass a null prompt; this one hands over the real box, so the connection can
    // ask for the password.
    SystemsDialog dialog(std::make_shared<PasswordDialogPrompt>());
    auto *list = dialog.findChild<QTableWidget *>("systems");
    ASSERT_EQ(list->item(0, 0)->text(), QStringLiteral("PGPW"));
    list->selectRow(0);
    dialog.findChild<QPushButton *>("test")->click();
    EXPECT_EQ(asked, QStringLiteral("Password of user clerk on host system PGPW:"));
    const QString shown = dialog.findChild<QLabel *>("testResult")->text();
    EXPECT_TRUE(shown.startsWith("PGPW: PostgreSQL 1")) << shown.toStdString();
}

TEST(SystemsDialogMenu, HostSystemsStandsBesideConfigurationAndTheListFollowsItsSaves)
{
    QTemporaryDir folder;
    SystemsFile systems(folder.filePath(QStringLiteral("systems.conf")));
    // With an empty file the window's list starts without NEW, so the row can only come from the
    // save made below.
    systems.write("");
    TarnwellMain window;
    auto *file = window.menuBar()->findChild<QMenu *>("mnufile");
    ASSERT_NE(file, nullptr);
    const QList<QAction *> actions = file->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[0]->objectName(), QStringLiteral("mnuConfig"));
    EXPECT_EQ(actions[1]->objectName(), QStringLiteral("mnuSystems"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Host &Systems..."));
    // Two timers are nested here. This one runs in the loop of the systems dialog and queues a
    // second for the entry form. The click on "add" returns once that form is saved, and only then
    // is "close" pressed, which lets trigger() return.
    QTimer::singleShot(0, [] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        EXPECT_EQ(modal->objectName(), QStringLiteral("systemsDialog"));
        onNextForm([](SystemEntryDialog *form) {
            form->findChild<QLineEdit *>("systemName")->setText("NEW");
            form->findChild<QLineEdit *>("key_path")->setText("/srv/new");
            save(form);
        });
        modal->findChild<QPushButton *>("add")->click();
        modal->findChild<QPushButton *>("close")->click();
    });
    actions[1]->trigger();
    auto *list = window.findChild<keldor::hlxSystemListBox *>("hlxSystemListBox1");
    // The main list may catch up only after the dialog has closed, so events are processed for up
    // to five seconds. NEW comes first, with one more row after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->count() == 2 && list->SystemName(0) == "NEW"; }, 5000));
}

}  // namespace

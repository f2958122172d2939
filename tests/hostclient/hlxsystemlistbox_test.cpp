// The host system list: one row per system, LOCAL last, single selection,
// -1 with nothing chosen, a dead row for each faulty section or for a file
// that cannot be read, and a fresh list when the file changes.
#include "hlxsystemlistbox.h"
#include "systemsfile.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace keldor {
namespace {

class SystemListBox : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        use("[PROD]\ndriver = postgresql\nconninfo = service=prod\n"
            "[TEST]\ndriver = sqlite\npath = test\n");
    }
    void use(const QByteArray &text) { systems.write(text); }

    // The names the rows give, "-" for a dead row.
    static QStringList rows(const hlxSystemListBox &list)
    {
        QStringList names;
        for (int row = 0; row < list.count(); ++row)
            names << (list.item(row)->flags() == Qt::NoItemFlags ? QStringLiteral("-")
                                                                 : list.SystemName(row));
        return names;
    }

    // Lets the file watcher's news arrive; false when the rows never become these.
    static bool eventually(const hlxSystemListBox &list, const QStringList &expected)
    {
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired();) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            if (rows(list) == expected)
                return true;
        }
        return false;
    }

    QTemporaryDir folder;
    QString path = folder.filePath("systems.conf");
    SystemsFile systems{path};
};

TEST_F(SystemListBox, OneRowPerSystemAndOneSelection)
{
    hlxSystemListBox list;
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), "PROD");
    EXPECT_EQ(list.item(1)->text(), "TEST");
    EXPECT_EQ(list.item(2)->text(), "LOCAL");
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list.SelectedIndex(), -1);

    list.setCurrentRow(1);
    EXPECT_EQ(list.SelectedIndex(), 1);
    EXPECT_EQ(list.SystemName(list.SelectedIndex()), "TEST");
    list.setCurrentRow(0);
    EXPECT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(list.SystemName(list.SelectedIndex()), "PROD");

    list.clearSelection();
    EXPECT_EQ(list.SelectedIndex(), -1);
    EXPECT_EQ(list.SystemName(3), "");
    EXPECT_EQ(list.SystemName(-1), "");
}

// Tabbing into the list makes its first row current without selecting it;
// every navigation key must then select the row it lands on, even when it
// stays where it was.
TEST_F(SystemListBox, NavigationKeysSelectTheCurrentRow)
{
    use("[LOCAL]\ndriver = sqlite\npath = only\n");
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown}) {
        hlxSystemListBox list;
        list.show();
        list.setFocus();
        list.setCurrentIndex(list.model()->index(0, 0));
        list.clearSelection();
        ASSERT_EQ(list.SelectedIndex(), -1);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&list, &press);
        EXPECT_EQ(list.SelectedIndex(), 0) << "key " << key;
    }

    use("[ONE]\ndriver = sqlite\npath = one\n[TWO]\ndriver = sqlite\npath = two\n");
    hlxSystemListBox list;
    list.show();
    list.setCurrentIndex(list.model()->index(0, 0));
    list.clearSelection();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&list, &down);
    EXPECT_EQ(list.SelectedIndex(), 1);
}

// Each faulty section is a dead row of its own, with the whole reason in its
// tooltip; the systems around it keep their rows and can be chosen.
TEST_F(SystemListBox, AFaultySectionIsADeadRowOfItsOwn)
{
    use("[PROD]\ndriver = postgresql\nconninfo = password=s3cret\n"
        "[TEST]\ndriver = sqlite\npath = test\n"
        "[EBC]\ndriver = sqlite\npath = e\ncodepage = IBM037\n");
    hlxSystemListBox list;
    EXPECT_EQ(rows(list), QStringList({"-", "TEST", "-", "LOCAL"}));
    EXPECT_EQ(list.item(0)->text(), "PROD: a password in conninfo is refused");
    EXPECT_EQ(list.item(0)->toolTip(),
              "a password in conninfo is refused; use the PostgreSQL password file or a "
              "service file (host system PROD, "
                  + path + ", line 3)");
    EXPECT_EQ(list.item(2)->text(),
              "EBC: code page \"IBM037\" does not keep ASCII as it is (byte 0x04), which "
              "the blanks, digits and line ends of a PC file need");
    EXPECT_TRUE(list.wordWrap());

    list.setCurrentRow(0);
    list.selectAll();
    EXPECT_EQ(list.SelectedIndex(), -1);
    for (int row : {0, 2})
        EXPECT_EQ(list.SystemName(row), "");
    list.setCurrentRow(1);
    EXPECT_EQ(list.SelectedIndex(), 1);
    EXPECT_EQ(list.SystemName(list.SelectedIndex()), "TEST");
    list.setCurrentRow(3);
    EXPECT_EQ(list.SystemName(list.SelectedIndex()), "LOCAL");
}

// A narrow list wraps a long reason onto more lines instead of cutting it.
TEST_F(SystemListBox, ALongReasonWrapsInANarrowList)
{
    use("[PROD]\ndriver = postgresql\nconninfo = password=s3cret\n");
    hlxSystemListBox list;
    list.resize(120, 300);
    list.show();
    QApplication::processEvents();
    const QRect reason = list.visualItemRect(list.item(0));
    const QRect local = list.visualItemRect(list.item(1));
    EXPECT_GT(reason.height(), 2 * local.height());
    EXPECT_LE(reason.right(), list.viewport()->width());
}

TEST_F(SystemListBox, ReloadReadsTheFileAgain)
{
    hlxSystemListBox list;
    list.setCurrentRow(0);
    use("[ONLY]\ndriver = sqlite\npath = only\n");
    list.reload();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.SystemName(0), "ONLY");
    EXPECT_EQ(list.SelectedIndex(), -1);

    QFile none(folder.filePath("none.conf"));
    ASSERT_TRUE(none.open(QIODevice::WriteOnly));
    qputenv("KELDOR_SYSTEMS", folder.filePath("none.conf").toUtf8());
    list.reload();
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.SystemName(0), "LOCAL");
}

// An edit is picked up without a reload being asked for, the chosen system
// kept by name; an editor's replacement of the file too, its removal (a
// fault of the file that KELDOR_SYSTEMS names) and a new one made in its place.
TEST_F(SystemListBox, FollowsTheFile)
{
    hlxSystemListBox list;
    list.setCurrentRow(1);
    use("[NEW]\ndriver = sqlite\npath = n\n[TEST]\ndriver = sqlite\npath = test\n");
    ASSERT_TRUE(eventually(list, {"NEW", "TEST", "LOCAL"}));
    EXPECT_EQ(list.SystemName(list.SelectedIndex()), "TEST");

    const QString replacement = folder.filePath("systems.conf.new");
    QFile file(replacement);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[TEST]\ndriver = sqlite\npath = test\n");
    file.close();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(replacement, path));
    ASSERT_TRUE(eventually(list, {"TEST", "LOCAL"}));
    EXPECT_EQ(list.SelectedIndex(), 0);

    use("[OTHER]\ndriver = sqlite\npath = o\n");
    ASSERT_TRUE(eventually(list, {"OTHER", "LOCAL"}));
    EXPECT_EQ(list.SelectedIndex(), -1);

    QFile::remove(path);
    ASSERT_TRUE(eventually(list, {"-"}));
    use("[BACK]\ndriver = sqlite\npath = b\n");
    ASSERT_TRUE(eventually(list, {"BACK", "LOCAL"}));
}

// A first default systems.conf in folders not made yet is seen too.
TEST_F(SystemListBox, FollowsAFileWhoseFolderComesLater)
{
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("KELDOR_SYSTEMS");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath("config")));
    const QString later = folder.filePath("config/keldor/systems.conf");
    hlxSystemListBox list;
    const QStringList before = rows(list);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(later).absolutePath()));
    QFile file(later);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[FIRST]\ndriver = sqlite\npath = f\n");
    file.close();
    const bool followed = eventually(list, {"FIRST", "LOCAL"});
    qputenv("XDG_CONFIG_HOME", savedConfig);
    EXPECT_EQ(before, QStringList{"LOCAL"});
    EXPECT_TRUE(followed);
}

// While held, the list keeps what the running transfer was given; the
// change comes with the release.
TEST_F(SystemListBox, AHeldListWaitsForTheRelease)
{
    hlxSystemListBox list;
    list.setCurrentRow(1);
    list.holdReloads();
    list.holdReloads();
    use("[NEW]\ndriver = sqlite\npath = n\n");
    // A marker edit after the held one, seen by a second list, shows that
    // the watcher's news has come.
    hlxSystemListBox witness;
    use("[NEW]\ndriver = sqlite\npath = n\n[MARK]\ndriver = sqlite\npath = m\n");
    ASSERT_TRUE(eventually(witness, {"NEW", "MARK", "LOCAL"}));
    EXPECT_EQ(rows(list), QStringList({"PROD", "TEST", "LOCAL"}));
    EXPECT_EQ(list.SystemName(list.SelectedIndex()), "TEST");
    list.releaseReloads();
    EXPECT_EQ(rows(list), QStringList({"PROD", "TEST", "LOCAL"}));
    list.releaseReloads();
    EXPECT_EQ(rows(list), QStringList({"NEW", "MARK", "LOCAL"}));
    EXPECT_EQ(list.SelectedIndex(), -1);
}

// A reason row is drawn in the disabled text colour, also after the palette
// changes; a system's row keeps the normal one.
TEST_F(SystemListBox, AReasonRowIsGreyed)
{
    use("[PROD]\ndriver = postgresql\nconninfo = password=s3cret\n[TEST]\ndriver = sqlite\npath = test\n");
    hlxSystemListBox list;
    list.show();
    ASSERT_EQ(rows(list), QStringList({"-", "TEST", "LOCAL"}));
    const QColor grey = list.palette().color(QPalette::Disabled, QPalette::Text);
    ASSERT_NE(grey, list.palette().color(QPalette::Active, QPalette::Text));
    EXPECT_EQ(list.item(0)->foreground().color(), grey);
    EXPECT_FALSE(list.item(1)->data(Qt::ForegroundRole).isValid());

    QPalette palette = list.palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, Qt::red);
    list.setPalette(palette);
    EXPECT_EQ(list.item(0)->foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(list.item(1)->data(Qt::ForegroundRole).isValid());

    qputenv("KELDOR_SYSTEMS", "/dev/zero");
    list.reload();
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->foreground().color(), QColor(Qt::red));
}

TEST_F(SystemListBox, ADeviceForAFileIsTheReasonRow)
{
    qputenv("KELDOR_SYSTEMS", "/dev/zero");
    hlxSystemListBox list;
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(),
              "cannot read the host systems file: it is not a regular file (/dev/zero)");
    EXPECT_EQ(list.item(0)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(list.SelectedIndex(), -1);
}

}  // namespace
}  // namespace keldor

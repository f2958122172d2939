// The host system list: one row per system, single selection, -1 with
// nothing chosen, and the reason shown in a dead row when loading fails.
#include "hlxsystemlistbox.h"
#include "systemsfile.h"

#include <QApplication>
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

    QTemporaryDir folder;
    QString path = folder.filePath("systems.conf");
    SystemsFile systems{path};
};

TEST_F(SystemListBox, OneRowPerSystemAndOneSelection)
{
    hlxSystemListBox list;
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), "PROD");
    EXPECT_EQ(list.item(1)->text(), "TEST");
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
    EXPECT_EQ(list.SystemName(2), "");
    EXPECT_EQ(list.SystemName(-1), "");
}

// Tabbing into the list makes its first row current without selecting it;
// every navigation key must then select the row it lands on, even when it
// stays where it was.
TEST_F(SystemListBox, NavigationKeysSelectTheCurrentRow)
{
    use("[ONLY]\ndriver = sqlite\npath = only\n");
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

TEST_F(SystemListBox, ShowsWhyThereIsNoSystem)
{
    use("[PROD]\ndriver = postgresql\nconninfo = password=s3cret\n");
    hlxSystemListBox list;
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(),
              path
                  + ", line 3: host system PROD: a password in conninfo is refused; use the "
                    "PostgreSQL password file or a service file");
    EXPECT_EQ(list.item(0)->flags(), Qt::NoItemFlags);

    list.setCurrentRow(0);
    list.selectAll();
    EXPECT_EQ(list.SelectedIndex(), -1);
    EXPECT_EQ(list.SystemName(0), "");
}

TEST_F(SystemListBox, ReloadReadsTheFileAgain)
{
    hlxSystemListBox list;
    list.setCurrentRow(0);
    use("[ONLY]\ndriver = sqlite\npath = only\n");
    list.reload();
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.SystemName(0), "ONLY");
    EXPECT_EQ(list.SelectedIndex(), -1);

    qputenv("KELDOR_SYSTEMS", folder.filePath("none.conf").toUtf8());
    list.reload();
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.SystemName(0), "LOCAL");
}

TEST_F(SystemListBox, ADeviceForAFileIsTheReasonRow)
{
    qputenv("KELDOR_SYSTEMS", "/dev/zero");
    hlxSystemListBox list;
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(), "cannot read /dev/zero: it is not a regular file");
    EXPECT_EQ(list.item(0)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(list.SelectedIndex(), -1);
}

}  // namespace
}  // namespace keldor

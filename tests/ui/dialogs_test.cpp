// The configuration and About dialogs on their own: the replace flag, the
// About text, and keys that must not close them.
#include "about.h"
#include "config.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The event goes straight to widget, whatever has the focus, and is handled before sendEvent
// returns, so the two events can live on the stack. A key that widget ignores passes on to its
// parents, which is how Escape sent to a button can reach the dialog.
void press(QWidget *widget, Qt::Key key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { dialog.show(); }

    QCheckBox *chkReplace() { return dialog.findChild<QCheckBox *>("chkReplace"); }
    QPushButton *OK() { return dialog.findChild<QPushButton *>("OK"); }

    // Declared before dialog, which writes its flag on OK: members are built in this order and
    // destroyed in reverse, so the storage outlives the dialog.
    SharedStorage storage;
    Config dialog{storage};
};

TEST_F(ConfigTest, OpensUntickedWithOkFocusedWhateverTheFlag)
{
    // Set before the second dialog is built, so a box that took its state from the flag would come
    // up ticked and fail.
    storage.ReplaceExisting = true;
    Config again(storage);
    EXPECT_EQ(again.findChild<QCheckBox *>("chkReplace")->checkState(), Qt::Unchecked);
    // For a window, focusWidget() gives the child that will get the focus, so it answers although
    // this dialog is never shown.
    EXPECT_EQ(again.focusWidget(), again.findChild<QPushButton *>("OK"));
    EXPECT_FALSE(chkReplace()->isTristate());
}

struct OkCase {
    bool before;
    Qt::CheckState state;
    bool after;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of OkCase. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const OkCase &c, std::ostream *out)
{
    *out << "flag " << c.before << ", box state " << int(c.state) << ": flag " << c.after;
}

class ConfigOk : public ConfigTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(ConfigOk, SetsTheFlagToTickedOnlyAndCloses)
{
    // In each case the flag starts as the opposite of the expected result, so an OK that stored
    // nothing would fail.
    storage.ReplaceExisting = GetParam().before;
    chkReplace()->setCheckState(GetParam().state);
    OK()->click();
    EXPECT_EQ(storage.ReplaceExisting, GetParam().after);
    EXPECT_FALSE(dialog.isVisible());
}

// PartiallyChecked is 1 and Checked is 2, so code that took a nonzero state as ticked would fail
// the third case. The user cannot reach that state in a box without three states, but
// setCheckState can.
INSTANTIATE_TEST_SUITE_P(States, ConfigOk,
                         ::testing::Values(OkCase{false, Qt::Checked, true},
                                           OkCase{true, Qt::Unchecked, false},
                                           OkCase{true, Qt::PartiallyChecked, false}));

TEST_F(ConfigTest, CloseBoxLeavesTheFlag)
{
    for (bool flag : {true, false}) {
        storage.ReplaceExisting = flag;
        // The first pass ends with the dialog closed, so it has to be shown again for the second.
        dialog.show();
        // The box is set against the flag, unticked for true and ticked for false, so a close that
        // stored the box would change the flag.
        chkReplace()->setCheckState(flag ? Qt::Unchecked : Qt::Checked);
        EXPECT_TRUE(dialog.close());
        EXPECT_EQ(storage.ReplaceExisting, flag);
    }
}

TEST_F(ConfigTest, EscapeDoesNotCloseAndEnterActsOnTheFocusedButtonOnly)
{
    // With the box ticked and the flag still false, the flag tells whether OK has acted: it must
    // stay false until the last key.
    chkReplace()->setCheckState(Qt::Checked);
    press(OK(), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());

    chkReplace()->setFocus();
    press(chkReplace(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(storage.ReplaceExisting);

    OK()->setFocus();
    press(OK(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(storage.ReplaceExisting);
}

TEST_F(ConfigTest, SizableWithMinimiseButNoMaximise)
{
    EXPECT_EQ(dialog.windowTitle(), "Config/Setup Options");
    EXPECT_EQ(dialog.size(), QSize(446, 210));
    // Equal limits would fix the size; the About dialog is checked for just that.
    EXPECT_NE(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(OK()->autoDefault() || OK()->isDefault());
}

TEST(AboutText, TenLinesEachEndedByCrLf)
{
    const QString text = About::AboutText();
    ASSERT_TRUE(text.endsWith("\r\n"));
    // The last CR LF is cut off first, as split would otherwise give an eleventh, empty entry.
    const QStringList lines = text.chopped(2).split("\r\n");
    ASSERT_EQ(lines.size(), 10);
    bool trailingBlanks = false;
    for (int number = 1; number <= 10; ++number) {
        const QString &line = lines[number - 1];
        const bool blank = number == 3 || number == 7 || number == 8;
        EXPECT_EQ(line.trimmed().isEmpty(), blank) << "line " << number;
        // A blank line may hold spaces or nothing at all, but no tab, which trimmed() alone would
        // let through.
        if (blank)
            EXPECT_EQ(line.count(' '), line.size()) << "line " << number;
        else
            trailingBlanks = trailingBlanks || line.endsWith(' ');
        // Splitting at the pair leaves a lone CR or LF inside its line, where it is caught here.
        EXPECT_FALSE(line.contains('\r') || line.contains('\n')) << "line " << number;
    }
    EXPECT_TRUE(trailingBlanks);
    const QString disclaimer = lines.mid(3, 3).join(' ');
    for (const char *word :
         {"warrant", "express", "implied", "merchantability", "fitness for a particular purpose"})
        EXPECT_TRUE(disclaimer.contains(word, Qt::CaseInsensitive)) << word;
}

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override { dialog.show(); }

    QPlainTextEdit *box() { return dialog.findChild<QPlainTextEdit *>("About"); }
    QPushButton *Command1() { return dialog.findChild<QPushButton *>("Command1"); }

    About dialog;
};

TEST_F(AboutTest, EditableWrappedGreyBoxWithoutScrollBars)
{
    EXPECT_EQ(dialog.windowTitle(), "Tarnwell Object Test");
    EXPECT_EQ(dialog.minimumSize(), QSize(380, 228));
    EXPECT_EQ(dialog.maximumSize(), QSize(380, 228));
    // The edit gives its text back with a single LF between lines, so the CR LF pairs are turned
    // into LF before comparing.
    EXPECT_EQ(box()->toPlainText(), QString(About::AboutText()).replace("\r\n", "\n"));
    EXPECT_FALSE(box()->isReadOnly());
    EXPECT_EQ(box()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box()->wordWrapMode(), QTextOption::WordWrap);
    EXPECT_EQ(box()->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(box()->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(box()->geometry(), QRect(16, 16, 345, 169));
}

TEST_F(AboutTest, OkFocusedFirstAndOnlyItCloses)
{
    EXPECT_EQ(dialog.focusWidget(), Command1());
    press(Command1(), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    press(Command1(), Qt::Key_Tab);
    EXPECT_EQ(dialog.focusWidget(), box());
    press(box(), Qt::Key_Return);  // a new line in the box
    EXPECT_TRUE(dialog.isVisible());
    // A plain text edit takes Tab as input unless told otherwise; here it must move the focus, or
    // the keyboard could not get from the box back to the button.
    press(box(), Qt::Key_Tab);
    EXPECT_EQ(dialog.focusWidget(), Command1());
    press(Command1(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace

// The results window as a user takes rows out of it: the selected cells on
// the clipboard after Ctrl+C or the "Copy" item, Ctrl+A, and a window that
// can be resized with the grid following it.
#include "datadisplay.h"

#include "twips.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every test gets a new window: grid row 0 holds the three field names, and the data rows below it
// are rows 0 to 2 of the view's model. The rows carry the hard cases: padding blanks, quotes and a
// line end within a cell.
class ResultsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = new dataDisplay;
        Grid &grid = window->grid();
        const QStringList names{"CUSTNO", "NAME", "CITY"};
        for (int col = 0; col < names.size(); ++col) {
            grid.SetRow(0);
            grid.SetCol(col);
            grid.SetText(names[col]);
        }
        // The higher row goes first, since removing row 1 would move row 2 up into its place. Only
        // the names are left, so the added rows follow them directly.
        grid.RemoveItem(2);
        grid.RemoveItem(1);
        grid.AddItem("1\tANNA    \tBERN  ");
        grid.AddItem("2\tBEN\tLYON");
        grid.AddItem("3\t\"HI\" SAY\tA\nB");
        window->show();
        window->activateWindow();
        QApplication::processEvents();
        view = window->DataGrid1();
        view->setFocus();
        // The clipboard outlives a test, so text copied by an earlier one could otherwise pass for
        // this one's.
        QApplication::clipboard()->clear();
    }
    void TearDown() override { window->close(); }

    // Sends the events straight to the view, past Qt's shortcut handling, so the view itself must
    // act on the key. The KeyPress follows only if the ShortcutOverride was not accepted.
    void press(QKeySequence::StandardKey key)
    {
        const QKeyCombination combination = QKeySequence(key)[0];
        QKeyEvent event(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(view, &event);
        if (!event.isAccepted()) {
            QKeyEvent keyPress(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
            QApplication::sendEvent(view, &keyPress);
        }
    }
    // Both corners are inclusive and count model rows, without the names. Select adds to what is
    // already selected, so successive calls accumulate.
    void selectCells(int top, int left, int bottom, int right)
    {
        view->selectionModel()->select(
            QItemSelection(view->model()->index(top, left), view->model()->index(bottom, right)),
            QItemSelectionModel::Select);
    }

    dataDisplay *window = nullptr;
    QTableView *view = nullptr;
};

TEST_F(ResultsWindow, SelectedCellsAsTabSeparatedLines)
{
    // No column is selected whole here, so no line of field names is expected.
    selectCells(0, 1, 1, 2);
    EXPECT_EQ(window->selectedText().toStdString(), "ANNA\tBERN\nBEN\tLYON\n");
}

TEST_F(ResultsWindow, WholeColumnsBringTheirFieldNames)
{
    view->selectColumn(0);
    EXPECT_EQ(window->selectedText().toStdString(), "CUSTNO\n1\n2\n3\n");
}

// With every column whole, the names come first. Quotes inside a quoted cell are doubled: "HI" SAY
// becomes """HI"" SAY".
TEST_F(ResultsWindow, CtrlASelectsAllAndCtrlCCopiesIt)
{
    press(QKeySequence::SelectAll);
    press(QKeySequence::Copy);
    // A cell that holds a line end or starts with a quote is quoted whole.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "CUSTNO\tNAME\tCITY\n1\tANNA\tBERN\n2\tBEN\tLYON\n3\t\"\"\"HI\"\" SAY\"\t\"A\nB\"\n");
}

TEST_F(ResultsWindow, ContextMenuCopyAndFit)
{
    // Under this policy Qt builds the context menu from the view's actions, so checking that list
    // checks the menu.
    ASSERT_EQ(view->contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction *> actions = view->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Copy");
    EXPECT_EQ(actions[1]->text(), "Fit Columns to Contents");
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence("Ctrl+Shift+F"));
    selectCells(1, 0, 1, 0);
    actions[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "2\n");
}

// Each column as wide as its widest value or name: after Ctrl+Shift+F all,
// after a double-click on its header's right divider that one alone.
TEST_F(ResultsWindow, ColumnsFitTheirContents)
{
    Grid &grid = window->grid();
    grid.AddItem("+0000004599 \tESPRESSO MACHINE DELUXE\tX");
    QApplication::processEvents();
    for (int c = 0; c < 3; ++c)
        grid.SetColWidth(c, 300);  // 20 pixels: every value cut
    QApplication::processEvents();
    // Measures the values as the model gives them, padding blanks included, but not the header's
    // name.
    const auto fits = [this](int column) {
        const QFontMetrics metrics(view->font());
        int widest = 0;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            widest = std::max(widest,
                              metrics.horizontalAdvance(view->model()->index(row, column).data().toString()));
        return view->columnWidth(column) >= widest;
    };
    // Both columns must start too narrow, or the checks after fitting would prove nothing.
    EXPECT_FALSE(fits(0));
    EXPECT_FALSE(fits(1));

    QHeaderView *header = view->horizontalHeader();
    // The last pixel of column 1, where the header takes the mouse for its divider: with columns
    // of 20 pixels, 20 + 20 - 1 = 39.
    const int divider = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(divider, header->height() / 2));
    EXPECT_TRUE(fits(1));
    EXPECT_FALSE(fits(0));

    // Unlike press(), keyClick also goes through Qt's shortcut handling, which the action's key
    // needs.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(fits(0));
    EXPECT_TRUE(fits(2));
}

TEST_F(ResultsWindow, CopiedCellsLoseTheBlanksThatPadThem)
{
    selectCells(0, 0, 0, 2);
    EXPECT_EQ(window->selectedText().toStdString(), "1\tANNA\tBERN\n");
    window->grid().AddItem("  4\t  LEADING KEPT  \t \t");
    QApplication::processEvents();  // the new row is told to the view
    // Row 0 is still selected, so both rows are copied. The cell of one blank becomes empty but
    // keeps its tab before it.
    selectCells(3, 0, 3, 2);
    EXPECT_EQ(window->selectedText().toStdString(), "1\tANNA\tBERN\n  4\t  LEADING KEPT\t\n");
}

TEST_F(ResultsWindow, GridFollowsTheWindowsSize)
{
    EXPECT_EQ(view->geometry(), twips(120, 360, 9255, 4815));
    window->resize(window->width() + 200, window->height() + 100);
    QApplication::processEvents();
    // The top left corner stays and the grid takes up the whole growth.
    EXPECT_EQ(view->geometry(), QRect(twips(120), twips(360), twips(9255) + 200, twips(4815) + 100));
    QWidget *close = window->findChild<QWidget *>("Close");
    // QRect's bottom() is y + height - 1, hence the - 1: the button keeps 150 twips below it.
    EXPECT_EQ(close->geometry().bottom(), window->height() - twips(150) - 1);
}

}  // namespace

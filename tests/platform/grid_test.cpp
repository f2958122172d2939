// The grid control: designed layout, header, appended rows, removal,
// column widths and what a view learns from the model.
#include "grid.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Drives a Grid and checks it in two numberings: the control's own, where row 0 is the fixed
// header and Rows() counts it, and the Qt model's, where rowCount() leaves the header out and
// headerData() serves it. Each test builds its own Grid, so nothing carries over between them.
// Comparing a whole row read by rowOf also checks the column count, since it reads up to Cols().
// Appended rows enter the model only when events are processed, so tests looking for them there
// run processEvents first.
QStringList rowOf(const Grid &grid, int32_t row)
{
    QStringList cells;
    for (int32_t c = 0; c < grid.Cols(); ++c)
        cells << grid.TextAt(row, c);
    return cells;
}

TEST(Grid, StartsFromTheDesignedLayout)
{
    Grid grid;
    EXPECT_EQ(grid.Rows(), 3);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.Cols(), 2);
    EXPECT_EQ(grid.Width(), 9255);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.Row(), 0);
    EXPECT_EQ(grid.Col(), 0);
    EXPECT_GT(grid.ColWidth(0), 0);
    EXPECT_EQ(rowOf(grid, 1), QStringList({"", ""}));
}

TEST(Grid, HeaderCellsAreTheHorizontalHeaderAndGrowTheColumns)
{
    Grid grid;
    grid.SetRow(0);
    const QStringList names = {"ID", "NAME", "PRICE"};
    for (int i = 0; i < names.size(); ++i) {
        // The design has two columns, so the round for column 2 reaches past the edge and takes
        // Cols() to 3.
        grid.SetCol(i);
        grid.SetFixedAlignment(i, 2);
        grid.SetText(names[i]);
    }
    EXPECT_EQ(grid.Cols(), 3);
    EXPECT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(grid.Text(), "PRICE");
    EXPECT_EQ(rowOf(grid, 0), names);
    EXPECT_EQ(grid.headerData(1, Qt::Horizontal).toString(), "NAME");
    EXPECT_EQ(grid.FixedAlignment(2), 2);
    EXPECT_EQ(grid.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // Looser than the check above: Qt::AlignCenter joins a horizontal and a vertical bit, and
    // either one passes.
    EXPECT_NE(grid.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignCenter, 0);
}

TEST(Grid, AddItemSplitsAtTabsAndRemovalTakesTheBlankRows)
{
    Grid grid;
    grid.AddItem(QString::fromUtf8("1\tCaf\u00e9 \u20ac\t12.50\t"));
    grid.AddItem("2\tTea");
    EXPECT_EQ(grid.Rows(), 5);
    EXPECT_EQ(grid.Cols(), 4);  // the piece after the last tab is a column too
    EXPECT_EQ(rowOf(grid, 3), QStringList({"1", QString::fromUtf8("Caf\u00e9 \u20ac"), "12.50", ""}));
    EXPECT_EQ(rowOf(grid, 4), QStringList({"2", "Tea", "", ""}));

    grid.RemoveItem(1);
    // Rows below a removed one move up, so the same index now names the second blank row; appended
    // rows 3 and 4 end as 1 and 2.
    grid.RemoveItem(1);
    EXPECT_EQ(grid.Rows(), 3);
    EXPECT_EQ(grid.TextAt(1, 0), "1");
    EXPECT_EQ(grid.TextAt(2, 1), "Tea");
}

TEST(Grid, RowsKeepTheirTextAcrossManyMegabytes)
{
    Grid grid;
    // 5 << 20 is 5,242,880 characters, about 10 MB in QString's UTF-16.
    const QString wide(5 << 20, u'w');
    grid.AddItem(wide + "\tend");
    const QString row = QString(58, u'r') + "\t";
    for (int i = 0; i < 100000; ++i)
        grid.AddItem(QString::number(i) + row);
    EXPECT_EQ(grid.TextAt(3, 0), wide);
    EXPECT_EQ(grid.TextAt(3, 1), "end");
    EXPECT_EQ(grid.TextAt(4, 0), "0" + QString(58, u'r'));
    EXPECT_EQ(grid.TextAt(grid.Rows() - 1, 0), "99999" + QString(58, u'r'));
    EXPECT_EQ(grid.Rows(), 100004);
}

TEST(Grid, RemoveItemIgnoresTheFixedRowAndRowsBeyondTheEnd)
{
    Grid grid;
    // A new grid has cell 0,0 selected, so this writes into the header.
    grid.SetText("HEAD");
    grid.RemoveItem(0);
    grid.RemoveItem(3);
    grid.RemoveItem(-1);
    EXPECT_EQ(grid.Rows(), 3);
    grid.RemoveItem(1);
    grid.RemoveItem(1);
    // Two data rows existed, so the third call finds only the header and must leave it.
    grid.RemoveItem(1);
    EXPECT_EQ(grid.Rows(), 1);
    EXPECT_EQ(grid.TextAt(0, 0), "HEAD");
}

TEST(Grid, SetTextOnADataRowChangesOnlyThatCell)
{
    Grid grid;
    grid.AddItem("a\tb\tc");
    grid.SetRow(3);
    grid.SetCol(1);
    grid.SetText("B");
    EXPECT_EQ(rowOf(grid, 3), QStringList({"a", "B", "c"}));
    grid.SetRow(1);
    grid.SetCol(2);
    grid.SetText("x");
    EXPECT_EQ(rowOf(grid, 1), QStringList({"", "", "x"}));
}

TEST(Grid, ColWidthRoundsHalvesAwayFromZero)
{
    const struct {
        double twips;
        // 2.5 giving 3 rules out rounding halves to even, which would give 2; a negative width
        // becomes 0.
        int32_t width;
    } cases[] = {{617.0, 617}, {2.5, 3}, {3.5, 4}, {2.4999, 2}, {922.6, 923}, {0.4, 0}, {-3.0, 0}};
    Grid grid;
    for (const auto &c : cases) {
        grid.SetColWidth(0, c.twips);
        EXPECT_EQ(grid.ColWidth(0), c.width) << c.twips;
    }
    grid.SetColWidth(5, 100.0);
    EXPECT_EQ(grid.Cols(), 6);
    EXPECT_EQ(grid.ColWidth(5), 100);
}

TEST(Grid, NewRowsReachTheViewsInOneBatch)
{
    Grid grid;
    int inserts = 0;
    int first = -1;
    int last = -1;
    QObject::connect(&grid, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int f, int l) {
        ++inserts;
        first = f;
        last = l;
    });
    for (int i = 0; i < 1000; ++i)
        grid.AddItem(QString::number(i) + "\t");
    grid.RemoveItem(1);  // a row the views know of
    // One of the two designed rows is left; the 1000 appended ones are not yet counted.
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(inserts, 0);

    QCoreApplication::processEvents();
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1000);
    EXPECT_EQ(grid.rowCount(), 1001);
    // Model row 0 is the remaining blank row, so appended row i sits at i + 1.
    EXPECT_EQ(grid.data(grid.index(1000, 0)).toString(), "999");
    EXPECT_EQ(grid.data(grid.index(1, 0)).toString(), "0");
}

TEST(Grid, ResetToDesignDropsEveryRowAndText)
{
    Grid grid;
    grid.SetCol(4);
    grid.SetText("X");
    grid.SetColWidth(0, 50);
    grid.SetWidth(100);
    grid.AddItem("a\tb");
    grid.ResetToDesign();
    // Gives an insertion still pending from AddItem its chance to run; it must not bring rows back
    // after the reset.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.Rows(), 3);
    EXPECT_EQ(grid.Cols(), 2);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.Width(), 9255);
    EXPECT_EQ(grid.Col(), 0);
    EXPECT_NE(grid.ColWidth(0), 50);
    EXPECT_EQ(rowOf(grid, 0), QStringList({"", ""}));
}

}  // namespace

// The results window of a download to the grid. The design is in twips, 15
// to a pixel; the grid's column widths follow the Grid's ColWidth.
#include "datadisplay.h"

#include "twips.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

// A cell that would break its row or column is quoted, as spreadsheets read it.
QString cellText(const QString &text)
{
    // A leading quote also needs quoting, or a spreadsheet would take it as the start of a quoted
    // cell. A quote further in is harmless: 5" pipe stays as it is, while "a" becomes """a""".
    if (!text.contains(u'\t') && !text.contains(u'\n') && !text.contains(u'\r') && !text.startsWith(u'"'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A character cell keeps the blanks that pad its field; a spreadsheet wants
// the value. A number's text ends in the blank of its conversion area.
QString withoutTrailingBlanks(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    text.truncate(end);
    return text;
}

}  // namespace

dataDisplay::dataDisplay()
    : QWidget(nullptr), dataGrid1_(new QTableView(this)), close_(new QPushButton(tr("&Close"), this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Tarnwell Object Test"));
    QFont sansSerif = font();
    sansSerif.setStyleHint(QFont::SansSerif);
    sansSerif.setPointSizeF(8.25);
    setFont(sansSerif);
    setGeometry(twips(1155, 3870, 9555, 5925));

    dataGrid1_->setObjectName("DataGrid1");
    dataGrid1_->setGeometry(twips(120, 360, 9255, 4815));
    dataGrid1_->verticalHeader()->hide();
    dataGrid1_->setWordWrap(false);  // one line a row, as the grid control shows it
    // Column widths are the Grid's, however narrow.
    dataGrid1_->horizontalHeader()->setMinimumSectionSize(0);
    dataGrid1_->setModel(&grid_);
    applyColumnWidths(0, grid_.Cols() - 1);
    connect(&grid_, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int first, int last) {
                if (orientation == Qt::Horizontal)
                    applyColumnWidths(first, last);
            });
    connect(&grid_, &QAbstractItemModel::columnsInserted, this,
            [this](const QModelIndex &, int first, int last) { applyColumnWidths(first, last); });
    connect(&grid_, &QAbstractItemModel::modelReset, this,
            [this] { applyColumnWidths(0, grid_.Cols() - 1); });

    close_->setObjectName("Close");
    close_->setGeometry(twips(3600, 5400, 2175, 375));
    connect(close_, &QPushButton::clicked, this, &dataDisplay::Close_Click);

    auto *copy = new QAction(tr("Copy"), dataGrid1_);
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &dataDisplay::copySelection);
    dataGrid1_->addAction(copy);
    // SizeCells' widths stand at the start; the widths of the values on demand.
    // A double-click on a header's divider fits that column (QTableView's own).
    auto *fit = new QAction(tr("Fit Columns to Contents"), dataGrid1_);
    fit->setObjectName("fitColumns");
    fit->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
    connect(fit, &QAction::triggered, dataGrid1_, &QTableView::resizeColumnsToContents);
    dataGrid1_->addAction(fit);
    dataGrid1_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *selectAll = new QAction(this);
    selectAll->setShortcut(QKeySequence::SelectAll);
    connect(selectAll, &QAction::triggered, dataGrid1_, &QTableView::selectAll);
    addAction(selectAll);
}

QString dataDisplay::selectedText() const
{
    const QModelIndexList selected = dataGrid1_->selectionModel()->selectedIndexes();
    std::map<int, std::map<int, QString>> rows;
    std::set<int> columns;
    for (const QModelIndex &index : selected) {
        rows[index.row()][index.column()] = withoutTrailingBlanks(index.data().toString());
        columns.insert(index.column());
    }
    bool wholeColumns = !columns.empty();
    for (int column : columns)
        wholeColumns = wholeColumns && dataGrid1_->selectionModel()->isColumnSelected(column);
    QStringList lines;
    auto line = [&](const std::function<QString(int)> &cell) {
        QStringList cells;
        for (int column : columns)
            cells.append(cellText(cell(column)));
        lines.append(cells.join(u'\t'));
    };
    if (wholeColumns)
        line([this](int column) {
            return withoutTrailingBlanks(grid_.headerData(column, Qt::Horizontal).toString());
        });
    for (const auto &[row, cells] : rows)
        line([&cells = cells](int column) {
            const auto found = cells.find(column);
            return found == cells.end() ? QString() : found->second;
        });
    return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
}

void dataDisplay::copySelection()
{
    // An empty selection leaves the clipboard as it was.
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void dataDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The designed margins kept: the grid fills the window, Close stays under it.
    const int wide = width();
    const int high = height();
    // At the designed size this gives the designed grid: 9555 - 300 = 9255 wide and 5925 - 1110 =
    // 4815 high. A window smaller than the margins gives 0 and not a negative size.
    dataGrid1_->setGeometry(twips(120), twips(360), std::max(0, wide - twips(300)),
                            std::max(0, high - twips(1110)));
    // Close sits 90 twips left of the middle: (9555 - 2175) / 2 - 90 = 3600, as designed.
    close_->move((wide - close_->width()) / 2 - twips(90), high - twips(525));
}

void dataDisplay::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Read after the base class has handled the event, since a refused close leaves the window in
    // use.
    discarded_ = event->isAccepted();
}

void dataDisplay::Close_Click()
{
    close();
}

// Both ends are included, as in the model's signals.
void dataDisplay::applyColumnWidths(int first, int last)
{
    for (int c = first; c <= last; ++c)
        dataGrid1_->setColumnWidth(c, twips(grid_.ColWidth(c)));
}

// The results window of a download to the grid. The design is in twips, 15
// to a pixel; the grid's column widths follow the Grid's ColWidth.
#include "datadisplay.h"

#include "twips.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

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
}

void dataDisplay::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    discarded_ = event->isAccepted();
}

void dataDisplay::Close_Click()
{
    close();
}

void dataDisplay::applyColumnWidths(int first, int last)
{
    for (int c = first; c <= last; ++c)
        dataGrid1_->setColumnWidth(c, twips(grid_.ColWidth(c)));
}

// The results window of a download to the grid: the grid DataGrid1 under a
// header of field names, and a Close button that discards the window.
#pragma once

#include "grid.h"

#include <QWidget>

class QPushButton;
class QTableView;

class dataDisplay : public QWidget {
    Q_OBJECT
public:
    // A window of its own: no owner, not modal, deleted when closed.
    dataDisplay();

    Grid &grid() { return grid_; }
    QTableView *DataGrid1() const { return dataGrid1_; }
    // True once the window was closed: it is about to be deleted.
    bool isDiscarded() const { return discarded_; }
    // The selected cells as a spreadsheet takes them: tab-separated, one
    // line a row, the field names first when whole columns are selected.
    QString selectedText() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void Close_Click();
    void copySelection();

private:
    void applyColumnWidths(int first, int last);

    Grid grid_;
    QTableView *dataGrid1_;
    QPushButton *close_;
    bool discarded_ = false;
};

// Our grid control in place of MSGrid.Grid: the members the download uses,
// over a table model that stores each row compactly so that a million rows
// fit. Sizes are in twips.
//
// Designed layout: 3 rows of which row 0 is fixed (the header) and rows 1
// and 2 blank, no fixed column; columns grow on demand.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Grid : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit Grid(QObject *parent = nullptr);

    // Back to the designed layout, every row and text gone.
    void ResetToDesign();

    int16_t Row() const;
    void SetRow(int16_t row);
    int32_t Col() const;
    void SetCol(int32_t col);  // grows the columns when col is beyond them
    QString Text() const;      // the cell at Row, Col
    void SetText(const QString &text);
    int16_t FixedAlignment(int32_t col) const;
    void SetFixedAlignment(int32_t col, int16_t alignment);  // 2 centres the fixed cells
    // Appends one row; the pieces between tabs fill columns 0, 1, 2 ...
    void AddItem(const QString &rowText);
    // The same for a row already in UTF-8 of that many pieces (its tabs and
    // one), stored as it is.
    void AddItemUtf8(std::string_view rowText, int32_t pieces);
    void RemoveItem(int16_t row);  // member 30
    int32_t Width() const;
    void SetWidth(int32_t twips);
    int32_t ColWidth(int32_t col) const;
    void SetColWidth(int32_t col, double twips);  // rounded to the nearest twip

    int32_t Rows() const;
    int32_t Cols() const;
    int32_t FixedRows() const;
    QString TextAt(int32_t row, int32_t col) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // A non-fixed row: its cells as UTF-8, tab-separated, in one chunk.
    struct RowSpan {
        uint32_t chunk = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    void growColumns(int32_t count);
    void announcePendingRows();
    RowSpan store(std::string_view utf8);
    QString cellOf(const RowSpan &span, int32_t col) const;
    void replaceCell(std::size_t index, int32_t col, const QString &text);

    // Chunks never grow past their first capacity, so no row text is ever
    // copied again and little is reserved beyond what the rows need.
    std::vector<std::string> chunks_;
    std::vector<RowSpan> rows_;
    std::vector<QString> header_;
    std::vector<int32_t> colWidths_;
    std::vector<int16_t> fixedAlignments_;
    // Rows the views have been told of: a prefix of rows_. New rows are told
    // in one batch when the event loop runs again, so appending stays cheap.
    std::size_t announcedRows_ = 0;
    bool announcementPending_ = false;
    int16_t row_ = 0;
    int32_t col_ = 0;
    int32_t width_ = 0;
};

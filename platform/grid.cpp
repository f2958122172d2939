// Our grid control: the fixed header row per column, every other row as one
// tab-separated UTF-8 span of a shared buffer, so that a million rows cost
// little more than their text.
#include "grid.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int32_t kDesignedRows = 3;
constexpr int32_t kDesignedCols = 2;
// In twips: 9255 / 15 = 617 pixels at 96 dpi, and the default column of 1200 is 80 pixels.
constexpr int32_t kDesignedWidth = 9255;
constexpr int32_t kDefaultColWidth = 1200;
constexpr int16_t kAlignCentre = 2;
constexpr int16_t kAlignRight = 1;
// 4 shifted left by 20 bits is 4194304 bytes, the least that store() reserves for a chunk.
constexpr std::size_t kChunkBytes = std::size_t(4) << 20;
}  // namespace

Grid::Grid(QObject *parent) : QAbstractTableModel(parent)
{
    ResetToDesign();
}

// Between beginResetModel and endResetModel everything is replaced at once, so views read the new
// state whole. The header is not kept in rows_, hence kDesignedRows - 1 = 2 blank rows, whose
// zero-length spans need no chunk. A batch still waiting from before the reset then finds nothing
// to announce unless rows were added since.
void Grid::ResetToDesign()
{
    beginResetModel();
    chunks_.clear();
    chunks_.shrink_to_fit();
    rows_.assign(kDesignedRows - 1, RowSpan{});
    rows_.shrink_to_fit();
    header_.assign(kDesignedCols, QString());
    colWidths_.assign(kDesignedCols, kDefaultColWidth);
    fixedAlignments_.assign(kDesignedCols, 0);
    announcedRows_ = rows_.size();
    row_ = 0;
    col_ = 0;
    width_ = kDesignedWidth;
    endResetModel();
}

int16_t Grid::Row() const
{
    return row_;
}

// A row out of range is ignored and the old one stays. Rows() also counts rows not yet announced,
// so a row just added can be selected at once.
void Grid::SetRow(int16_t row)
{
    if (row >= 0 && row < Rows())
        row_ = row;
}

int32_t Grid::Col() const
{
    return col_;
}

void Grid::SetCol(int32_t col)
{
    if (col < 0)
        return;
    // Growing comes before storing: SetText indexes header_ with col_ unchecked, so col_ must
    // always lie below Cols().
    growColumns(col + 1);
    col_ = col;
}

QString Grid::Text() const
{
    return TextAt(row_, col_);
}

void Grid::SetText(const QString &text)
{
    if (row_ == 0) {
        header_[col_] = text;
        emit headerDataChanged(Qt::Horizontal, col_, col_);
        return;
    }
    // Grid row 1 is rows_[0], because the header takes grid row 0.
    replaceCell(std::size_t(row_ - 1), col_, text);
}

int16_t Grid::FixedAlignment(int32_t col) const
{
    return col >= 0 && col < Cols() ? fixedAlignments_[col] : 0;
}

void Grid::SetFixedAlignment(int32_t col, int16_t alignment)
{
    if (col < 0)
        return;
    growColumns(col + 1);
    fixedAlignments_[col] = alignment;
    emit headerDataChanged(Qt::Horizontal, col, col);
}

void Grid::AddItem(const QString &rowText)
{
    const QByteArray utf8 = rowText.toUtf8();
    // "a\tb\tc" has two tabs and so three pieces; an empty text is one piece. Counting bytes is
    // enough, as a tab byte never occurs inside a longer UTF-8 sequence.
    AddItemUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size())),
                int32_t(1 + std::count(utf8.cbegin(), utf8.cend(), '\t')));
}

// The row is in rows_ at once, but views hear of it only from announcePendingRows. The flag lets
// the first row of a batch start the timer and later ones ride along, so a thousand rows added in
// one go cost one insertion signal.
void Grid::AddItemUtf8(std::string_view utf8, int32_t pieces)
{
    growColumns(pieces);
    rows_.push_back(store(utf8));
    if (!announcementPending_) {
        announcementPending_ = true;
        QTimer::singleShot(0, this, &Grid::announcePendingRows);
    }
}

void Grid::RemoveItem(int16_t row)
{
    if (row < FixedRows() || row >= Rows())
        return;
    const std::size_t index = std::size_t(row - FixedRows());
    // A row the views were never told of must go silently. With 5 rows of which 2 are announced,
    // removing index 1 signals and leaves 1 announced, while removing index 3 signals nothing.
    const bool announced = index < announcedRows_;
    if (announced)
        beginRemoveRows(QModelIndex(), int(index), int(index));
    // The text stays in the buffer: moving it would cost a copy of every row.
    rows_.erase(rows_.begin() + std::ptrdiff_t(index));
    if (announced) {
        // The count drops before endRemoveRows, since views may ask rowCount() from inside that
        // call.
        --announcedRows_;
        endRemoveRows();
    }
    // Rows() is at least 1, so when the last data row goes the current row falls back to the
    // header, 0.
    if (row_ >= Rows())
        row_ = int16_t(Rows() - 1);
}

int32_t Grid::Width() const
{
    return width_;
}

void Grid::SetWidth(int32_t twips)
{
    width_ = twips;
}

int32_t Grid::ColWidth(int32_t col) const
{
    return col >= 0 && col < Cols() ? colWidths_[col] : 0;
}

void Grid::SetColWidth(int32_t col, double twips)
{
    if (col < 0)
        return;
    growColumns(col + 1);
    // Halves go away from zero; a column is never narrower than nothing.
    colWidths_[col] = int32_t(std::max(0L, std::lround(twips)));
    emit headerDataChanged(Qt::Horizontal, col, col);
}

int32_t Grid::Rows() const
{
    return int32_t(rows_.size()) + FixedRows();
}

int32_t Grid::Cols() const
{
    return int32_t(header_.size());
}

int32_t Grid::FixedRows() const
{
    return 1;
}

// Unlike data(), this also reads rows that are not announced yet.
QString Grid::TextAt(int32_t row, int32_t col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols())
        return QString();
    if (row == 0)
        return header_[col];
    return cellOf(rows_[std::size_t(row - 1)], col);
}

// Leaves out both the header and the rows not yet announced: after a reset this gives 2 where
// Rows() gives 3.
int Grid::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(announcedRows_);
}

int Grid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Cols();
}

QVariant Grid::data(const QModelIndex &index, int role) const
{
    // The tool tip shows the whole text of a cell that its narrow column cuts.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid()
        || std::size_t(index.row()) >= announcedRows_)
        return QVariant();
    // Model rows start below the header, so the index is used without the - 1 of TextAt.
    return cellOf(rows_[std::size_t(index.row())], index.column());
}

QVariant Grid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= Cols())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return header_[section];
    if (role == Qt::TextAlignmentRole) {
        switch (fixedAlignments_[section]) {
        case kAlignCentre:
            return int(Qt::AlignCenter);
        case kAlignRight:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return QVariant();
}

// Columns only ever grow here, and the three per-column vectors keep one length. From 2 to 5
// columns the inserted range is 2 to 4, both ends included. Stored rows are not touched: cellOf
// gives an empty text for cells they lack.
void Grid::growColumns(int32_t count)
{
    if (count <= Cols())
        return;
    beginInsertColumns(QModelIndex(), Cols(), count - 1);
    header_.resize(std::size_t(count));
    colWidths_.resize(std::size_t(count), kDefaultColWidth);
    fixedAlignments_.resize(std::size_t(count), 0);
    endInsertColumns();
}

void Grid::announcePendingRows()
{
    announcementPending_ = false;
    // Nothing is left to tell when the new rows were removed or the grid was reset before the
    // timer fired.
    if (announcedRows_ >= rows_.size())
        return;
    beginInsertRows(QModelIndex(), int(announcedRows_), int(rows_.size() - 1));
    announcedRows_ = rows_.size();
    endInsertRows();
}

// Returns where the text lies as chunk number and offset, not as a pointer, so spans stay valid
// when chunks_ itself reallocates.
Grid::RowSpan Grid::store(std::string_view utf8)
{
    const std::size_t size = utf8.size();
    if (size == 0)
        return RowSpan{};
    // Only the last chunk is tried. A row that does not fit its free room starts a new chunk at
    // offset 0, and one larger than kChunkBytes gets a chunk of its own size.
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < size) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::max(kChunkBytes, size));
    }
    std::string &chunk = chunks_.back();
    const RowSpan span{uint32_t(chunks_.size() - 1), uint32_t(chunk.size()), uint32_t(size)};
    chunk.append(utf8.data(), size);
    return span;
}

// Walks over col tabs, then reads to the next tab or the end of the span. For "A\t\tC", column 1
// is empty, column 2 is "C" and column 3 is past the end, so empty too.
QString Grid::cellOf(const RowSpan &span, int32_t col) const
{
    if (span.length == 0)
        return QString();
    const char *begin = chunks_[span.chunk].data() + span.offset;
    const char *const end = begin + span.length;
    for (int32_t c = 0; c < col; ++c) {
        const auto *tab = static_cast<const char *>(std::memchr(begin, '\t', std::size_t(end - begin)));
        if (!tab)
            return QString();
        begin = tab + 1;
    }
    // The search is bounded by the span because the next row's text follows directly in the chunk,
    // with nothing between them.
    const auto *tab = static_cast<const char *>(std::memchr(begin, '\t', std::size_t(end - begin)));
    return QString::fromUtf8(begin, (tab ? tab : end) - begin);
}

void Grid::replaceCell(std::size_t index, int32_t col, const QString &text)
{
    RowSpan &span = rows_[index];
    QStringList cells;
    // Short rows are padded to Cols() cells, so col is a valid index: "a" in three columns with
    // "z" set in column 2 becomes "a\t\tz".
    for (int32_t c = 0; c < Cols(); ++c)
        cells.append(cellOf(span, c));
    cells[col] = text;
    // The edited row is stored anew; its old text is left behind.
    const QByteArray utf8 = cells.join(u'\t').toUtf8();
    // The reference into rows_ stays good across store(), which changes chunks_ alone.
    span = store(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (index < announcedRows_) {
        const QModelIndex cell = this->index(int(index), col);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

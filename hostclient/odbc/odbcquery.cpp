// A query on an ODBC host and the block cursor over its rows.
#include "odbcquery.h"

#include <algorithm>
#include <cstring>

namespace keldor {

namespace {

// Rows a fetch brings: many, so that the driver's work per call is shared
// by many rows, in arrays of a bounded size.
constexpr size_t kFetchBytes = 1 << 20;
constexpr size_t kMostFetchRows = 4096;
// What a driver that holds whole results holds of a table read in chunks.
constexpr size_t kChunkBytes = 32 << 20;

// A statement of connection that the host prepared sql on; nullptr with status failed.
std::shared_ptr<OdbcStatementHandle> preparedStatement(OdbcConnection &connection, const std::string &sql,
                                                       HostStatus &status)
{
    // The handle is shared because an OdbcQuery and the cursors it opens may hold the same
    // statement at once.
    auto statement = std::make_shared<OdbcStatementHandle>();
    if (!connection.newStatement(*statement, status))
        return nullptr;
    // The length passed below counts UTF-16 units, not bytes.
    std::u16string text = wideText(sql);
    if (!connection.checked(
            SQLPrepareW(statement->get(), reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size())),
            SQL_HANDLE_STMT, statement->get(), status))
        return nullptr;
    return statement;
}

size_t aligned(size_t offset)
{
    // Rounds up to the next multiple of SQLLEN's alignment, so that an indicator can be written in
    // place. With an alignment of 8, 17 becomes 24 / 8 * 8 = 24, and 16 stays 23 / 8 * 8 = 16.
    return (offset + alignof(SQLLEN) - 1) / alignof(SQLLEN) * alignof(SQLLEN);
}

std::string_view trimmedRight(std::string_view text)
{
    // Text of blanks alone, or empty text, finds no such character and gives an empty view: "AB  "
    // becomes "AB", "   " becomes "".
    const size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

}  // namespace

std::unique_ptr<OdbcQuery> OdbcQuery::prepare(std::shared_ptr<OdbcConnection> connection,
                                              const std::string &sql, HostStatus &status)
{
    // Work pending on the connection is finished first; if that fails, no query is prepared.
    if (!connection->finishPending(status))
        return nullptr;
    std::shared_ptr<OdbcStatementHandle> statement = preparedStatement(*connection, sql, status);
    if (!statement)
        return nullptr;
    SQLSMALLINT count = 0;
    if (!connection->checked(SQLNumResultCols(statement->get(), &count), SQL_HANDLE_STMT, statement->get(),
                             status))
        return nullptr;
    // A statement without a result set would change data or nothing at all.
    if (count == 0) {
        status.fail(kOdbcError, "42601", "a query may only read rows");
        return nullptr;
    }
    std::vector<OdbcColumn> columns;
    // ODBC numbers result columns from 1, while the columns vector counts from 0.
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!connection->checked(SQLDescribeColW(statement->get(), i, name, SQLSMALLINT(std::size(name)),
                                                 &nameLength, &type, &size, &digits, &nullable),
                                 SQL_HANDLE_STMT, statement->get(), status))
            return nullptr;
        // Asked of integer columns only; for other types it stays false.
        SQLLEN isUnsigned = SQL_FALSE;
        if (isOdbcInteger(type)
            && !connection->checked(
                SQLColAttributeW(statement->get(), i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned),
                SQL_HANDLE_STMT, statement->get(), status))
            return nullptr;
        // The driver reports the full length of a name even when it cut it to fit. A name of 300
        // characters is therefore read as the 255 that the buffer holds before its terminator.
        const size_t chars = std::min<size_t>(size_t(nameLength), std::size(name) - 1);
        OdbcColumn column =
            describeOdbcColumn(utf8Text(name, chars), type, size, digits, isUnsigned == SQL_TRUE);
        // A driver that does not know whether NULLs occur counts as one that allows them.
        column.field.nullable = nullable == SQL_NO_NULLS ? 0 : 1;
        columns.push_back(std::move(column));
    }
    // Starts at 1 so that the division below has a divisor even when no column is bound.
    size_t rowBytes = 1;
    for (const OdbcColumn &column : columns)
        rowBytes += column.valueType == 0 ? 0 : sizeof(SQLLEN) + column.bufferBytes;
    // Rows a chunk: 32 MiB over the row's bytes, kept within 100 and 100000. Rows of 1000 bytes
    // give 33554; rows of 1 MiB would give 32 and get 100. This has to come before columns is
    // moved into the query.
    std::optional<OdbcKeyChunks> chunks =
        OdbcKeyChunks::of(*connection, sql, columns, std::clamp<size_t>(kChunkBytes / rowBytes, 100, 100000));
    return std::unique_ptr<OdbcQuery>(
        new OdbcQuery(std::move(connection), std::move(statement), std::move(columns), std::move(chunks)));
}

// Can be called again on one prepared query. Without chunks the cursor runs the query's own
// statement; with them it gets two statements prepared for it alone.
std::unique_ptr<HostCursor> OdbcQuery::open(HostStatus &status)
{
    bool ownRead = false;
    // ownRead is handed to the cursor, whose close() ends the read only when it is set.
    if (!connection_->beginRead(ownRead, status))
        return nullptr;
    // A result left open from an earlier run would make SQLExecute fail. Closing it keeps the
    // statement prepared.
    SQLFreeStmt(statement_->get(), SQL_CLOSE);
    std::shared_ptr<OdbcStatementHandle> statement = statement_, next;
    if (chunks_ && OdbcKeyChunks::consistent(*connection_)) {
        HostStatus refused;  // the table is then read whole
        // Errors go to refused and not to status, as the whole read can still succeed. Both
        // statements are needed: with only one prepared, the cursor keeps statement_.
        std::shared_ptr<OdbcStatementHandle> first = preparedStatement(*connection_, chunks_->first, refused);
        next = first ? preparedStatement(*connection_, chunks_->next, refused) : nullptr;
        if (next)
            statement = first;
    }
    // From here the cursor ends the read: on a failure below, its destructor runs close().
    auto cursor = std::make_unique<OdbcCursor>(connection_, statement, columns_, ownRead);
    // Must precede bind(), which also binds the second statement and its markers.
    if (next)
        cursor->readInChunks(*chunks_, next);
    if (!cursor->bind(status)
        || !connection_->checked(SQLExecute(statement->get()), SQL_HANDLE_STMT, statement->get(), status))
        return nullptr;
    return cursor;
}

OdbcCursor::OdbcCursor(std::shared_ptr<OdbcConnection> connection,
                       std::shared_ptr<OdbcStatementHandle> statement, const std::vector<OdbcColumn> &columns,
                       bool ownRead)
    : connection_(std::move(connection)), statement_(std::move(statement)), columns_(columns),
      ownRead_(ownRead)
{
    // Lays out a row: each bound column has an indicator, then its value, and the next starts
    // aligned. With 8-byte SQLLENs, buffers of 9 and 8 bytes get offsets 0 and 24, and the row
    // takes 40 bytes. A column with valueType 0 gets an offset but no room, which keeps offsets_
    // indexed like columns_.
    for (OdbcColumn &column : columns_) {
        // The same bytes hold a character as four UTF-8 bytes or two UTF-16 units.
        if (column.valueType == SQL_C_WCHAR && connection_->narrowIsUtf8())
            column.valueType = SQL_C_CHAR;
        fields_.push_back(column.field);
        offsets_.push_back(rowBytes_);
        if (column.valueType != 0)
            rowBytes_ = aligned(rowBytes_ + sizeof(SQLLEN) + column.bufferBytes);
    }
    // A row without bound columns still gets a size above 0, since bind() divides by it.
    rowBytes_ = aligned(std::max<size_t>(rowBytes_, 1));
}

OdbcCursor::~OdbcCursor()
{
    close();
}

void OdbcCursor::readInChunks(OdbcKeyChunks chunks, std::shared_ptr<OdbcStatementHandle> next)
{
    // The sizes are read before chunks is moved away. lastKey_ has a value for each key column,
    // marks_ one for each marker, and a key may serve several markers.
    lastKey_.assign(chunks.keys.size(), 0);
    marks_.assign(chunks.marks.size(), 0);
    chunks_ = std::move(chunks);
    next_ = std::move(next);
}

bool OdbcCursor::bind(HostStatus &status)
{
    // Rows of 1000 bytes give 1048 a block, rows of 100 bytes are held to 4096, and a row above 1
    // MiB is fetched alone.
    const size_t rows = std::clamp<size_t>(kFetchBytes / rowBytes_, 1, kMostFetchRows);
    // The driver keeps the addresses of block_, rowStatus_ and marks_, so none of them may be
    // resized once bound. Both chunk statements write to the same block, which works because only
    // one is being read at a time.
    block_.assign(rowBytes_ * rows, 0);
    rowStatus_.assign(rows, 0);
    if (!bindOn(statement_->get(), status) || (next_ && !bindOn(next_->get(), status)))
        return false;
    for (size_t i = 0; next_ && i < marks_.size(); ++i) {
        // Two steps lead from a marker to its column: marks gives the key, keys the column. With
        // keys {2, 0} and marks {0, 0, 1}, the markers take columns 2, 2 and 0. The key's own
        // valueType tells the driver whether the eight bytes are signed.
        const OdbcColumn &key = columns_[chunks_->keys[chunks_->marks[i]]];
        if (!connection_->checked(SQLBindParameter(next_->get(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT,
                                                   key.valueType, SQL_BIGINT, 0, 0, &marks_[i], 0, nullptr),
                                  SQL_HANDLE_STMT, next_->get(), status))
            return false;
    }
    return true;
}

bool OdbcCursor::bindOn(SQLHSTMT handle, HostStatus &status)
{
    const size_t rows = rowStatus_.size();
    const auto attribute = [&](SQLINTEGER name, SQLPOINTER value) {
        return connection_->checked(SQLSetStmtAttr(handle, name, value, 0), SQL_HANDLE_STMT, handle, status);
    };
    // Bindings left on a reused statement would point into another cursor's block.
    SQLFreeStmt(handle, SQL_UNBIND);
    // Row-wise binding: the driver finds row n of a column at its bound address plus n *
    // rowBytes_, so the addresses below are those of the first row.
    if (!attribute(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(rowBytes_))
        || !attribute(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows))
        || !attribute(SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data())
        || !attribute(SQL_ATTR_ROWS_FETCHED_PTR, &fetched_))
        return false;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const OdbcColumn &column = columns_[i];
        // Stays unbound; appendValue() adds nothing for it.
        if (column.valueType == 0)
            continue;
        char *indicator = block_.data() + offsets_[i];
        if (!connection_->checked(SQLBindCol(handle, SQLUSMALLINT(i + 1), column.valueType,
                                             indicator + sizeof(SQLLEN), SQLLEN(column.bufferBytes),
                                             reinterpret_cast<SQLLEN *>(indicator)),
                                  SQL_HANDLE_STMT, handle, status))
            return false;
    }
    return true;
}

HostCursor::Step OdbcCursor::next(std::string &image, HostStatus &status)
{
    if (ended_)
        return Step::End;
    // The block is used up, or none has been fetched yet: both counts start at 0.
    if (row_ == fetched_) {
        // An empty fetch ends the rows unless the chunk was full. With chunks of 500, a chunk that
        // gave 500 rows is followed by another, while one that gave 320 was the last.
        if (!fetch(status)
            || (fetched_ == 0 && next_ && chunkRead_ == chunks_->rows
                && (!nextChunk(status) || !fetch(status))))
            return Step::Failed;
        if (fetched_ == 0) {
            // Ends the read now instead of when the cursor is destroyed; later calls return End.
            close();
            return Step::End;
        }
    }
    const char *row = block_.data() + row_ * rowBytes_;
    const SQLUSMALLINT rowState = rowStatus_[row_];
    ++row_;
    if (rowState == SQL_ROW_ERROR) {
        status.fail(kOdbcError, "HY000", "the host could not read this row");
        return Step::Failed;
    }
    // image may already hold data, so a failed value takes back only what this row added.
    const size_t start = image.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
        std::string why, sqlState;
        if (!appendValue(image, i, row, why, sqlState)) {
            image.resize(start);
            status.failField(kOdbcError, sqlState, i, fields_[i].name, why);
            return Step::Failed;
        }
    }
    if (chunks_) {
        // Copied now, because the next fetch overwrites the block.
        for (size_t k = 0; k < lastKey_.size(); ++k)
            std::memcpy(&lastKey_[k], row + offsets_[chunks_->keys[k]] + sizeof(SQLLEN), sizeof(SQLBIGINT));
        ++chunkRead_;
    }
    status.rowsAffected = 1;
    return Step::Row;
}

bool OdbcCursor::nextChunk(HostStatus &status)
{
    // Written in place: the driver reads the markers from these addresses when the statement
    // executes.
    for (size_t i = 0; i < marks_.size(); ++i)
        marks_[i] = lastKey_[chunks_->marks[i]];
    // From the third chunk on, statement_ already is next_, whose result must be closed before it
    // runs again.
    SQLFreeStmt(statement_->get(), SQL_CLOSE);
    statement_ = next_;
    chunkRead_ = 0;
    return connection_->checked(SQLExecute(statement_->get()), SQL_HANDLE_STMT, statement_->get(), status);
}

bool OdbcCursor::fetch(HostStatus &status)
{
    row_ = 0;
    fetched_ = 0;
    const SQLRETURN rc = SQLFetch(statement_->get());
    if (rc == SQL_NO_DATA) {
        // The driver writes this count through its bound address, so it is set again; next() takes
        // 0 as no more rows.
        fetched_ = 0;
        return true;
    }
    return connection_->checked(rc, SQL_HANDLE_STMT, statement_->get(), status);
}

// sqlState is set before each conversion and has a meaning only when false is returned.
bool OdbcCursor::appendValue(std::string &image, size_t i, const char *row, std::string &why,
                             std::string &sqlState) const
{
    const OdbcColumn &column = columns_[i];
    const FieldDescription &field = column.field;
    if (column.valueType == 0)
        return true;
    SQLLEN indicator = 0;
    std::memcpy(&indicator, row + offsets_[i], sizeof indicator);
    if (indicator == SQL_NULL_DATA) {
        appendNullImage(image, field);
        return true;
    }
    const char *value = row + offsets_[i] + sizeof(SQLLEN);
    switch (column.valueType) {
    case SQL_C_SBIGINT: {
        SQLBIGINT number = 0;
        std::memcpy(&number, value, sizeof number);
        sqlState = "22003";
        return appendPackedImage(image, int64_t(number), 0, field, why);
    }
    case SQL_C_UBIGINT: {
        SQLUBIGINT number = 0;
        std::memcpy(&number, value, sizeof number);
        sqlState = "22003";
        // Above INT64_MAX the cast would turn negative, so 9223372036854775808 goes as decimal
        // text instead.
        if (number <= SQLUBIGINT(INT64_MAX))
            return appendPackedImage(image, int64_t(number), 0, field, why);
        return appendPackedImage(image, std::to_string(number), field, why);
    }
    default:
        break;
    }
    // Longer than its buffer: more than the column's declared size, so too long for the image.
    if (indicator < 0 || size_t(indicator) >= column.bufferBytes) {
        why = "the value is longer than the column's declared size";
        sqlState = "22001";
        return false;
    }
    std::string utf8;
    std::string_view text(value, size_t(indicator));
    if (column.valueType == SQL_C_WCHAR) {
        // The indicator counts bytes: 10 bytes are 5 UTF-16 units.
        std::u16string wide(size_t(indicator) / sizeof(char16_t), u'\0');
        std::memcpy(wide.data(), value, wide.size() * sizeof(char16_t));
        utf8 = utf8Text(reinterpret_cast<const SQLWCHAR *>(wide.data()), wide.size());
        text = utf8;
    }
    if (field.type == kCharType) {
        // Only padding is cut; in other columns trailing blanks are data.
        if (column.blankPadded)
            text = trimmedRight(text);
        sqlState = "22001";
        return appendCharImage(image, text, field, connection_->imageCodePage(), why);
    }
    if (field.type == kDateTimeType) {
        sqlState = "22007";
        return appendDateTimeImage(image, text, field, why);
    }
    sqlState = "22003";
    return appendPackedImage(image, text, field, why);
}

void OdbcCursor::close()
{
    // Both next() and the destructor come here, and endRead() must run only once.
    if (ended_)
        return;
    ended_ = true;
    // After a chunk change both are the same statement, and the second round finds nothing left to
    // release.
    for (const std::shared_ptr<OdbcStatementHandle> &statement : {statement_, next_}) {
        if (!statement)
            continue;
        SQLFreeStmt(statement->get(), SQL_CLOSE);
        SQLFreeStmt(statement->get(), SQL_UNBIND);
        SQLFreeStmt(statement->get(), SQL_RESET_PARAMS);
        // The bound buffers are this cursor's: the statement must not write there later.
        SQLSetStmtAttr(statement->get(), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(statement->get(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
    // Comes last, when the results read under it are closed.
    if (ownRead_)
        connection_->endRead();
}

}  // namespace keldor

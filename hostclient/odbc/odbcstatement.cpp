// A prepared statement with "?" markers on an ODBC host.
//
// Drivers describe a marker by a type at best, not by the column it fills,
// whose length the record image needs. So an INSERT of the upload's shape
// (INSERT INTO [LIBRARY.]FILE VALUES(?,...)) takes the descriptions of its
// file's columns from the catalog; any other statement the driver's own.
#include "odbcstatement.h"

#include "odbccatalog.h"

#include <cstring>
#include <optional>

namespace keldor {

namespace {

constexpr size_t kArrayRows = 1000;
constexpr char kSavepoint[] = "SAVEPOINT tarnwell_rows";
constexpr char kRelease[] = "RELEASE SAVEPOINT tarnwell_rows";
constexpr char kRollBackTo[] = "ROLLBACK TO SAVEPOINT tarnwell_rows";

// A name of the statement's target, "quoted" or plain.
std::string targetName(std::string_view text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::string(text);
    std::string name;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        name += text[i];
        if (text[i] == '"')
            ++i;
    }
    return name;
}

// The library and file an INSERT of the upload's shape names, split at the
// dot outside quotes.
std::optional<std::pair<std::string, std::string>> insertTarget(std::string_view sql)
{
    constexpr std::string_view head = "INSERT INTO ";
    const size_t values = sql.rfind(" VALUES(");
    if (!sql.starts_with(head) || values == std::string_view::npos || values < head.size())
        return std::nullopt;
    const std::string_view target = sql.substr(head.size(), values - head.size());
    bool quoted = false;
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '"')
            quoted = !quoted;
        else if (target[i] == '.' && !quoted)
            return std::pair(targetName(target.substr(0, i)), targetName(target.substr(i + 1)));
    }
    return std::pair(std::string(), targetName(target));
}

}  // namespace

std::unique_ptr<OdbcStatement> OdbcStatement::prepare(std::shared_ptr<OdbcConnection> connection,
                                                      const std::string &sql, HostStatus &status)
{
    std::unique_ptr<OdbcStatement> statement(new OdbcStatement(connection));
    SQLHSTMT &handle = *statement->statement_.out();
    if (!connection->finishPending(status) || !connection->newStatement(statement->statement_, status))
        return nullptr;
    // The upload's INSERT names its file as typed; the host may keep it in another case.
    std::string resolved = sql;
    if (const auto target = insertTarget(sql)) {
        OdbcCatalog::Table table;
        if (!OdbcCatalog(*connection).find(target->first, target->second, table, status))
            return nullptr;
        resolved = "INSERT INTO " + (table.library.empty() ? "" : connection->quotedAsIs(table.library) + ".")
                   + connection->quotedAsIs(table.name) + sql.substr(sql.rfind(" VALUES("));
    }
    std::u16string text = wideText(resolved);
    SQLSMALLINT markers = 0;
    if (!connection->checked(
            SQLPrepareW(handle, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size())),
            SQL_HANDLE_STMT, handle, status)
        || !connection->checked(SQLNumParams(handle, &markers), SQL_HANDLE_STMT, handle, status)
        || !statement->describe(sql, markers, status) || !statement->bind(status))
        return nullptr;
    return statement;
}

OdbcStatement::~OdbcStatement()
{
    connection_->clearPending(this);
}

bool OdbcStatement::describe(const std::string &sql, SQLSMALLINT markers, HostStatus &status)
{
    if (const auto target = insertTarget(sql)) {
        std::vector<FieldDescription> fields;
        if (!OdbcCatalog(*connection_).fields(target->first, target->second, fields, status))
            return false;
        if (fields.size() == size_t(markers)) {
            for (const FieldDescription &field : fields) {
                OdbcColumn column;
                column.field = field;
                columns_.push_back(column);
            }
        }
    }
    for (SQLUSMALLINT i = SQLUSMALLINT(columns_.size() + 1); i <= SQLUSMALLINT(markers); ++i) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!connection_->checked(SQLDescribeParam(statement_.get(), i, &type, &size, &digits, &nullable),
                                  SQL_HANDLE_STMT, statement_.get(), status))
            return false;
        columns_.push_back(describeOdbcColumn("?" + std::to_string(i), type, size, digits));
    }
    for (OdbcColumn &column : columns_) {
        // Values go as text: the host converts them as it would a literal.
        // UTF-8 as it is where the driver takes it, with no conversion a value.
        const FieldDescription &field = column.field;
        column.valueType = connection_->narrowIsUtf8() ? SQL_C_CHAR : SQL_C_WCHAR;
        column.bufferBytes = field.type == kCharType ? (2 * size_t(field.length) + 1) * sizeof(SQLWCHAR)
                                                     : (size_t(parameterWidth(field)) + 2) * sizeof(SQLWCHAR);
        parameters_.push_back(field);
    }
    return true;
}

bool OdbcStatement::bind(HostStatus &status)
{
    const size_t rows = connection_->oneTransaction() ? kArrayRows : 1;
    values_.resize(columns_.size());
    lengths_.resize(columns_.size());
    rowStatus_.assign(rows, 0);
    SQLHSTMT handle = statement_.get();
    const auto attribute = [&](SQLINTEGER name, SQLPOINTER value) {
        return connection_->checked(SQLSetStmtAttr(handle, name, value, 0), SQL_HANDLE_STMT, handle, status);
    };
    if (!attribute(SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN)
        || !attribute(SQL_ATTR_PARAM_STATUS_PTR, rowStatus_.data())
        || !attribute(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_))
        return false;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const OdbcColumn &column = columns_[i];
        values_[i].assign(column.bufferBytes * rows, 0);
        lengths_[i].assign(rows, SQL_NULL_DATA);
        // Text of any length the column takes; the host converts it.
        const bool narrow = column.valueType == SQL_C_CHAR;
        if (!connection_->checked(SQLBindParameter(handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT,
                                                   column.valueType, narrow ? SQL_VARCHAR : SQL_WVARCHAR,
                                                   column.bufferBytes / (narrow ? 1 : sizeof(SQLWCHAR)), 0,
                                                   values_[i].data(), SQLLEN(column.bufferBytes),
                                                   lengths_[i].data()),
                                  SQL_HANDLE_STMT, handle, status))
            return false;
    }
    return true;
}

bool OdbcStatement::execute(const std::vector<ParameterValue> &values, HostStatus &status)
{
    ++rows_;
    if (values.size() != parameters_.size()) {
        status.fail(kOdbcError, "07001",
                    "the statement has " + std::to_string(parameters_.size()) + " parameter markers, "
                        + std::to_string(values.size()) + " values were given");
        return false;
    }
    if (held_ == 0)
        opensWork_ = !connection_->written();
    if (!connection_->beginWrite(status))
        return false;
    for (size_t i = 0; i < values.size(); ++i) {
        const OdbcColumn &column = columns_[i];
        SQLLEN &length = lengths_[i][held_];
        if (values[i].null || column.field.type == kUnsupportedType) {
            length = SQL_NULL_DATA;
            continue;
        }
        std::u16string wide;
        std::string_view bytes = values[i].text;
        if (column.valueType == SQL_C_WCHAR) {
            wide = wideText(values[i].text);
            bytes =
                std::string_view(reinterpret_cast<const char *>(wide.data()), wide.size() * sizeof(char16_t));
        }
        if (bytes.size() + sizeof(char16_t) > column.bufferBytes) {
            status.fail(kOdbcError, "22001",
                        "field " + std::to_string(i + 1) + " (" + parameters_[i].name
                            + "): the value is too long");
            return false;
        }
        std::memcpy(values_[i].data() + held_ * column.bufferBytes, bytes.data(), bytes.size());
        length = SQLLEN(bytes.size());
    }
    ++held_;
    status.rowsAffected = 1;
    if (held_ < rowStatus_.size()) {
        connection_->setPending(this);
        return true;
    }
    connection_->clearPending(this);
    return finish(status);
}

bool OdbcStatement::finish(HostStatus &status)
{
    const size_t rows = std::exchange(held_, 0);
    if (rows == 0)
        return true;
    const int64_t first = rows_ - int64_t(rows) + 1;
    // What the host held before an array is kept, for its rows to go again
    // one by one should the driver not say which of them the host refused:
    // by a savepoint, or by nothing where the array opens the transaction's
    // work (a driver may then end the transaction itself, savepoint and all).
    // On a host without savepoints such an array is named as a whole.
    const bool saved = rows > 1 && !opensWork_ && connection_->savepoints();
    if (saved && !connection_->run(kSavepoint, status))
        return false;
    size_t failed = 0, marked = 0;
    if (send(rows, failed, marked, status))
        return !saved || connection_->run(kRelease, status);
    if (rows == 1 && first == rows_ && !connection_->oneTransaction())
        return false;  // the item being given: the caller names it
    // A driver may take a failed row as a warning of the array, and may mark
    // every row of it failed or none (psqlODBC, MariaDB). A lost connection
    // has nothing to send again.
    HostStatus undone;
    const bool undoable =
        rows > 1 && marked != 1 && (saved || opensWork_) && !status.sqlState.starts_with("08");
    if (undoable && (saved ? connection_->run(kRollBackTo, undone) : connection_->rollBack(undone))) {
        const size_t refused = refusedAlone(rows, status);
        if (refused < rows) {
            status.message = "item " + std::to_string(first + int64_t(refused)) + ": " + status.message;
            return false;
        }
    }
    const int64_t from = first + int64_t(failed < rows ? failed : 0);
    status.message = marked == 1 || rows == 1 ? "item " + std::to_string(from) + ": " + status.message
                                              : "items " + std::to_string(from) + " to "
                                                    + std::to_string(rows_) + ": " + status.message;
    return false;
}

bool OdbcStatement::send(size_t rows, size_t &failed, size_t &marked, HostStatus &status)
{
    SQLHSTMT handle = statement_.get();
    std::fill(rowStatus_.begin(), rowStatus_.end(), SQLUSMALLINT(SQL_PARAM_UNUSED));
    processed_ = 0;
    failed = rows;
    marked = 0;
    if (!connection_->checked(
            SQLSetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
            SQL_HANDLE_STMT, handle, status))
        return false;
    const bool done = connection_->checked(SQLExecute(handle), SQL_HANDLE_STMT, handle, status);
    for (size_t i = 0; i < rows; ++i) {
        if (rowStatus_[i] == SQL_PARAM_ERROR && marked++ == 0)
            failed = i;
    }
    if (done && marked == 0)
        return true;
    if (done)
        status.fail(kOdbcError, "HY000", "the host refused the row");
    return false;
}

size_t OdbcStatement::refusedAlone(size_t rows, HostStatus &status)
{
    // Each row goes from the arrays' first place, whose own row went before it.
    for (size_t row = 0; row < rows; ++row) {
        for (size_t i = 0; row > 0 && i < columns_.size(); ++i) {
            const size_t bytes = columns_[i].bufferBytes;
            std::memcpy(values_[i].data(), values_[i].data() + row * bytes, bytes);
            lengths_[i][0] = lengths_[i][row];
        }
        HostStatus alone;
        size_t failed = 0, marked = 0;
        if (!send(1, failed, marked, alone)) {
            status = alone;
            return row;
        }
    }
    return rows;
}

}  // namespace keldor

// A prepared statement with "?" markers on an ODBC host.
//
// Drivers describe a marker by a type at best, not by the column it fills,
// whose length the record image needs. So an INSERT of the upload's shape
// (INSERT INTO [LIBRARY.]FILE VALUES(?,...)) takes the descriptions of its
// file's columns from the catalog; any other statement the driver's own.
#include "odbcstatement.h"

#include "odbccatalog.h"
#include "odbcmysqlserver.h"
#include "odbcschemacolumns.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

namespace keldor {

namespace {

constexpr size_t kArrayRows = 1000;
// What a row of the arrays takes beyond its values' bytes: a length, a null flag.
constexpr size_t kValueOverhead = 10;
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

// Whole numbers go as numbers, not as text a host may read otherwise (MariaDB
// reads the text 0 for a YEAR as 2000); 18 digits always fit 64 bits.
bool boundAsInteger(const FieldDescription &field)
{
    return field.type == kPackedType && field.scale == 0 && field.precision <= 18;
}

// Whether a warning of an execution tells of a value the host changed:
// truncated, rounded or converted.
bool changedValue(SQLHSTMT statement)
{
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRecW(SQL_HANDLE_STMT, statement, record, state, &native, nullptr, 0, &length)))
            return false;
        const std::string text = utf8Text(state, 5);
        if (text.starts_with("22") || text == "01004" || text == "01S07" || text == "01S01")
            return true;
    }
}

}  // namespace

std::unique_ptr<OdbcStatement> OdbcStatement::prepare(std::shared_ptr<OdbcConnection> connection,
                                                      const std::string &sql, HostStatus &status)
{
    std::unique_ptr<OdbcStatement> statement(new OdbcStatement(connection));
    SQLHSTMT &handle = *statement->statement_.out();
    if (!connection->finishPending(status) || !connection->newStatement(statement->statement_, status))
        return nullptr;
    statement->mysqlServer_ = connection->mysqlFamily();
    // The upload's INSERT names its file as typed; the host may keep it in another case.
    std::string resolved = sql;
    std::optional<OdbcCatalog::Table> table;
    if (const auto target = insertTarget(sql)) {
        table.emplace();
        if (!OdbcCatalog(*connection).find(target->first, target->second, *table, status))
            return nullptr;
        resolved = "INSERT INTO "
                   + (table->library.empty() ? "" : connection->quotedAsIs(table->library) + ".")
                   + connection->quotedAsIs(table->name) + sql.substr(sql.rfind(" VALUES("));
    }
    std::u16string text = wideText(resolved);
    SQLSMALLINT markers = 0;
    if (!connection->checked(
            SQLPrepareW(handle, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size())),
            SQL_HANDLE_STMT, handle, status)
        || !connection->checked(SQLNumParams(handle, &markers), SQL_HANDLE_STMT, handle, status)
        || !statement->describe(table, markers, status) || !statement->bind(status))
        return nullptr;
    return statement;
}

OdbcStatement::~OdbcStatement()
{
    connection_->clearPending(this);
}

bool OdbcStatement::describe(const std::optional<OdbcCatalog::Table> &table, SQLSMALLINT markers,
                             HostStatus &status)
{
    insertsOneRow_ = table.has_value();
    if (table) {
        std::vector<FieldDescription> fields;
        std::map<std::string, SchemaColumn> schema;
        if (!OdbcCatalog(*connection_).fields(table->library, table->name, fields, status)
            || (hasInformationSchema(*connection_)
                && !schemaColumns(*connection_, table->library, table->name, schema, status)))
            return false;
        if (fields.size() == size_t(markers)) {
            for (const FieldDescription &field : fields) {
                OdbcColumn column;
                column.field = field;
                // The host's own catalog knows what its driver's may not tell.
                if (const auto found = schema.find(field.name); found != schema.end()) {
                    if (found->second.fraction >= 0 && field.type == kDateTimeType)
                        column.field.fraction = int16_t(std::min(found->second.fraction, 6));
                    column.blankIsNull = found->second.boolean && field.type == kCharType;
                }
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
        // Other values go as text: the host converts them as it would a
        // literal. UTF-8 as it is where the driver takes it, with no
        // conversion a value.
        const FieldDescription &field = column.field;
        parameters_.push_back(field);
        if (boundAsInteger(field)) {
            column.valueType = SQL_C_SBIGINT;
            column.bufferBytes = sizeof(SQLBIGINT);
            continue;
        }
        column.valueType = connection_->narrowIsUtf8() ? SQL_C_CHAR : SQL_C_WCHAR;
        column.bufferBytes = field.type == kCharType ? (2 * size_t(field.length) + 1) * sizeof(SQLWCHAR)
                                                     : (size_t(parameterWidth(field)) + 2) * sizeof(SQLWCHAR);
    }
    return true;
}

bool OdbcStatement::bind(HostStatus &status)
{
    const size_t rows = connection_->oneTransaction() ? kArrayRows : 1;
    SQLUINTEGER counts = 0;
    if (!connection_->checked(
            SQLGetInfoW(connection_->handle(), SQL_PARAM_ARRAY_ROW_COUNTS, &counts, 0, nullptr),
            SQL_HANDLE_DBC, connection_->handle(), status))
        return false;
    countsEachRow_ = counts == SQL_PARC_BATCH;
    // A parameter array goes to a MariaDB or MySQL server in one packet,
    // which must stay below the largest the server takes.
    int64_t packet = 0;
    if (mysqlServer_) {
        if (!mysqlMaxPacketBytes(*connection_, packet, status))
            return false;
        maxHeldBytes_ = size_t(std::max<int64_t>(packet, 0)) / 4 * 3;
    }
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
        const bool integer = column.valueType == SQL_C_SBIGINT;
        const SQLSMALLINT type = integer ? SQL_BIGINT : narrow ? SQL_VARCHAR : SQL_WVARCHAR;
        const SQLULEN size = integer ? 0 : column.bufferBytes / (narrow ? 1 : sizeof(SQLWCHAR));
        if (!connection_->checked(SQLBindParameter(handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT,
                                                   column.valueType, type, size, 0, values_[i].data(),
                                                   SQLLEN(column.bufferBytes), lengths_[i].data()),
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
    size_t bytes = 0;
    for (const ParameterValue &value : values)
        bytes += value.text.size() + kValueOverhead;
    // A row that would take the arrays past what the host takes at once goes in the next.
    if (held_ > 0 && heldBytes_ + bytes > maxHeldBytes_) {
        connection_->clearPending(this);
        if (!finish(status))
            return false;
    }
    if (held_ == 0) {
        opensWork_ = !connection_->written();
        firstHeld_ = rows_;
    }
    if (!connection_->beginWrite(status) || !put(values, status))
        return false;
    ++held_;
    heldBytes_ += bytes;
    status.rowsAffected = 1;
    if (held_ < rowStatus_.size()) {
        connection_->setPending(this);
        return true;
    }
    connection_->clearPending(this);
    return finish(status);
}

bool OdbcStatement::put(const std::vector<ParameterValue> &values, HostStatus &status)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const OdbcColumn &column = columns_[i];
        SQLLEN &length = lengths_[i][held_];
        char *buffer = values_[i].data() + held_ * column.bufferBytes;
        const bool blank = values[i].text.find_first_not_of(' ') == std::string::npos;
        if (values[i].null || column.field.type == kUnsupportedType || (column.blankIsNull && blank)) {
            length = SQL_NULL_DATA;
            continue;
        }
        if (column.valueType == SQL_C_SBIGINT) {
            int64_t number = values[i].integer.value_or(0);
            const std::string &text = values[i].text;
            if (!values[i].integer
                && std::from_chars(text.data(), text.data() + text.size(), number).ptr
                       != text.data() + text.size()) {
                status.failField(kOdbcError, "22018", i, parameters_[i].name,
                                 "\"" + text + "\" is not a whole number");
                return false;
            }
            std::memcpy(buffer, &number, sizeof number);
            length = SQLLEN(sizeof number);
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
            status.failField(kOdbcError, "22001", i, parameters_[i].name, "the value is too long");
            return false;
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        length = SQLLEN(bytes.size());
    }
    return true;
}

bool OdbcStatement::finish(HostStatus &status)
{
    const size_t rows = std::exchange(held_, 0);
    heldBytes_ = 0;
    if (rows == 0)
        return true;
    const int64_t first = firstHeld_;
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
            status.item = status.lastItem = first + int64_t(refused);
            return false;
        }
    }
    status.item = first + int64_t(failed < rows ? failed : 0);
    status.lastItem = marked == 1 || rows == 1 ? status.item : first + int64_t(rows) - 1;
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
    const SQLRETURN rc = SQLExecute(handle);
    const bool done = connection_->checked(rc, SQL_HANDLE_STMT, handle, status);
    for (size_t i = 0; i < rows; ++i) {
        if (rowStatus_[i] == SQL_PARAM_ERROR && marked++ == 0)
            failed = i;
    }
    if (!done)
        return false;
    if (marked > 0) {
        status.fail(kOdbcError, "HY000", "the host refused the row");
        return false;
    }
    // The execution's diagnostics last only until the next call on the statement.
    HostStatus warned;
    if (rc == SQL_SUCCESS_WITH_INFO) {
        const bool changed = changedValue(handle);
        connection_->failWithDiagnostics(SQL_HANDLE_STMT, handle, warned);
        if (changed) {
            status = warned;
            return false;
        }
    }
    if (insertsOneRow_ && !allInserted(rows, failed, marked, status)) {
        // The host's own reason, where it gave one.
        if (!warned.failed() && mysqlServer_)
            mysqlLeftNoWarning(*connection_, warned);
        if (warned.failed())
            status = warned;
        return false;
    }
    // A lax server changes a value it cannot store, with a warning its driver keeps to itself.
    return !mysqlServer_ || mysqlLeftNoWarning(*connection_, status);
}

bool OdbcStatement::allInserted(size_t rows, size_t &failed, size_t &marked, HostStatus &status)
{
    SQLHSTMT handle = statement_.get();
    SQLLEN count = 0;
    if (!countsEachRow_) {
        if (!connection_->checked(SQLRowCount(handle, &count), SQL_HANDLE_STMT, handle, status))
            return false;
        // Below 0: the driver does not know.
        if (count < 0 || size_t(count) == rows)
            return true;
        status.fail(kOdbcError, "HY000",
                    "the host inserted " + std::to_string(count) + " of " + std::to_string(rows)
                        + (rows == 1 ? " row" : " rows"));
        return false;
    }
    // A result a row, each of one row inserted.
    for (size_t row = 0; row < rows; ++row) {
        const SQLRETURN rc = row == 0 ? SQL_SUCCESS : SQLMoreResults(handle);
        if (rc != SQL_NO_DATA
            && (!connection_->checked(rc, SQL_HANDLE_STMT, handle, status)
                || !connection_->checked(SQLRowCount(handle, &count), SQL_HANDLE_STMT, handle, status)))
            return false;
        if (rc != SQL_NO_DATA && (count == 1 || count < 0))
            continue;
        SQLFreeStmt(handle, SQL_CLOSE);
        failed = row;
        marked = 1;
        status.fail(kOdbcError, "HY000",
                    rc == SQL_NO_DATA ? "the host did not say it inserted the row"
                                      : "the host inserted " + std::to_string(count) + " rows for it");
        return false;
    }
    SQLFreeStmt(handle, SQL_CLOSE);
    return true;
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

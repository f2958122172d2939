// Queries on the SQLite host and their cursors.
#include "sqlitequery.h"

#include "recordimage.h"
#include "sqliteerrors.h"
#include "sqlitetypes.h"
#include "sqlitevalues.h"

namespace keldor {

namespace {

// Turns the rows of a reading statement into record images, one row for each successful call of
// next(). prepareSqliteQuery() refuses what is not a pure read, SqliteQuery keeps the SQL text and
// hands each cursor a statement of its own, and SqliteCursor steps that statement and appends
// column after column to the caller's image. The field descriptions are fixed when the cursor
// opens, while the conversion is chosen anew for each value, since SQLite may store different
// kinds of value in one column.
class SqliteCursor : public HostCursor {
public:
    // codePage_ is read through connection_, as the parameter has been moved from by then;
    // connection_ must stay declared before it.
    SqliteCursor(std::shared_ptr<SqliteConnection> connection, StatementHandle statement,
                 std::set<std::string> libraries)
        : connection_(std::move(connection)), statement_(std::move(statement)),
          libraries_(std::move(libraries)), codePage_(connection_->codePage)
    {
        const int columns = sqlite3_column_count(statement_.get());
        for (int i = 0; i < columns; ++i) {
            // SQLite gives a null pointer for an expression such as COUNT(*), which has no
            // declared type, and a std::string must not be built from that.
            const char *declared = sqlite3_column_decltype(statement_.get(), i);
            fields_.push_back(describeSqlType(sqlite3_column_name(statement_.get(), i),
                                              declared ? declared : "", connection_->textWidth));
        }
    }

    const std::vector<FieldDescription> &fields() const override { return fields_; }

    Step next(std::string &image, HostStatus &status) override
    {
        // Another sqlite3_step() after the end would start the query over and deliver its rows
        // again.
        if (done_)
            return Step::End;
        const int code = sqlite3_step(statement_.get());
        if (code == SQLITE_DONE) {
            done_ = true;
            return Step::End;
        }
        if (code != SQLITE_ROW) {
            done_ = true;
            failHost(status, connection_->db, sqlite3_extended_errcode(connection_->db), libraries_);
            return Step::Failed;
        }
        for (int i = 0; i < int(fields_.size()); ++i) {
            if (!appendColumn(i, image)) {
                const FieldDescription &field = fields_[i];
                status.failField(kRefused, field.type == kPackedType ? "22003" : "22001", size_t(i),
                                 field.name, why_);
                return Step::Failed;
            }
        }
        return Step::Row;
    }

private:
    bool appendColumn(int i, std::string &image)
    {
        sqlite3_stmt *statement = statement_.get();
        const FieldDescription &field = fields_[i];
        if (field.type == kUnsupportedType)
            return true;
        // The storage class is asked for before sqlite3_column_text(), which may convert the value
        // in place.
        const int storage = sqlite3_column_type(statement, i);
        if (storage == SQLITE_NULL) {
            appendNullImage(image, field);
            return true;
        }
        // The 0 says that the integer carries no decimals: 12 in a field of scale 2 means 12.00,
        // not 0.12.
        if (field.type == kPackedType && storage == SQLITE_INTEGER)
            return appendPackedImage(image, sqlite3_column_int64(statement, i), 0, field, why_);
        if (field.type == kPackedType && storage == SQLITE_FLOAT)
            return appendRealImage(image, sqlite3_column_double(statement, i), field, why_);
        // The text is fetched first and its byte count second, so that the count is that of the
        // converted text. SQLite owns the bytes, and value holds good only until the next step.
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
        const int length = sqlite3_column_bytes(statement, i);
        const std::string_view value(text ? text : "", text ? size_t(length) : 0);
        switch (field.type) {
        case kCharType:
            // Plain ASCII needs no code page and has one byte a character, so it is copied and
            // padded: "AB" in a CHAR(5) gets three spaces. Other text goes through
            // appendCharImage().
            if (length <= field.length && isOneLineAscii(value)) {
                image.append(value);
                image.append(size_t(field.length - length), ' ');
                return true;
            }
            return appendCharImage(image, value, field, codePage_, why_);
        case kDateTimeType:
            return appendDateTimeImage(image, value, field, why_);
        default:
            return appendPackedImage(image, value, field, why_);
        }
    }

    std::shared_ptr<SqliteConnection> connection_;
    StatementHandle statement_;
    std::set<std::string> libraries_;
    const CodePage *codePage_;
    std::vector<FieldDescription> fields_;
    std::string why_;
    bool done_ = false;
};

class SqliteQuery : public HostQuery {
public:
    SqliteQuery(std::shared_ptr<SqliteConnection> connection, std::string sql, StatementHandle statement,
                StatementTargets targets)
        : connection_(std::move(connection)), sql_(std::move(sql)), statement_(std::move(statement)),
          targets_(std::move(targets))
    {}

    std::unique_ptr<HostCursor> open(HostStatus &status) override
    {
        // The prepared statement serves the first cursor; later ones prepare anew.
        StatementHandle statement = std::move(statement_);
        if (!statement) {
            StatementTargets targets;
            statement = prepareCallerStatement(*connection_, sql_, targets, status);
            if (!statement)
                return nullptr;
        }
        // Should this fail, the first statement is already given up, and a later open() prepares
        // again from sql_.
        if (!beginWork(*connection_, targets_.libraries, status))
            return nullptr;
        return std::make_unique<SqliteCursor>(connection_, std::move(statement), targets_.libraries);
    }

private:
    std::shared_ptr<SqliteConnection> connection_;
    std::string sql_;
    StatementHandle statement_;
    StatementTargets targets_;
};

}  // namespace

std::unique_ptr<HostQuery> prepareSqliteQuery(const std::shared_ptr<SqliteConnection> &connection,
                                              const std::string &sql, HostStatus &status)
{
    StatementTargets targets;
    StatementHandle statement = prepareCallerStatement(*connection, sql, targets, status);
    if (!statement)
        return nullptr;
    // Both tests are needed: BEGIN counts as read-only but has no columns, and INSERT ...
    // RETURNING has columns but writes.
    if (!sqlite3_stmt_readonly(statement.get()) || sqlite3_column_count(statement.get()) == 0) {
        status.fail(kRefused, "42601", "a query may only read rows");
        return nullptr;
    }
    return std::make_unique<SqliteQuery>(connection, sql, std::move(statement), std::move(targets));
}

}  // namespace keldor

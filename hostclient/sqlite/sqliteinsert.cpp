// Inserts on the SQLite host, a row at a time.
#include "sqliteinsert.h"

#include "sqlitecatalog.h"
#include "sqliteerrors.h"
#include "sqlitesqltext.h"
#include "sqlitevalues.h"

#include <algorithm>
#include <optional>

namespace keldor {

namespace {

// Runs one prepared INSERT again and again, each time with the values of one row.
// prepareSqliteInsert() checks the statement's shape, prepares it and makes sure that its markers
// match the fields to be filled, so execute() need only compare the count of values. execute()
// then binds, calls beginWork() and steps, in that order, so a value that cannot be bound is
// refused before beginWork() is called. The connection is shared, and with it the commits count
// and the written set that execute() keeps up.
class SqliteInsert : public HostStatement {
public:
    SqliteInsert(std::shared_ptr<SqliteConnection> connection, StatementHandle statement, std::string library,
                 std::vector<FieldDescription> parameters)
        : connection_(std::move(connection)), statement_(std::move(statement)), library_{std::move(library)},
          parameters_(std::move(parameters))
    {}

    const std::vector<FieldDescription> &parameters() const override { return parameters_; }

    bool execute(const std::vector<ParameterValue> &values, HostStatus &status) override
    {
        if (values.size() != parameters_.size()) {
            status.fail(kRefused, "07001",
                        std::to_string(values.size()) + " values given for "
                            + std::to_string(parameters_.size()) + " parameters");
            return false;
        }
        // Every marker is bound anew and the statement was reset after its
        // last step. A generated field has none: the host computes it.
        sqlite3_stmt *statement = statement_.get();
        // marker counts apart from i, since a generated field takes a value but no marker. With
        // fields A, B (generated) and C, values[2] goes to marker 2 and values[1] is passed over,
        // while an error in C is still placed by i = 2.
        int marker = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            if (!parameters_[i].generated && !bind(++marker, parameters_[i], values[i], status)) {
                status.field = fieldPlace(i, parameters_[i].name);
                return false;
            }
        }
        if (!beginWork(*connection_, library_, status))
            return false;
        const int code = sqlite3_step(statement);
        if (code != SQLITE_DONE) {
            // The error is taken before the reset, as later calls on the connection may replace
            // it. The reset is needed on this path too: SQLite refuses to bind to a statement that
            // was stepped and not reset.
            failHost(status, connection_->db, sqlite3_extended_errcode(connection_->db), library_);
            sqlite3_reset(statement);
            return false;
        }
        sqlite3_reset(statement);
        status.rowsAffected = sqlite3_changes(connection_->db);
        // The set is touched for the first row and again only after commits has moved on, not for
        // every row.
        if (!writtenSince_ || *writtenSince_ != connection_->commits) {
            connection_->written.insert(*library_.begin());
            writtenSince_ = connection_->commits;
        }
        return true;
    }

private:
    bool bind(int index, const FieldDescription &field, const ParameterValue &value, HostStatus &status)
    {
        sqlite3_stmt *statement = statement_.get();
        // An unsupported field still has its marker, so it is bound as NULL whatever value came.
        if (value.null || field.type == kUnsupportedType) {
            sqlite3_bind_null(statement, index);
            return true;
        }
        if (field.type != kPackedType) {
            bindText(statement, index, storedText(field, value.text));
            return true;
        }
        // With decimals, or without a ready integer, the text decides in bindNumberText().
        if (field.scale == 0 && value.integer) {
            sqlite3_bind_int64(statement, index, *value.integer);
            return true;
        }
        return bindNumberText(statement, index, field, value, status);
    }

    std::shared_ptr<SqliteConnection> connection_;
    StatementHandle statement_;
    std::set<std::string> library_;  // the one library, as the lock messages take it
    std::vector<FieldDescription> parameters_;
    std::optional<uint64_t> writtenSince_;  // connection_->commits when library_ joined connection_->written
};

}  // namespace

std::unique_ptr<HostStatement> prepareSqliteInsert(const std::shared_ptr<SqliteConnection> &connection,
                                                   const std::string &sql, HostStatus &status)
{
    if (!isInsertOfWholeRows(sql)) {
        status.fail(kRefused, "42601", "only INSERT INTO FILE VALUES(...) statements may be prepared");
        return nullptr;
    }
    StatementTargets targets;
    StatementHandle statement = prepareCallerStatement(*connection, sql, targets, status);
    if (!statement)
        return nullptr;
    if (targets.inserts != 1) {
        status.fail(kRefused, "42601", "the statement must insert into one file");
        return nullptr;
    }
    // The parameters are the fields of a query's rows, as a download wrote
    // them; the markers those that an INSERT fills.
    std::vector<FieldDescription> parameters;
    if (!describeColumns(*connection, targets.insertSchema, targets.insertTable, parameters, status, true))
        return nullptr;
    const std::string library = connection->libraryOf(targets.insertSchema);
    const int markers = sqlite3_bind_parameter_count(statement.get());
    const auto filled = int(std::count_if(parameters.begin(), parameters.end(),
                                          [](const FieldDescription &field) { return !field.generated; }));
    // VALUES(?, 'X') for two fields has one marker and is refused here, as is VALUES(?, ?), (?, ?)
    // with four. execute() relies on equal counts when it numbers the markers by counting fields.
    if (markers != filled) {
        status.fail(kRefused, "07001",
                    "the statement has " + std::to_string(markers) + " markers for the "
                        + std::to_string(filled) + " fields of " + library + "." + targets.insertTable);
        return nullptr;
    }
    return std::make_unique<SqliteInsert>(connection, std::move(statement), library, std::move(parameters));
}

}  // namespace keldor

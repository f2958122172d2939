// A prepared statement with "?" markers on an ODBC host. Within one
// transaction its rows go in parameter arrays, a block of rows a round
// trip; a row the host refuses is named by its item number.
#pragma once

#include "hostdriver.h"
#include "odbccatalog.h"
#include "odbcconnection.h"
#include "odbctypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldor {

class OdbcStatement : public HostStatement, private OdbcPending {
public:
    static std::unique_ptr<OdbcStatement> prepare(std::shared_ptr<OdbcConnection> connection,
                                                  const std::string &sql, HostStatus &status);
    ~OdbcStatement() override;

    const std::vector<FieldDescription> &parameters() const override { return parameters_; }
    bool execute(const std::vector<ParameterValue> &values, HostStatus &status) override;

private:
    explicit OdbcStatement(std::shared_ptr<OdbcConnection> connection) : connection_(std::move(connection)) {}

    // The markers of an INSERT into table are its columns; those of any
    // other statement as the driver describes them.
    bool describe(const std::optional<OdbcCatalog::Table> &table, SQLSMALLINT markers, HostStatus &status);
    bool bind(HostStatus &status);
    // Sends the rows held; the host's failure names the item it refused.
    bool finish(HostStatus &status) override;
    // The row at held_ of the arrays, from values; false with status failed.
    bool put(const std::vector<ParameterValue> &values, HostStatus &status);
    // The arrays' first rows in one execution, which succeeds when the host
    // inserted each of them and changed no value; on failure failed is the
    // first row the driver marked (rows: none) and marked their count.
    bool send(size_t rows, size_t &failed, size_t &marked, HostStatus &status);
    // Whether the host says it inserted every row of the execution: by one
    // count, or by one a row where the driver counts each row apart.
    bool allInserted(size_t rows, size_t &failed, size_t &marked, HostStatus &status);
    // After the array of rows failed as a whole and was undone: its rows
    // again one at a time, up to the first the host refuses, whose index it
    // gives with status its failure; rows when the host takes every one.
    size_t refusedAlone(size_t rows, HostStatus &status);

    std::shared_ptr<OdbcConnection> connection_;
    OdbcStatementHandle statement_;
    std::vector<FieldDescription> parameters_;
    std::vector<OdbcColumn> columns_;        // how each marker's values are held
    std::vector<std::vector<char>> values_;  // a marker's values, row after row
    std::vector<std::vector<SQLLEN>> lengths_;
    std::vector<SQLUSMALLINT> rowStatus_;
    SQLULEN processed_ = 0;
    bool insertsOneRow_ = false;      // the upload's INSERT: each row of the arrays inserts one
    bool countsEachRow_ = false;      // the driver gives a row count for each row of the arrays
    bool mysqlServer_ = false;        // the server's warnings are asked of it
    size_t maxHeldBytes_ = SIZE_MAX;  // what the host takes in one execution, as the arrays count it
    size_t held_ = 0;                 // rows in the arrays, not yet sent
    size_t heldBytes_ = 0;            // their values' bytes
    bool opensWork_ = false;          // the rows held are the transaction's first changes
    int64_t rows_ = 0;                // items given so far; the item number of the last
    int64_t firstHeld_ = 0;           // the item number of the arrays' first row
};

}  // namespace keldor

// A prepared statement with "?" markers on an ODBC host. Within one
// transaction its rows go in parameter arrays, a block of rows a round
// trip; a row the host refuses is named by its item number.
#pragma once

#include "hostdriver.h"
#include "odbcconnection.h"
#include "odbctypes.h"

#include <memory>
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

    bool describe(const std::string &sql, SQLSMALLINT markers, HostStatus &status);
    bool bind(HostStatus &status);
    // Sends the rows held; the host's failure names the item it refused.
    bool finish(HostStatus &status) override;

    std::shared_ptr<OdbcConnection> connection_;
    OdbcStatementHandle statement_;
    std::vector<FieldDescription> parameters_;
    std::vector<OdbcColumn> columns_;        // how each marker's values are held
    std::vector<std::vector<char>> values_;  // a marker's values, row after row
    std::vector<std::vector<SQLLEN>> lengths_;
    std::vector<SQLUSMALLINT> rowStatus_;
    SQLULEN processed_ = 0;
    size_t held_ = 0;   // rows in the arrays, not yet sent
    int64_t rows_ = 0;  // items given so far; the item number of the last
};

}  // namespace keldor

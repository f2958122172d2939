// A prepared statement with "?" markers on a PostgreSQL host (the upload's
// INSERT), each marker described by the column it fills.
#pragma once

#include "hostdriver.h"
#include "pgconnection.h"

#include <memory>
#include <string>
#include <vector>

namespace keldor {

class PgStatement : public HostStatement {
public:
    // nullptr with status failed when the server refuses sql.
    static std::unique_ptr<PgStatement> prepare(std::shared_ptr<PgConnection> connection,
                                                const std::string &sql, HostStatus &status);
    ~PgStatement() override;

    const std::vector<FieldDescription> &parameters() const override { return parameters_; }
    bool execute(const std::vector<ParameterValue> &values, HostStatus &status) override;

private:
    PgStatement(std::shared_ptr<PgConnection> connection, std::string name)
        : connection_(std::move(connection)), name_(std::move(name))
    {
    }
    bool describeTargets(const std::vector<Oid> &types, HostStatus &status);

    std::shared_ptr<PgConnection> connection_;
    std::string name_;
    std::vector<FieldDescription> parameters_;
};

}  // namespace keldor

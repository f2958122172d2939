// A prepared statement with "?" markers on a PostgreSQL host (the upload's
// INSERT), each marker described by the column it fills. When all work is
// one transaction, an INSERT of one marker a column into a plain table
// streams its rows through a COPY, and any other INSERT goes in a pipeline.
#pragma once

#include "hostdriver.h"
#include "pgconnection.h"
#include "pgcopy.h"
#include "pginserts.h"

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
    bool finish(HostStatus &status) override;

private:
    PgStatement(std::shared_ptr<PgConnection> connection, std::string name)
        : connection_(std::move(connection)), name_(std::move(name))
    {}
    // plan: the generic plan of the statement, as EXPLAIN gives it in JSON.
    bool describeTargets(const std::vector<Oid> &types, const PgResult &plan, HostStatus &status);
    // A COPY in place of the INSERT when it does just what the INSERT does;
    // in the binary format with binary's kinds, one a column, if given.
    bool streamInto(const std::string &schema, const std::string &table,
                    const std::vector<std::string> &columns, std::vector<PgBinaryKind> binary,
                    HostStatus &status);

    std::shared_ptr<PgConnection> connection_;
    std::string name_;
    std::vector<FieldDescription> parameters_;
    std::unique_ptr<PgCopyIn> copy_;
    PgPipelinedInserts inserts_{connection_, name_};
    bool pipelined_ = false;  // an INSERT of one row of markers
    int64_t rows_ = 0;        // execute calls so far
};

}  // namespace keldor

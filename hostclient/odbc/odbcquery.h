// A query on an ODBC host, and the block cursor that reads its rows: arrays
// of rows bound row-wise, one fetch a block, in a read-only transaction
// when nothing was written before it.
#pragma once

#include "hostdriver.h"
#include "odbcconnection.h"
#include "odbctypes.h"

#include <memory>
#include <string>
#include <vector>

namespace keldor {

class OdbcQuery : public HostQuery {
public:
    // The host prepares sql and the driver describes its columns; nullptr
    // with status failed when it refuses, or when sql reads no rows.
    static std::unique_ptr<OdbcQuery> prepare(std::shared_ptr<OdbcConnection> connection,
                                              const std::string &sql, HostStatus &status);
    std::unique_ptr<HostCursor> open(HostStatus &status) override;

private:
    OdbcQuery(std::shared_ptr<OdbcConnection> connection, std::shared_ptr<OdbcStatementHandle> statement,
              std::vector<OdbcColumn> columns)
        : connection_(std::move(connection)), statement_(std::move(statement)), columns_(std::move(columns))
    {}

    std::shared_ptr<OdbcConnection> connection_;
    std::shared_ptr<OdbcStatementHandle> statement_;
    std::vector<OdbcColumn> columns_;
};

class OdbcCursor : public HostCursor {
public:
    OdbcCursor(std::shared_ptr<OdbcConnection> connection, std::shared_ptr<OdbcStatementHandle> statement,
               const std::vector<OdbcColumn> &columns, bool ownRead);
    ~OdbcCursor() override;

    // Binds the block's buffers; false with status failed.
    bool bind(HostStatus &status);
    const std::vector<FieldDescription> &fields() const override { return fields_; }
    Step next(std::string &image, HostStatus &status) override;

private:
    bool fetch(HostStatus &status);
    bool appendValue(std::string &image, size_t column, const char *row, std::string &why,
                     std::string &sqlState) const;
    void close();

    std::shared_ptr<OdbcConnection> connection_;
    std::shared_ptr<OdbcStatementHandle> statement_;
    std::vector<OdbcColumn> columns_;
    std::vector<FieldDescription> fields_;
    std::vector<size_t> offsets_;  // of each bound column's indicator in a row; its value follows
    size_t rowBytes_ = 0;
    std::vector<char> block_;
    std::vector<SQLUSMALLINT> rowStatus_;
    SQLULEN fetched_ = 0;
    SQLULEN row_ = 0;
    bool ownRead_;
    bool ended_ = false;
};

}  // namespace keldor

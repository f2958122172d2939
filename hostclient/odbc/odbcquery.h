// A query on an ODBC host, and the block cursor that reads its rows: arrays
// of rows bound row-wise, one fetch a block, in a read-only transaction
// when nothing was written before it.
#pragma once

#include "hostdriver.h"
#include "odbcconnection.h"
#include "odbckeychunks.h"
#include "odbctypes.h"

#include <memory>
#include <optional>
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
              std::vector<OdbcColumn> columns, std::optional<OdbcKeyChunks> chunks)
        : connection_(std::move(connection)), statement_(std::move(statement)), columns_(std::move(columns)),
          chunks_(std::move(chunks))
    {}
    // A statement of the connection that the host prepared sql on; nullptr with status failed.
    std::shared_ptr<OdbcStatementHandle> prepared(const std::string &sql, HostStatus &status);

    std::shared_ptr<OdbcConnection> connection_;
    std::shared_ptr<OdbcStatementHandle> statement_;
    std::vector<OdbcColumn> columns_;
    std::optional<OdbcKeyChunks> chunks_;
};

class OdbcCursor : public HostCursor {
public:
    OdbcCursor(std::shared_ptr<OdbcConnection> connection, std::shared_ptr<OdbcStatementHandle> statement,
               const std::vector<OdbcColumn> &columns, bool ownRead);
    // Reads in chunks: statement runs chunks.first, next chunks.next.
    void readInChunks(OdbcKeyChunks chunks, std::shared_ptr<OdbcStatementHandle> next);
    ~OdbcCursor() override;

    // Binds the block's buffers; false with status failed.
    bool bind(HostStatus &status);
    const std::vector<FieldDescription> &fields() const override { return fields_; }
    Step next(std::string &image, HostStatus &status) override;

private:
    bool fetch(HostStatus &status);
    bool bindOn(SQLHSTMT handle, HostStatus &status);
    // After a whole chunk, the one after the last key read; false with status failed.
    bool nextChunk(HostStatus &status);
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
    std::optional<OdbcKeyChunks> chunks_;
    std::shared_ptr<OdbcStatementHandle> next_;  // the next chunk's, once chunks_ are read
    std::vector<SQLBIGINT> lastKey_;             // of the last row read, a value a key column
    std::vector<SQLBIGINT> marks_;               // bound to next_'s markers
    size_t chunkRead_ = 0;                       // rows of this chunk so far
};

}  // namespace keldor

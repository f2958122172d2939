// A query on a PostgreSQL host and the cursor that reads its rows as the
// server streams them, through a COPY TO STDOUT (or, for a text that cannot
// stand inside one, one result a row), so that no result is ever held in
// memory whole and no row waits on a round trip. The COPY is in the binary
// format where every column's is read here: the server then prints no
// number or date. A plain table read whole is the table's own COPY.
#pragma once

#include "hostdriver.h"
#include "pgconnection.h"
#include "pgrowimages.h"
#include "pgsplitcopy.h"
#include "pgtypes.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldor {

// A plain table that a query reads whole.
struct PgPlainTable {
    std::string copied;  // as COPY takes it, quoted; empty: the query is no such read
    std::string oid;
    std::string qualified;  // schema and name, quoted
    int64_t pages = 0;      // that other connections may read
};

class PgQuery : public HostQuery {
public:
    // The server checks sql (one statement only) and describes its columns;
    // nullptr with status failed when it refuses.
    static std::unique_ptr<PgQuery> prepare(std::shared_ptr<PgConnection> connection, const std::string &sql,
                                            HostStatus &status);
    std::unique_ptr<HostCursor> open(HostStatus &status) override;
    int64_t estimatedRows() const override { return estimatedRows_; }

private:
    PgQuery(std::shared_ptr<PgConnection> connection, std::string sql, std::vector<PgColumn> columns,
            PgPlainTable table, int64_t estimatedRows)
        : connection_(std::move(connection)), sql_(std::move(sql)), columns_(std::move(columns)),
          table_(std::move(table)), estimatedRows_(estimatedRows)
    {}

    // The COPY of a large table split between two connections, where they
    // see the same rows and have begun; nulls otherwise, failed when the
    // session's own look or export failed.
    PgSplitCopy::Pair splitCopy(bool &failed, HostStatus &status);

    std::shared_ptr<PgConnection> connection_;
    std::string sql_;
    std::vector<PgColumn> columns_;
    PgPlainTable table_;
    int64_t estimatedRows_;  // the planner's, -1: none
};

class PgCursor : public HostCursor, private PgPending {
public:
    // How the query's rows come.
    enum class Stream { OneByOne, CopyText, CopyBinary };
    // The query is sent; closeSql ends the read only work it runs in.
    PgCursor(std::shared_ptr<PgConnection> connection, Stream stream, std::string closeSql,
             const std::vector<PgColumn> &columns);
    ~PgCursor() override;

    const std::vector<FieldDescription> &fields() const override { return fields_; }
    Step next(std::string &image, HostStatus &status) override;

private:
    enum class State { Streaming, Closing, Closed };
    // A row: a result of the row alone, or a line of the COPY.
    struct Row {
        PgResult result;
        PgCopyRow line;
        bool empty() const { return !result && line.empty(); }
    };

    // The next row (null at the end), from those kept or from the stream.
    bool take(Row &row, HostStatus &status);
    bool read(Row &row, HostStatus &status);
    // The values of a line of the COPY, unescaped, in values_ at offsets_.
    bool split(std::string_view line);
    // Another command needs the connection: the rest of the rows are kept.
    bool finish(HostStatus &status) override;
    void abandon() override;

    std::shared_ptr<PgConnection> connection_;
    std::string closeSql_;
    std::vector<PgColumn> columns_;
    std::vector<FieldDescription> fields_;
    Stream stream_;
    bool copying_ = false;     // the COPY's lines are coming
    bool headerRead_ = false;  // the binary COPY's header
    State state_ = State::Streaming;
    std::deque<Row> kept_;
    std::string values_;
    std::vector<std::pair<size_t, size_t>> offsets_;  // start and length in values_; length npos: NULL
    std::optional<HostStatus> failure_;               // met while the rows were kept
    PgValueImages images_{nullptr};
    PgBinaryRowImages binaryImages_{columns_};
};

}  // namespace keldor

// A query on a PostgreSQL host and the server-side cursor that reads its rows
// in batches, so that no result is ever held in memory whole. The next batch
// is asked for before the last one is cut into images, so that the server
// and the client work at the same time.
#pragma once

#include "hostdriver.h"
#include "pgconnection.h"
#include "pgtypes.h"

#include <memory>
#include <string>
#include <vector>

namespace keldor {

class PgQuery : public HostQuery {
public:
    // The server checks sql (one statement only) and describes its columns;
    // nullptr with status failed when it refuses.
    static std::unique_ptr<PgQuery> prepare(std::shared_ptr<PgConnection> connection, const std::string &sql,
                                            HostStatus &status);
    std::unique_ptr<HostCursor> open(HostStatus &status) override;

private:
    PgQuery(std::shared_ptr<PgConnection> connection, std::string sql, std::vector<PgColumn> columns)
        : connection_(std::move(connection)), sql_(std::move(sql)), columns_(std::move(columns))
    {}

    std::shared_ptr<PgConnection> connection_;
    std::string sql_;
    std::vector<PgColumn> columns_;
};

class PgCursor : public HostCursor, private PgPending {
public:
    PgCursor(std::shared_ptr<PgConnection> connection, std::string name, bool held,
             const std::vector<PgColumn> &columns);
    ~PgCursor() override;

    const std::vector<FieldDescription> &fields() const override { return fields_; }
    Step next(std::string &image, HostStatus &status) override;

private:
    enum class Ahead { None, Sent, Received };

    bool fetch(HostStatus &status);
    void fetchAhead();
    // Takes the rows of the FETCH sent ahead, before another command is sent.
    bool finish(HostStatus &status) override;
    bool close(HostStatus &status);

    std::shared_ptr<PgConnection> connection_;
    std::string name_;
    std::string fetchSql_;
    bool held_;  // WITH HOLD: outlives the transaction, so it must be closed
    std::vector<PgColumn> columns_;
    std::vector<FieldDescription> fields_;
    PgResult batch_;
    int row_ = 0;
    bool lastBatch_ = false;
    bool closed_ = false;
    Ahead ahead_ = Ahead::None;
    PgResult aheadBatch_;
    HostStatus aheadStatus_;
    PgValueImages images_{nullptr};
};

}  // namespace keldor

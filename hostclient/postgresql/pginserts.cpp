// Prepared INSERTs sent in a pipeline.
#include "pginserts.h"

namespace keldor {

namespace {

// The server's answers to a batch wait in the sockets until its end: kept
// well below what they hold, so that neither side ever waits on the other.
constexpr int64_t kRowsPerBatch = 1000;
// A look at the socket now and then hears a refused row before its batch ends.
constexpr auto kLookEvery = std::chrono::milliseconds(1);

}  // namespace

PgPipelinedInserts::PgPipelinedInserts(std::shared_ptr<PgConnection> connection, std::string name)
    : connection_(std::move(connection)), name_(std::move(name))
{}

PgPipelinedInserts::~PgPipelinedInserts()
{
    connection_->forget(this);
}

bool PgPipelinedInserts::put(const PgParams &params, int64_t row, HostStatus &status)
{
    // The statements of a batch are consecutive items, so that an index names its item.
    if (open_ && (row != firstRow_ + rows_ || rows_ == kRowsPerBatch) && !finish(status))
        return false;
    const Clock::time_point now = Clock::now();
    if (open_ && now - lastLook_ >= kLookEvery) {
        lastLook_ = now;
        if (connection_->serverSpoke() && !finish(status))
            return false;
    }
    if (!open_) {
        if (!connection_->beginWork(status) || !connection_->beginPipeline(status))
            return false;
        connection_->setPending(this);
        open_ = true;
        firstRow_ = row;
        rows_ = 0;
        lastLook_ = now;
    }
    if (!connection_->sendPrepared(name_, params, status)) {
        // The end of the batch tells what the server made of it, if it can.
        HostStatus ended;
        if (!finish(ended))
            status = std::move(ended);
        return false;
    }
    ++rows_;
    status.rowsAffected = 1;
    return true;
}

bool PgPipelinedInserts::finish(HostStatus &status)
{
    if (!open_)
        return true;
    connection_->clearPending(this);
    open_ = false;
    int64_t failedAt = -1;
    int64_t inserted = 0;
    if (connection_->endPipeline(rows_, failedAt, inserted, status))
        return true;
    if (failedAt >= 0 && status.sqlCode == kPgServerError)
        status.item = status.lastItem = firstRow_ + failedAt;
    return false;
}

}  // namespace keldor

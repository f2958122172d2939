// Rows inserted one prepared INSERT each, where a COPY would not do what the
// INSERTs do (rules, row-level security, insert triggers), sent in a
// pipeline within the connection's transaction: a batch of rows costs one
// round trip, not one each. A refused row is told at the end of its batch
// (or at the next look at the socket), named by its item.
#pragma once

#include "pgconnection.h"

#include <chrono>
#include <memory>
#include <string>

namespace keldor {

class PgPipelinedInserts : public PgPending {
public:
    // name: the prepared INSERT.
    PgPipelinedInserts(std::shared_ptr<PgConnection> connection, std::string name);
    ~PgPipelinedInserts();
    PgPipelinedInserts(const PgPipelinedInserts &) = delete;
    PgPipelinedInserts &operator=(const PgPipelinedInserts &) = delete;

    // Sends the INSERT of params as item row. false with status failed when
    // the server refused an earlier row (status names it), or the
    // connection was lost.
    bool put(const PgParams &params, int64_t row, HostStatus &status);
    // Ends the running batch, if any.
    bool finish(HostStatus &status) override;

private:
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<PgConnection> connection_;
    std::string name_;
    bool open_ = false;
    int64_t firstRow_ = 0;
    int64_t rows_ = 0;
    Clock::time_point lastLook_;
};

}  // namespace keldor

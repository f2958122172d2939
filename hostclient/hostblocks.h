// Blocks of a cursor's rows: at most the rows asked for, and ended before
// the row that would take a block past 32,766 bytes (one row at least).
#pragma once

#include "hostdriver.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace keldor {

// A row of a result that failed, and where.
struct RowFailure {
    HostStatus status;
    HostFault fault;
    int32_t row;

    bool valueDoesNotFit() const { return fault == HostFault::Value; }
    std::string place() const { return "row " + std::to_string(row); }
};

struct Block {
    bool ready = false;
    std::string data;
    int32_t rows = 0;
    std::optional<RowFailure> failure;
};

// A cursor reads one row ahead, so that it knows the last block.
struct CursorState {
    std::unique_ptr<HostCursor> cursor;
    HostFaultOf faultOf = nullptr;
    QString statement;
    int32_t blockRows = 0;
    int32_t delivered = 0;
    std::string pending;
    bool hasPending = false;
    bool ended = false;
    std::optional<RowFailure> failure;  // once a row failed, every later block fails

    // Returns whether this is the last block.
    bool fill(Block &block);
};

}  // namespace keldor

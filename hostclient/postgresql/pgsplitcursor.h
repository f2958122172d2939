// The cursor of a split COPY. Each of its two connections is read on a
// thread of its own, which makes the record images of its rows, so that the
// caller, which cuts and writes them, and both readings run at once. The
// images come over in batches, a part at a time from each connection in
// turn, and a failure comes in the place of the row it met.
#pragma once

#include "hostdriver.h"
#include "pgrowimages.h"
#include "pgsplitcopy.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldor {

class PgSplitCursor : public HostCursor {
public:
    PgSplitCursor(PgSplitCopy::Pair copies, const std::vector<PgColumn> &columns, const CodePage *codePage);
    ~PgSplitCursor() override;
    PgSplitCursor(const PgSplitCursor &) = delete;
    PgSplitCursor &operator=(const PgSplitCursor &) = delete;

    const std::vector<FieldDescription> &fields() const override { return fields_; }
    Step next(std::string &image, HostStatus &status) override;

private:
    struct Batch {
        std::string images;
        std::vector<size_t> ends;  // where each row's image ends
        bool partEnd = false;      // the part's last rows
        bool last = false;         // none follows from this connection: its parts ended, or failure did
        std::optional<HostStatus> failure;
    };
    // What one connection's thread has made and the cursor not yet taken.
    struct Queue {
        std::deque<Batch> ready;
        size_t bytes = 0;
    };

    void read(size_t reader, const std::vector<PgColumn> &columns, const CodePage *codePage);
    // false when the cursor is going.
    bool hand(size_t reader, Batch &batch);

    PgSplitCopy::Pair copies_;
    int64_t parts_;
    std::vector<FieldDescription> fields_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Queue, 2> queues_;
    bool going_ = false;
    int wake_[2] = {-1, -1};  // a pipe that ends the readers' waits when the cursor goes
    Batch current_;
    size_t taken_ = 0;  // rows of current_ given
    int64_t part_ = 0;  // the part current_ is of
    bool ended_ = false;
    std::array<std::thread, 2> readers_;
};

}  // namespace keldor

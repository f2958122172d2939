// A plain table's binary COPY split by pages between two more connections
// that take the session's snapshot, so that two server processes read the
// table. The table is cut into parts of kPartPages pages; each connection
// copies every second part, the first from part 0 and the second from
// part 1, so that its rows, taken part by part in turn, come in page order.
// Both have begun copying, on the session's server, before any row is
// taken: where either cannot, the split is given up and the session reads
// the table alone.
#pragma once

#include "pgconnection.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace keldor {

class PgSplitCopy {
public:
    static constexpr int64_t kPartPages = 1024;
    using Pair = std::array<std::unique_ptr<PgSplitCopy>, 2>;

    // Whether a table of pages pages is split: one of fewer than two parts
    // is copied whole, since for it the connections cost more than they save.
    static bool splits(int64_t pages) { return pages / kPartPages >= 2; }

    // A part that has not begun copying within kStartMilliseconds of the
    // connects (a pooler with no server connection to spare) is given up;
    // so is one that waits for its lock longer than kLockWaitMilliseconds,
    // since the request it queues behind may wait for the session itself.
    static constexpr int kStartMilliseconds = 2000;
    static constexpr int kLockWaitMilliseconds = 1000;

    // Connects twice as session did and starts the COPYs of the first two
    // parts of table (schema and name, quoted) of about pages pages, in the
    // snapshot that session exports. Both null where that cannot be; status
    // failed only where the session's own statement failed. pages must split.
    static Pair start(PgConnection &session, const std::string &table, int64_t pages, HostStatus &status);

    // The COPY under way ends with the connection: its rows are not read to
    // their end, and the read only transaction needs no rollback.
    ~PgSplitCopy() { connection_.closeAtOnce(); }
    PgSplitCopy(const PgSplitCopy &) = delete;
    PgSplitCopy &operator=(const PgSplitCopy &) = delete;

    int64_t parts() const { return parts_; }
    // A wait for rows ends, failing, once fd can be read.
    void stopOn(int fd) { stop_ = fd; }

    enum class Took { Row, PartEnd, End, Failed };
    // The next row of this connection's parts, without the binary COPY's
    // header and trailer; PartEnd after a part's last, End after the last
    // part's. The next part is sent as one ends.
    Took next(PgCopyRow &row, HostStatus &status);

private:
    enum class State { Starting, Copying, Ending, Idle };

    PgSplitCopy(std::string table, int64_t parts, int64_t first)
        : table_(std::move(table)), parts_(parts), part_(first)
    {}
    std::string copyOf(int64_t part) const;
    bool send(const std::string &before, HostStatus &status);
    bool wait(HostStatus &status);
    // Takes what has come of the first part's start: false with status
    // failed once it failed or showed another server than system's.
    bool goOnStarting(const std::string &system, HostStatus &status);
    // Both go on until each copies, within kStartMilliseconds of started.
    static bool awaitCopying(const Pair &pair, const std::string &system,
                             std::chrono::steady_clock::time_point started, HostStatus &status);

    PgConnection connection_;
    std::string table_;
    int64_t parts_;
    int64_t part_;  // the part under way, or after the last
    State state_ = State::Idle;
    bool headerRead_ = false;
    int stop_ = -1;
};

}  // namespace keldor

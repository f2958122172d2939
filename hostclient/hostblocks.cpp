// Assembling a cursor's rows into blocks.
#include "hostblocks.h"

namespace keldor {

namespace {

constexpr size_t kMaxBlockBytes = 32766;

}  // namespace

bool CursorState::fill(Block &block)
{
    block.ready = true;
    block.data.clear();
    block.rows = 0;
    block.failure.reset();
    if (failure) {
        block.failure = failure;
        return false;
    }
    if (hasPending) {
        std::swap(block.data, pending);
        block.rows = 1;
        hasPending = false;
    }
    // A status a block: a row only ever sets it on failure, which ends the block.
    HostStatus status;
    while (!ended) {
        const size_t mark = block.data.size();
        const HostCursor::Step step = cursor->next(block.data, status);
        if (step == HostCursor::Step::End) {
            ended = true;
            break;
        }
        if (step == HostCursor::Step::Failed) {
            block.data.resize(mark);
            failure = RowFailure{status, faultOf(status), delivered + block.rows + 1};
            // Rows read before the failing one still go out in this block.
            if (block.rows == 0)
                block.failure = failure;
            break;
        }
        if (block.rows > 0 && (block.rows == blockRows || block.data.size() > kMaxBlockBytes)) {
            pending.assign(block.data, mark);
            block.data.resize(mark);
            hasPending = true;
            break;
        }
        ++block.rows;
    }
    delivered += block.rows;
    return ended && !hasPending && !failure;
}

}  // namespace keldor

// The cursor of a split COPY, each connection read on a thread of its own.
#include "pgsplitcursor.h"

#include <unistd.h>

#include <cerrno>

namespace keldor {

namespace {

// A batch is handed over once it holds this much; a reader keeps at most
// kBytesAhead of its images ready, so the memory stays bounded.
constexpr size_t kBatchBytes = 256 * 1024;
// Rows with images under 64 bytes reach this count before kBatchBytes: at 20 bytes a row, a batch
// goes over with 81920 bytes.
constexpr size_t kBatchRows = 4096;
constexpr size_t kBytesAhead = 8 * 1024 * 1024;

}  // namespace

PgSplitCursor::PgSplitCursor(PgSplitCopy::Pair copies, const std::vector<PgColumn> &columns,
                             const CodePage *codePage)
    : copies_(std::move(copies)), parts_(copies_[0]->parts())
{
    for (const PgColumn &column : columns)
        fields_.push_back(column.field);
    // Without the pipe the readers' waits end only with the server's rows.
    if (pipe(wake_) == 0) {
        for (const auto &copy : copies_)
            copy->stopOn(wake_[0]);
    }
    // The threads start last, since they use copies_, the stop descriptor and the queues without
    // further setup. Each keeps its own copy of columns, but codePage stays a plain pointer and
    // must outlive the threads.
    for (size_t reader = 0; reader < readers_.size(); ++reader)
        readers_[reader] =
            std::thread([this, reader, columns, codePage] { read(reader, columns, codePage); });
}

PgSplitCursor::~PgSplitCursor()
{
    {
        // Set under the mutex, so that a reader between its check in hand and its sleep cannot
        // miss the notification.
        std::lock_guard lock(mutex_);
        going_ = true;
    }
    changed_.notify_all();
    // The byte is not read back, so the pipe stays readable and this one write ends the waits of
    // both connections.
    if (wake_[1] >= 0) {
        const char stop = 0;
        while (write(wake_[1], &stop, 1) < 0 && errno == EINTR)
            ;
    }
    // Joined before the pipe is closed, as a reader may still be polling its read end.
    for (std::thread &reader : readers_)
        reader.join();
    for (const int end : wake_) {
        if (end >= 0)
            ::close(end);
    }
}

void PgSplitCursor::read(size_t reader, const std::vector<PgColumn> &columns, const CodePage *codePage)
{
    PgSplitCopy &copy = *copies_[reader];
    PgBinaryRowImages images(columns);
    Batch batch;
    for (;;) {
        PgCopyRow row;
        HostStatus status;
        switch (copy.next(row, status)) {
        case PgSplitCopy::Took::Row:
            // The rows already in the batch stay there and reach the caller before the failure.
            if (!images.append(row.text(), codePage, batch.images, status)) {
                batch.failure = status;
                batch.last = true;
                break;
            }
            batch.ends.push_back(batch.images.size());
            if (batch.images.size() < kBatchBytes && batch.ends.size() < kBatchRows)
                continue;
            break;
        case PgSplitCopy::Took::PartEnd:
            batch.partEnd = true;
            break;
        case PgSplitCopy::Took::End:
            batch.last = true;
            break;
        case PgSplitCopy::Took::Failed:
            batch.failure = status;
            batch.last = true;
            break;
        }
        // Read before hand, which moves the batch out and leaves an empty one whose last is false.
        const bool last = batch.last;
        if (!hand(reader, batch) || last)
            return;
    }
}

bool PgSplitCursor::hand(size_t reader, Batch &batch)
{
    Queue &queue = queues_[reader];
    std::unique_lock lock(mutex_);
    // The limit is checked before the batch is added, so a queue can pass kBytesAhead by up to one
    // batch.
    changed_.wait(lock, [&] { return going_ || queue.bytes < kBytesAhead; });
    if (going_)
        return false;
    queue.bytes += batch.images.size();
    queue.ready.push_back(std::exchange(batch, Batch()));
    lock.unlock();
    changed_.notify_all();
    return true;
}

HostCursor::Step PgSplitCursor::next(std::string &image, HostStatus &status)
{
    // A loop, since a batch may bring no rows, only the end of its part.
    while (taken_ == current_.ends.size()) {
        if (current_.failure) {
            status = *std::exchange(current_.failure, std::nullopt);
            ended_ = true;
            return Step::Failed;
        }
        if (current_.partEnd) {
            current_.partEnd = false;
            ++part_;
        }
        // After a failure too, later calls end here and do not wait on a queue that nothing fills.
        if (ended_ || part_ >= parts_) {
            ended_ = true;
            return Step::End;
        }
        // Each part's rows come from the connection that copies it.
        Queue &queue = queues_[size_t(part_ % 2)];
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue.ready.empty(); });
        current_ = std::move(queue.ready.front());
        queue.ready.pop_front();
        queue.bytes -= current_.images.size();
        lock.unlock();
        changed_.notify_all();
        taken_ = 0;
        // The reader has finished while parts are still due, so another wait on its queue would
        // not return.
        if (current_.last && !current_.failure && !current_.partEnd && current_.ends.empty()) {
            status.fail(kPgServerError, "HY000", "the server's rows of a part of the table ended early");
            ended_ = true;
            return Step::Failed;
        }
    }
    // With ends of 10 and 25, the second row starts at 10 and is 15 bytes long.
    const size_t from = taken_ == 0 ? 0 : current_.ends[taken_ - 1];
    image.append(current_.images, from, current_.ends[taken_] - from);
    ++taken_;
    status.rowsAffected = 1;
    return Step::Row;
}

}  // namespace keldor

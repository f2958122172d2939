// Rows streamed into one table through COPY ... FROM STDIN.
#include "pgcopy.h"

#include <cctype>
#include <ctime>

namespace keldor {

namespace {

// libpq sends what it holds in 8 KB pieces; larger pieces mean fewer calls.
constexpr size_t kSendBytes = 64 * 1024;
// The server speaks during a COPY only of a failure or its going away: a
// look at the socket now and then hears it without a system call a row.
constexpr auto kLookEvery = std::chrono::milliseconds(1);
// libpq reads what the server said whenever a send finds the socket full,
// and no look at the socket finds it then: the end of a COPY after so many
// rows hears of a refused row within them. Each end waits for the server
// to catch up, so they are few: a million rows of one INTEGER took 9% longer
// with an end every 262,144.
constexpr int64_t kRowsPerCopy = 1048576;
// The server sees one COPY as one statement: ended every second, none runs
// into a statement_timeout meant for the single INSERTs it stands for.
constexpr auto kLongestCopy = std::chrono::seconds(1);

// The clock of a row's look: the coarse one, a few milliseconds fine, is
// read without the cost of the exact one, which took more than the row.
std::chrono::steady_clock::time_point coarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec)
                                                 + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

void appendCopyText(std::string &line, std::string_view value)
{
    size_t from = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        char escaped;
        switch (value[i]) {
        case '\\':
            escaped = '\\';
            break;
        case '\t':
            escaped = 't';
            break;
        case '\n':
            escaped = 'n';
            break;
        case '\r':
            escaped = 'r';
            break;
        default:
            continue;
        }
        line.append(value.substr(from, i - from));
        line += '\\';
        line += escaped;
        from = i + 1;
    }
    line.append(value.substr(from));
}

PgCopyIn::PgCopyIn(std::shared_ptr<PgConnection> connection, std::string sql, std::string relation,
                   std::vector<PgBinaryKind> binary)
    : connection_(std::move(connection)), sql_(std::move(sql)), relation_(std::move(relation)),
      binary_(std::move(binary))
{}

PgCopyIn::~PgCopyIn()
{
    connection_->forget(this);
}

bool PgCopyIn::put(const std::vector<ParameterValue> &values, int64_t row, HostStatus &status)
{
    // Lines of one COPY are consecutive rows, so that a line names its row.
    if (open_ && (row != firstRow_ + rows_ || rows_ == kRowsPerCopy) && !finish(status))
        return false;
    const Clock::time_point now = coarseNow();
    if (open_ && now - lastLook_ >= kLookEvery) {
        lastLook_ = now;
        if ((now - started_ >= kLongestCopy || connection_->serverSpoke()) && !finish(status))
            return false;
    }
    // A row that the binary format cannot carry goes as text, which the
    // server judges in its own words, and so do the rows after it in the same COPY.
    const bool binary =
        !binary_.empty() && (!open_ || openBinary_) && appendPgBinaryRow(buffer_, values, binary_);
    if (open_ && binary != openBinary_ && !finish(status))
        return false;
    if (!open_ && !begin(row, binary, now, status)) {
        buffer_.clear();
        return false;
    }
    if (!binary) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                buffer_ += '\t';
            if (values[i].null)
                buffer_ += "\\N";
            else
                appendCopyText(buffer_, values[i].text);
        }
        buffer_ += '\n';
    }
    ++rows_;
    if (buffer_.size() >= kSendBytes && !send(status))
        return false;
    status.rowsAffected = 1;
    return true;
}

bool PgCopyIn::finish(HostStatus &status)
{
    if (!open_)
        return true;
    connection_->clearPending(this);
    open_ = false;
    if (openBinary_)
        appendPgBinaryTrailer(buffer_);
    HostStatus unsent;
    const bool sent = buffer_.empty() || connection_->putCopyData(buffer_, unsent);
    buffer_.clear();
    std::string context;
    const PgResult ended = connection_->endCopy(status, context);
    if (!ended) {
        nameTheRow(status, context);
        return false;
    }
    if (!sent) {
        status = std::move(unsent);
        return false;
    }
    // Every row sent must have arrived: anything else would lose rows unseen.
    if (rowsAffected(ended) != rows_) {
        status.fail(kPgServerError, "HY000",
                    "the server took " + std::to_string(rowsAffected(ended)) + " of the "
                        + std::to_string(rows_) + " rows sent");
        status.item = firstRow_;
        status.lastItem = firstRow_ + rows_ - 1;
        return false;
    }
    return true;
}

bool PgCopyIn::begin(int64_t row, bool binary, Clock::time_point now, HostStatus &status)
{
    if (!connection_->beginWork(status)
        || !connection_->exec(binary ? sql_ + " (FORMAT binary)" : sql_, {}, status))
        return false;
    connection_->setPending(this);
    open_ = true;
    openBinary_ = binary;
    // The first row is in the buffer already; the header goes before it.
    if (binary) {
        std::string header;
        appendPgBinaryHeader(header);
        buffer_.insert(0, header);
    }
    firstRow_ = row;
    rows_ = 0;
    started_ = now;
    lastLook_ = now;
    return true;
}

bool PgCopyIn::send(HostStatus &status)
{
    if (connection_->putCopyData(buffer_, status)) {
        buffer_.clear();
        return true;
    }
    // The end of the COPY tells what the server made of it, if it can.
    buffer_.clear();
    HostStatus ended;
    if (!finish(ended))
        status = std::move(ended);
    return false;
}

// The server's context of a failed row reads "COPY table, line N", the word
// for line in the server's language.
void PgCopyIn::nameTheRow(HostStatus &status, const std::string &context) const
{
    if (status.sqlCode != kPgServerError)
        return;  // the connection failed, not a row
    const std::string lead = "COPY " + relation_ + ", ";
    size_t at = 0;
    while (at < context.size() && context.compare(at, lead.size(), lead) != 0) {
        at = context.find('\n', at);
        at = at == std::string::npos ? context.size() : at + 1;
    }
    int64_t line = 0;
    for (at += lead.size(); at < context.size() && context[at] != '\n'; ++at) {
        if (std::isdigit(static_cast<unsigned char>(context[at])))
            line = line * 10 + (context[at] - '0');
        else if (line > 0)
            break;
    }
    const bool named = line >= 1 && line <= rows_;
    status.item = named ? firstRow_ + line - 1 : firstRow_;
    status.lastItem = named ? status.item : firstRow_ + rows_ - 1;
}

}  // namespace keldor

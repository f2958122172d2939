// Rows streamed into one table through COPY ... FROM STDIN within the
// connection's transaction, in place of one INSERT a row. The server answers
// a COPY only at its end, so a row it refuses is found by the line its
// failure names.
#pragma once

#include "pgbinary.h"
#include "pgconnection.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keldor {

// Appends value in COPY's text format, its backslashes, tabs and line ends escaped.
void appendCopyText(std::string &line, std::string_view value);

class PgCopyIn : public PgPending {
public:
    // sql is "COPY table (columns) FROM STDIN"; relation the table's name as
    // the server's messages give it. With binary, one kind a column, rows go
    // in the binary format, which spares the server parsing their text.
    PgCopyIn(std::shared_ptr<PgConnection> connection, std::string sql, std::string relation,
             std::vector<PgBinaryKind> binary = {});
    ~PgCopyIn();
    PgCopyIn(const PgCopyIn &) = delete;
    PgCopyIn &operator=(const PgCopyIn &) = delete;

    // Sends values, one per column, as the statement's row number row.
    // false with status failed when the server refused an earlier row (the
    // status names it), or the connection was lost.
    bool put(const std::vector<ParameterValue> &values, int64_t row, HostStatus &status);
    // Ends the running COPY, if any.
    bool finish(HostStatus &status) override;

private:
    using Clock = std::chrono::steady_clock;

    bool begin(int64_t row, bool binary, Clock::time_point now, HostStatus &status);
    bool send(HostStatus &status);
    void nameTheRow(HostStatus &status, const std::string &context) const;

    std::shared_ptr<PgConnection> connection_;
    std::string sql_;
    std::string relation_;
    std::vector<PgBinaryKind> binary_;
    bool open_ = false;
    bool openBinary_ = false;
    int64_t firstRow_ = 0;
    int64_t rows_ = 0;
    std::string buffer_;
    Clock::time_point started_;
    Clock::time_point lastLook_;
};

}  // namespace keldor

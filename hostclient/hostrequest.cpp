// Request: prepares queries and statements, opens cursors, fetches blocks
// and executes the upload's INSERT.
#include "hostcomponent.h"
#include "hostfieldlimits.h"
#include "hostreport.h"

#include <utility>

namespace keldor {

namespace {

// The place of a statement's failure: the lines of the items the driver
// names, else the line of the item executed.
std::string itemPlace(const RequestState &request, const HostStatus &status)
{
    if (!status.item)
        return "item " + std::to_string(request.lineOf(request.items));
    const int64_t first = request.lineOf(status.item);
    // The larger of the two ends the range, so a lastItem of 0 names a single row. Where lines
    // follow the count, 3 and 5 give "items 3 to 5", and 3 and 0 give "item 3".
    const int64_t last = request.lineOf(std::max(status.item, status.lastItem));
    return first == last ? "item " + std::to_string(first)
                         : "items " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

HostRequest::HostRequest() : state_(std::make_shared<RequestState>()) {}

// Builds a whole new state and swaps it in at the end, so a refused call leaves the earlier one as
// it was. Queries, cursors and statements prepared before do not carry over.
int32_t HostRequest::Create(Connection &connection, DataFormat &format, ErrorList &errors)
{
    return reported(errors, state_->reportTo(), "Request.Create", [&](Report &report) {
        const auto *hostConnection = dynamic_cast<HostConnection *>(&connection);
        const auto *hostFormat = dynamic_cast<HostDataFormat *>(&format);
        if (!hostConnection || !hostFormat)
            return report.refuseForeign();
        if (!hostConnection->state())
            return report.refuse(HostFault::Sequence, QStringLiteral("the connection is not open"));
        auto fresh = std::make_shared<RequestState>();
        // Both may be set before Create, so they move to the new state.
        fresh->sqlca = state_->sqlca;
        fresh->parameterFormat = state_->parameterFormat;
        fresh->connection = hostConnection->state();
        fresh->format = hostFormat->state();
        ConnectionState &shared = *fresh->connection;
        if (fresh->sqlca)
            shared.sqlca = fresh->sqlca;
        std::erase_if(shared.requests, [](const std::weak_ptr<RequestState> &r) { return r.expired(); });
        shared.requests.push_back(fresh);
        state_ = std::move(fresh);
        // report was made from the old state, perhaps before a connection was known. A new one
        // lets the success reach the connection's SqlCa when the request has none of its own.
        return Report(errors, state_->reportTo(), "Request.Create").succeed();
    });
}

// Success returns 0 without a report, so this call does not overwrite the contents of the SqlCa
// just given.
int32_t HostRequest::SetSqlca(SqlCa &sqlca, ErrorList &errors)
{
    return reported(errors, state_->reportTo(), "Request.SetSqlca", [&](Report &report) {
        const auto *hostSqlca = dynamic_cast<HostSqlCa *>(&sqlca);
        if (!hostSqlca)
            return report.refuseForeign();
        state_->sqlca = hostSqlca->state();
        // Other requests on this connection that have no SqlCa of their own report to this one
        // from now on.
        if (state_->connection)
            state_->connection->sqlca = state_->sqlca;
        return 0;
    });
}

int32_t HostRequest::SetParameterFormat(ParameterFormat &format, ErrorList &errors)
{
    return reported(errors, state_->reportTo(), "Request.SetParameterFormat", [&](Report &report) {
        const auto *hostFormat = dynamic_cast<HostParameterFormat *>(&format);
        if (!hostFormat)
            return report.refuseForeign();
        // Held as shared state: DescribeParameters later writes the statement's fields into it.
        state_->parameterFormat = hostFormat->state();
        return 0;
    });
}

// A failed prepare returns before anything is replaced, so an earlier query of that name and its
// cursors stay in place.
int32_t HostRequest::PrepareQuery(const QString &statement, QString &sql, ErrorList &errors)
{
    return reportedOnSession(errors, state_->reportTo(), "Request.PrepareQuery", state_->connection,
                             [&](Report &report, HostSession &session) {
                                 HostStatus status;
                                 std::unique_ptr<HostQuery> query = session.prepareQuery(utf8(sql), status);
                                 if (!query)
                                     return report.hostFailed(state_->connection->faultOf(status), status);
                                 // Cursors opened from the old query must go before it does; the
                                 // assignment below destroys it.
                                 std::erase_if(state_->cursors, [&](const auto &entry) {
                                     return entry.second.statement == statement;
                                 });
                                 state_->queries[statement] = std::move(query);
                                 return report.succeed();
                             });
}

int32_t HostRequest::PrepareStatement(const QString &statement, QString &sql, ErrorList &errors)
{
    return reportedOnSession(errors, state_->reportTo(), "Request.PrepareStatement", state_->connection,
                             [&](Report &report, HostSession &session) {
                                 HostStatus status;
                                 std::unique_ptr<HostStatement> prepared =
                                     session.prepareStatement(utf8(sql), status);
                                 if (!prepared)
                                     return report.hostFailed(state_->connection->faultOf(status), status);
                                 // described points to an object the statements map owns, and the
                                 // assignment below destroys it. Parameters must be described and
                                 // set again before the new statement can run.
                                 if (state_->describedStatement == statement) {
                                     state_->describedStatement.clear();
                                     state_->described = nullptr;
                                     state_->valuesSet = false;
                                 }
                                 state_->statements[statement] = std::move(prepared);
                                 return report.succeed();
                             });
}

int32_t HostRequest::OpenCursor(const QString &statement, const QString &cursor, int16_t blockRows,
                                ErrorList &errors)
{
    return reportedOnSession(
        errors, state_->reportTo(), "Request.OpenCursor", state_->connection,
        [&](Report &report, HostSession &session) {
            if (blockRows <= 0)
                return report.refuse(
                    HostFault::Argument,
                    QStringLiteral("a block must hold at least one row, not %1").arg(blockRows));
            const auto query = state_->queries.find(statement);
            if (query == state_->queries.end())
                return report.refuse(HostFault::Argument,
                                     QStringLiteral("statement %1 is not prepared").arg(statement));
            // A cursor already open under this name is dropped first, so after a failed open the
            // name is not open at all.
            state_->cursors.erase(cursor);
            ConnectionState &connection = *state_->connection;
            // Null when the format asks for no PC conversion. Set at each open, since requests
            // sharing the session may differ in their formats.
            session.setImageCodePage(connection.imageCodePage(*state_->format));
            HostStatus status;
            std::unique_ptr<HostCursor> opened = query->second->open(status);
            if (!opened)
                return report.hostFailed(connection.faultOf(status), status);
            // Refused before anything is stored: opened is released on return, and lastResult
            // still describes the earlier result.
            if (const QString oversized = oversizedField(opened->fields()); !oversized.isEmpty())
                return report.refuse(HostFault::Value, oversized);
            // Kept on the connection, so Describe gives the fields of the cursor opened last by
            // any of its requests, not of the one last fetched.
            connection.lastResult = opened->fields();
            CursorState &entry = state_->cursors[cursor];
            entry.cursor = std::move(opened);
            entry.faultOf = connection.faultOf;
            entry.statement = statement;
            entry.blockRows = blockRows;
            return report.succeed();
        });
}

int32_t HostRequest::Describe(ErrorList &errors)
{
    return reported(errors, state_->reportTo(), "Request.Describe", [&](Report &report) {
        if (!state_->connection)
            return report.refuse(HostFault::Sequence, QStringLiteral("the request is not created"));
        if (!state_->connection->lastResult)
            return report.refuse(HostFault::Sequence, QStringLiteral("there is no result to describe"));
        state_->format->fields = *state_->connection->lastResult;
        return report.succeed();
    });
}

int32_t HostRequest::Fetch(const QString &cursor, ErrorList &errors)
{
    return reportedOnSession(
        errors, state_->reportTo(), "Request.Fetch", state_->connection, [&](Report &report, HostSession &) {
            const auto entry = state_->cursors.find(cursor);
            if (entry == state_->cursors.end())
                return report.refuse(HostFault::Argument,
                                     QStringLiteral("cursor %1 is not open").arg(cursor));
            // One block serves all cursors of the request, so its data must be taken with GetData
            // before the next Fetch, whichever cursor that reads.
            Block &block = state_->block;
            const bool last = entry->second.fill(block);
            // A value that does not fit is GetData's to report; a host failure is both's.
            if (block.failure && !block.failure->valueDoesNotFit())
                return report.hostFailed(block.failure->fault, block.failure->status, block.failure->place());
            // succeed is called for the SqlCa, where the row count lands in errd[2]; its own 0
            // gives way to kLastBlock when fill reports the last block.
            report.succeed(block.rows);
            return last ? kLastBlock : 0;
        });
}

int32_t HostRequest::DataLength()
{
    return int32_t(state_->block.data.size());
}

// Leaves the block in place, so a call refused for a short buffer can be repeated with a longer
// one.
int32_t HostRequest::GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &, int32_t &count,
                             ErrorList &errors)
{
    return reported(errors, state_->reportTo(), "Request.GetData", [&](Report &report) {
        const Block &block = state_->block;
        if (!block.ready)
            return report.refuse(HostFault::Sequence, QStringLiteral("no block has been fetched"));
        if (block.failure) {
            length = 0;
            count = 0;
            return report.hostFailed(block.failure->fault, block.failure->status, block.failure->place());
        }
        return copyResult(block.data, block.rows, buffer, length, count, report);
    });
}

// The refusals come before the first assignment, so a failed call leaves the statement described
// earlier as it was.
int32_t HostRequest::DescribeParameters(const QString &statement, ErrorList &errors)
{
    return reported(errors, state_->reportTo(), "Request.DescribeParameters", [&](Report &report) {
        const auto prepared = state_->statements.find(statement);
        if (prepared == state_->statements.end())
            return report.refuse(HostFault::Argument,
                                 QStringLiteral("statement %1 is not prepared").arg(statement));
        if (!state_->parameterFormat)
            return report.refuse(HostFault::Sequence, QStringLiteral("no parameter format is set"));
        if (const QString oversized = oversizedField(prepared->second->parameters()); !oversized.isEmpty())
            return report.refuse(HostFault::Value, oversized);
        state_->parameters = prepared->second->parameters();
        state_->parameterFormat->fields = state_->parameters;
        state_->describedStatement = statement;
        // A bare pointer to what the statements map owns, good until that entry is replaced or
        // dropped; PrepareStatement and close clear it then.
        state_->described = prepared->second.get();
        state_->values.clear();
        state_->valuesSet = false;
        // Items are numbered from 1 again, and earlier line pairs and an earlier last-item mark
        // lapse. SetItemLine and SetLastItem therefore belong after this call.
        state_->items = 0;
        state_->nextLine = 0;
        state_->lastItemNext = false;
        state_->itemLines.clear();
        return report.succeed();
    });
}

int32_t HostRequest::SetParameterData(QByteArray &row, std::vector<int16_t> &, ErrorList &errors)
{
    return reported(errors, state_->reportTo(), "Request.SetParameterData", [&](Report &report) {
        if (state_->describedStatement.isEmpty())
            return report.refuse(HostFault::Sequence,
                                 QStringLiteral("no statement's parameters are described"));
        // Cleared before the checks, so a refused row leaves nothing that Execute would run.
        state_->valuesSet = false;
        // Refused rows count too, which keeps the numbers of later items in step with the rows
        // handed in.
        const int32_t count = ++state_->items;
        const int64_t item = state_->nextLine > 0 ? state_->nextLine : count;
        state_->nextLine = 0;
        // A pair is added only where the line departs from the run of the last pair. With items 1
        // and 2 untold, 3 told 5 and 4 told 6, the pair (3, 5) suffices: lineOf(4) is 5 + (4 - 3)
        // = 6. Were item 4 untold, its line would be 4 and (4, 4) would be added.
        if (state_->lineOf(count) != item)
            state_->itemLines.emplace_back(count, item);
        if (row.isEmpty() || row.back() != '\0')
            return report.refuse(
                HostFault::Argument,
                QStringLiteral("the row data does not end in a zero byte: item %1").arg(item));
        std::string why, field;
        // A view into row without its closing zero byte: a row of 81 bytes gives an image of 80.
        // It holds only as long as row is unchanged.
        const std::string_view image(row.constData(), size_t(row.size() - 1));
        // connection needs no test here: a described statement must have been prepared, and that
        // takes a connected session.
        if (!parseRowImage(image, state_->parameters, state_->connection->imageCodePage(*state_->format),
                           state_->values, why, field))
            return report.refuse(
                HostFault::RowImage,
                QString::fromStdString(reasonFirst(why, placeWithin("item " + std::to_string(item), field))));
        state_->valuesSet = true;
        return report.succeed();
    });
}

int32_t HostRequest::Execute(const QString &statement, ErrorList &errors)
{
    return reportedOnSession(
        errors, state_->reportTo(), "Request.Execute", state_->connection,
        [&](Report &report, HostSession &) {
            // The statement described is the one run item after item.
            HostStatement *prepared = state_->describedStatement == statement ? state_->described : nullptr;
            if (!prepared && !state_->statements.contains(statement))
                return report.refuse(HostFault::Argument,
                                     QStringLiteral("statement %1 is not prepared").arg(statement));
            if (!prepared || !state_->valuesSet)
                return report.refuse(HostFault::Sequence,
                                     QStringLiteral("no parameter data is set for %1").arg(statement));
            // The values are used up even if the execute fails. Each run needs its own
            // SetParameterData, so a repeated Execute cannot send the same row twice.
            state_->valuesSet = false;
            HostStatus status;
            if (!prepared->execute(state_->values, status))
                return report.hostFailed(state_->connection->faultOf(status), status,
                                         itemPlace(*state_, status));
            // Taken before finish, which is given the same status and may overwrite it.
            const int32_t rows = status.rowsAffected;
            // The file's last item: a row refused in the batch it ends is
            // told here, before the commit; the driver names the row.
            if (std::exchange(state_->lastItemNext, false) && !prepared->finish(status))
                return report.hostFailed(state_->connection->faultOf(status), status,
                                         status.item ? itemPlace(*state_, status) : std::string());
            return report.succeed(rows);
        });
}

// Goes before the SetParameterData of its item. Zero or less counts as untold, and the item's line
// is then its count.
void HostRequest::SetItemLine(int64_t line)
{
    state_->nextLine = line;
}

// Goes before the Execute of the last item, which then also calls finish. The mark is spent by the
// first execute that succeeds.
void HostRequest::SetLastItem()
{
    state_->lastItemNext = true;
}

// Drops cursors, queries, statements and the fetched block but keeps connection and format, so the
// request can prepare again without Create. Nothing is reported.
int32_t HostRequest::CloseRequest(ErrorList &)
{
    state_->close();
    return 0;
}

// Gives -1 when no query of that name is prepared; with no list to report to, that is the sole
// sign.
int64_t HostRequest::EstimatedRows(const QString &statement)
{
    const auto query = state_->queries.find(statement);
    return query == state_->queries.end() ? -1 : query->second->estimatedRows();
}

}  // namespace keldor

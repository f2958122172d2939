// The Keldor host client's automation objects over the host driver seam.
#include "hostcomponent.h"

#include "codepage.h"
#include "hostdrivers.h"
#include "hostsystems.h"
#include "recordimage.h"
#include "samplehost.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace keldor {

namespace {

constexpr int32_t kNoMoreMessages = 100;
constexpr size_t kMaxBlockBytes = 32766;

enum class Fault { Configuration, Connection, Sequence, Argument, RowImage, Value };

struct FaultCode {
    int id;
    const char *sqlState;
};

FaultCode faultCode(Fault fault)
{
    switch (fault) {
    case Fault::Configuration:
        return {101, "08001"};
    case Fault::Connection:
        return {102, "08001"};
    case Fault::Sequence:
        return {103, "HY010"};
    case Fault::Argument:
        return {104, "HY024"};
    case Fault::RowImage:
        return {105, "22018"};
    case Fault::Value:
        return {206, "22001"};
    }
    return {207, "HY000"};
}

// The kind of a host failure, by its SQLSTATE.
int hostFaultId(const std::string &state)
{
    if (state == "57033" || state == "55P03")
        return 203;
    if (state == "42704" || state == "42P01" || state == "3F000" || state == "42703" || state == "42883")
        return 204;
    const std::string_view kind = std::string_view(state).substr(0, 2);
    if (kind == "42" || kind == "07" || kind == "54")
        return 201;
    if (kind == "23")
        return 205;
    if (kind == "22")
        return 206;
    if (kind == "08")
        return 102;
    return 207;
}

}  // namespace

struct SqlCaState {
    int32_t sqlCode = 0;
    QString sqlState = QStringLiteral("00000");
    const char *module = nullptr;  // the call's name, a literal: kept without a copy for every call
    int16_t errml = 0;
    int32_t errd[6] = {0, 0, 0, 0, 0, 0};

    void set(const char *call, int32_t code, const QString &state, qsizetype textLength, int32_t rows)
    {
        sqlCode = code;
        // Mostly the state there already, from the same literal: not copied then.
        if (sqlState.constData() != state.constData() || sqlState.size() != state.size())
            sqlState = state;
        module = call;
        errml = int16_t(std::min<qsizetype>(textLength, 32767));
        std::fill(std::begin(errd), std::end(errd), 0);
        errd[2] = rows;
    }
};

struct FormatState {
    std::vector<FieldDescription> fields;
    bool pcConversion = true;
};

struct ParameterFormatState {
    std::vector<FieldDescription> fields;
};

struct ConnectionState {
    QString systemName;
    std::optional<CodePage> codePage;  // outlives the session, which points to it
    std::unique_ptr<HostSession> session;
    bool connected = false;
    std::shared_ptr<SqlCaState> sqlca;
    std::optional<std::vector<FieldDescription>> lastResult;
    std::vector<std::weak_ptr<RequestState>> requests;

    const CodePage *imageCodePage(const FormatState &format) const
    {
        return format.pcConversion ? &*codePage : nullptr;
    }
};

namespace {

// What one call reports to: its ErrorList and the SqlCa.
class Report {
public:
    Report(ErrorList &errors, std::shared_ptr<SqlCaState> sqlca, const char *call)
        : list_(dynamic_cast<HostErrorList *>(&errors)), sqlca_(std::move(sqlca)), call_(call)
    {
    }

    bool usable() const { return list_ != nullptr; }

    int32_t refuse(Fault fault, const QString &text)
    {
        const FaultCode code = faultCode(fault);
        return failed(code.id, -code.id, QLatin1String(code.sqlState), text);
    }

    int32_t refuseForeign() { return refuse(Fault::Argument, QStringLiteral("an object of another component was given")); }

    int32_t hostFailed(const HostStatus &status, const QString &context = {})
    {
        const int id = hostFaultId(status.sqlState);
        return failed(id, status.sqlCode < 0 ? status.sqlCode : -id, QString::fromStdString(status.sqlState),
                      context + QString::fromStdString(status.message));
    }

    int32_t succeed(int32_t rows = 0)
    {
        if (sqlca_)
            sqlca_->set(call_, 0, QStringLiteral("00000"), 0, rows);
        return 0;
    }

private:
    int32_t failed(int id, int32_t sqlCode, const QString &state, const QString &text)
    {
        if (list_)
            list_->add(QStringLiteral("KLD%1 %2").arg(id, 4, 10, QLatin1Char('0')).arg(text));
        if (sqlca_)
            sqlca_->set(call_, sqlCode, state, text.size(), 0);
        return -id;
    }

    HostErrorList *list_;
    std::shared_ptr<SqlCaState> sqlca_;
    const char *call_;
};

HostSession *connectedSession(const std::shared_ptr<ConnectionState> &connection, Report &report, int32_t &code)
{
    if (!connection) {
        code = report.refuse(Fault::Sequence, QStringLiteral("the object is not created over a connection"));
        return nullptr;
    }
    if (!connection->connected) {
        code = report.refuse(Fault::Sequence,
                             QStringLiteral("host system %1 is not connected").arg(connection->systemName));
        return nullptr;
    }
    return connection->session.get();
}

// A row of a result that failed, and where.
struct RowFailure {
    HostStatus status;
    int32_t row;

    bool valueDoesNotFit() const { return status.sqlState.starts_with("22"); }
    QString context() const
    {
        return QStringLiteral("row %1%2 ").arg(row).arg(valueDoesNotFit() ? QLatin1Char(',') : QLatin1Char(':'));
    }
};

struct Block {
    bool ready = false;
    std::string data;
    int32_t rows = 0;
    std::optional<RowFailure> failure;
};

// PostgreSQL's own longest text. A longer field, or a row longer than a
// length can say, would make memory grow without bound; empty when none is.
constexpr int32_t kMaxFieldLength = 10485760;

QString oversizedField(const std::vector<FieldDescription> &fields)
{
    int64_t row = 0;
    for (const FieldDescription &field : fields) {
        if (field.length > kMaxFieldLength)
            return QStringLiteral("field %1 would be %2 characters long, more than the %3 a field may have")
                .arg(QString::fromStdString(field.name))
                .arg(field.length)
                .arg(kMaxFieldLength);
        row += std::max(field.length, 0);
    }
    if (row > INT32_MAX)
        return QStringLiteral("a row of these fields would be %1 bytes long, more than the %2 a row may have")
            .arg(row)
            .arg(INT32_MAX);
    return {};
}

int32_t copyResult(const std::string &data, int32_t rows, QByteArray &buffer, int32_t &length, int32_t &count,
                   Report &report)
{
    length = int32_t(data.size());
    count = 0;
    if (buffer.size() < qsizetype(data.size()))
        return report.refuse(Fault::Argument, QStringLiteral("a buffer of %1 bytes cannot hold the %2 bytes of data")
                                                  .arg(buffer.size())
                                                  .arg(data.size()));
    std::memcpy(buffer.data(), data.data(), data.size());
    count = rows;
    return report.succeed(rows);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A cursor reads one row ahead, so that it knows the last block.
struct CursorState {
    std::unique_ptr<HostCursor> cursor;
    QString statement;
    int32_t blockRows = 0;
    int32_t delivered = 0;
    std::string pending;
    bool hasPending = false;
    bool ended = false;
    std::optional<RowFailure> failure;  // once a row failed, every later block fails

    // Returns whether this is the last block.
    bool fill(Block &block)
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
        while (!ended) {
            const size_t mark = block.data.size();
            HostStatus status;
            const HostCursor::Step step = cursor->next(block.data, status);
            if (step == HostCursor::Step::End) {
                ended = true;
                break;
            }
            if (step == HostCursor::Step::Failed) {
                block.data.resize(mark);
                failure = RowFailure{status, delivered + block.rows + 1};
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
};

}  // namespace

struct RequestState {
    std::shared_ptr<ConnectionState> connection;  // first: the session outlives the host objects
    std::shared_ptr<FormatState> format;
    std::shared_ptr<SqlCaState> sqlca;
    std::shared_ptr<ParameterFormatState> parameterFormat;
    std::map<QString, std::unique_ptr<HostQuery>> queries;
    std::map<QString, CursorState> cursors;  // after queries: cursors go first
    std::map<QString, std::unique_ptr<HostStatement>> statements;
    Block block;

    QString describedStatement;
    std::vector<FieldDescription> parameters;
    std::vector<ParameterValue> values;
    bool valuesSet = false;
    int32_t items = 0;

    std::shared_ptr<SqlCaState> reportTo() const
    {
        return sqlca ? sqlca : connection ? connection->sqlca : nullptr;
    }

    void close()
    {
        cursors.clear();
        queries.clear();
        statements.clear();
        block = Block();
        describedStatement.clear();
        parameters.clear();
        values.clear();
        valuesSet = false;
    }
};

struct CatalogState {
    std::shared_ptr<ConnectionState> connection;
    std::shared_ptr<FormatState> format;
    bool ready = false;
    std::string data;
    int32_t rows = 0;
};

// ErrorList

int32_t HostErrorList::Setup()
{
    messages_.clear();
    next_ = 0;
    return 0;
}

int32_t HostErrorList::Count()
{
    return int32_t(messages_.size());
}

int32_t HostErrorList::GetMessage(int32_t &, QString &text)
{
    if (next_ >= messages_.size())
        return kNoMoreMessages;
    text = messages_[next_++];
    return 0;
}

void HostErrorList::add(const QString &message)
{
    messages_ << message;
}

// Connection

int32_t HostConnection::Open(QString &systemName, ErrorList &errors)
{
    Report report(errors, state_ ? state_->sqlca : nullptr, "Connection.Open");
    if (!report.usable())
        return report.refuseForeign();
    std::vector<HostSystem> systems;
    QString error;
    if (!HostSystems::load(systems, error))
        return report.refuse(Fault::Configuration, error);
    const auto found = std::find_if(systems.begin(), systems.end(), [&](const HostSystem &system) {
        return system.name.compare(systemName, Qt::CaseInsensitive) == 0;
    });
    if (found == systems.end())
        return report.refuse(Fault::Configuration, QStringLiteral("host system %1 is not configured").arg(systemName));
    const HostSystem &system = *found;
    const QString context = QStringLiteral("host system %1: ").arg(system.name);
    if (system.sample && !ensureSampleHost(system.path, error))
        return report.refuse(Fault::Connection, context + error);

    auto state = std::make_shared<ConnectionState>();
    state->systemName = system.name;
    std::string codePageError;
    state->codePage = CodePage::open(system.codePage.toStdString(), codePageError);
    if (!state->codePage)
        return report.refuse(Fault::Configuration, context + QString::fromStdString(codePageError));
    HostStatus status;
    state->session = openHostSession(system, status);
    if (!state->session)
        return report.hostFailed(status, context);
    state->session->setOneTransaction(commitMode_ == 0);
    state->session->setLockWaitSeconds(lockWaitSeconds_);
    state_ = std::move(state);
    return report.succeed();
}

int32_t HostConnection::Connect(ErrorList &errors)
{
    Report report(errors, state_ ? state_->sqlca : nullptr, "Connection.Connect");
    if (!report.usable())
        return report.refuseForeign();
    if (!state_ || !state_->session)
        return report.refuse(Fault::Sequence, QStringLiteral("the connection is not open"));
    if (state_->connected)
        return report.refuse(Fault::Sequence,
                             QStringLiteral("host system %1 is already connected").arg(state_->systemName));
    HostStatus status;
    if (!state_->session->connect(status))
        return report.hostFailed(status, QStringLiteral("host system %1: ").arg(state_->systemName));
    state_->connected = true;
    return report.succeed();
}

int32_t HostConnection::Disconnect(ErrorList &errors)
{
    Report report(errors, state_ ? state_->sqlca : nullptr, "Connection.Disconnect");
    if (!report.usable())
        return report.refuseForeign();
    if (!state_ || !state_->connected)
        return report.refuse(Fault::Sequence, QStringLiteral("the connection is not connected"));
    HostStatus status;
    if (!state_->session->commit(status))
        return report.hostFailed(status, QStringLiteral("host system %1: ").arg(state_->systemName));
    // The requests' cursors and statements live on the session: they go first.
    for (const std::weak_ptr<RequestState> &request : state_->requests) {
        if (const auto alive = request.lock())
            alive->close();
    }
    state_->requests.clear();
    state_->session.reset();
    state_->connected = false;
    return report.succeed();
}

void HostConnection::SetCommitMode(int32_t mode)
{
    commitMode_ = mode;
    if (state_ && state_->session)
        state_->session->setOneTransaction(mode == 0);
}

void HostConnection::SetLockWaitSeconds(int32_t seconds)
{
    lockWaitSeconds_ = seconds;
    if (state_ && state_->session)
        state_->session->setLockWaitSeconds(seconds);
}

QString HostConnection::CodePageName()
{
    return state_ && state_->codePage ? QString::fromStdString(state_->codePage->name()) : QString();
}

int32_t HostConnection::IsHostFile(const QString &path, int16_t &isHostFile, ErrorList &errors)
{
    Report report(errors, state_ ? state_->sqlca : nullptr, "Connection.IsHostFile");
    if (!report.usable())
        return report.refuseForeign();
    int32_t code = 0;
    const HostSession *session = connectedSession(state_, report, code);
    if (!session)
        return code;
    isHostFile = session->holdsFile(QFile::encodeName(path).toStdString()) ? 1 : 0;
    return report.succeed();
}

// DataFormat

namespace {

const FieldDescription *describedField(const FormatState &format, int32_t field, Report &report, int32_t &code)
{
    if (field < 1 || field > int32_t(format.fields.size())) {
        code = report.refuse(Fault::Argument, QStringLiteral("field %1 does not exist").arg(field));
        return nullptr;
    }
    return &format.fields[size_t(field - 1)];
}

template <typename Value, typename Get>
int32_t fieldValue(const FormatState &format, int32_t field, Value &value, ErrorList &errors, const char *call, Get get)
{
    Report report(errors, nullptr, call);
    if (!report.usable())
        return report.refuseForeign();
    int32_t code = 0;
    if (const FieldDescription *description = describedField(format, field, report, code))
        value = get(*description);
    return code;
}

}  // namespace

HostDataFormat::HostDataFormat() : state_(std::make_shared<FormatState>()) {}

void HostDataFormat::SetPcConversion(int16_t on)
{
    state_->pcConversion = on != 0;
}

void HostDataFormat::SetPcConversionLong(int32_t on)
{
    state_->pcConversion = on != 0;
}

int32_t HostDataFormat::FieldCount()
{
    return int32_t(state_->fields.size());
}

int32_t HostDataFormat::RowLength()
{
    int64_t length = 0;
    for (const FieldDescription &field : state_->fields)
        length += std::max(field.length, 0);
    return int32_t(std::min<int64_t>(length, INT32_MAX));
}

int32_t HostDataFormat::GetFieldLength(int32_t &field, int32_t &length, ErrorList &errors)
{
    return fieldValue(*state_, field, length, errors, "DataFormat.GetFieldLength",
                      [](const FieldDescription &f) { return f.length; });
}

int32_t HostDataFormat::GetFieldName(int32_t &field, QString &name, ErrorList &errors)
{
    return fieldValue(*state_, field, name, errors, "DataFormat.GetFieldName",
                      [](const FieldDescription &f) { return QString::fromStdString(f.name); });
}

int32_t HostDataFormat::GetFieldType(int32_t &field, int16_t &type, ErrorList &errors)
{
    return fieldValue(*state_, field, type, errors, "DataFormat.GetFieldType",
                      [](const FieldDescription &f) { return f.type; });
}

int32_t HostDataFormat::GetFieldScale(int32_t &field, int16_t &scale, ErrorList &errors)
{
    return fieldValue(*state_, field, scale, errors, "DataFormat.GetFieldScale",
                      [](const FieldDescription &f) { return f.scale; });
}

int32_t HostDataFormat::GetFieldPrecision(int32_t &field, int16_t &precision, ErrorList &errors)
{
    return fieldValue(*state_, field, precision, errors, "DataFormat.GetFieldPrecision",
                      [](const FieldDescription &f) { return f.precision; });
}

int32_t HostDataFormat::GetFieldNullable(int32_t &field, int16_t &nullable, ErrorList &errors)
{
    return fieldValue(*state_, field, nullable, errors, "DataFormat.GetFieldNullable",
                      [](const FieldDescription &f) { return f.nullable; });
}

// SqlCa

HostSqlCa::HostSqlCa() : state_(std::make_shared<SqlCaState>()) {}

int32_t HostSqlCa::SqlCode()
{
    return state_->sqlCode;
}

int16_t HostSqlCa::SqlErrml()
{
    return state_->errml;
}

QString HostSqlCa::Module()
{
    return state_->module ? QString::fromLatin1(state_->module) : QString();
}

QString HostSqlCa::SqlState()
{
    return state_->sqlState;
}

int32_t HostSqlCa::SqlErrd(int index)
{
    return index >= 1 && index <= 6 ? state_->errd[index - 1] : 0;
}

HostParameterFormat::HostParameterFormat() : state_(std::make_shared<ParameterFormatState>()) {}

// Request

HostRequest::HostRequest() : state_(std::make_shared<RequestState>()) {}

int32_t HostRequest::Create(Connection &connection, DataFormat &format, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.Create");
    const auto *hostConnection = dynamic_cast<HostConnection *>(&connection);
    const auto *hostFormat = dynamic_cast<HostDataFormat *>(&format);
    if (!report.usable() || !hostConnection || !hostFormat)
        return report.refuseForeign();
    if (!hostConnection->state())
        return report.refuse(Fault::Sequence, QStringLiteral("the connection is not open"));
    auto fresh = std::make_shared<RequestState>();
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
    return Report(errors, state_->reportTo(), "Request.Create").succeed();
}

int32_t HostRequest::SetSqlca(SqlCa &sqlca, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.SetSqlca");
    const auto *hostSqlca = dynamic_cast<HostSqlCa *>(&sqlca);
    if (!report.usable() || !hostSqlca)
        return report.refuseForeign();
    state_->sqlca = hostSqlca->state();
    if (state_->connection)
        state_->connection->sqlca = state_->sqlca;
    return 0;
}

int32_t HostRequest::SetParameterFormat(ParameterFormat &format, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.SetParameterFormat");
    const auto *hostFormat = dynamic_cast<HostParameterFormat *>(&format);
    if (!report.usable() || !hostFormat)
        return report.refuseForeign();
    state_->parameterFormat = hostFormat->state();
    return 0;
}

int32_t HostRequest::PrepareQuery(const QString &statement, QString &sql, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.PrepareQuery");
    if (!report.usable())
        return report.refuseForeign();
    int32_t code = 0;
    HostSession *session = connectedSession(state_->connection, report, code);
    if (!session)
        return code;
    HostStatus status;
    std::unique_ptr<HostQuery> query = session->prepareQuery(utf8(sql), status);
    if (!query)
        return report.hostFailed(status);
    std::erase_if(state_->cursors, [&](const auto &entry) { return entry.second.statement == statement; });
    state_->queries[statement] = std::move(query);
    return report.succeed();
}

int32_t HostRequest::PrepareStatement(const QString &statement, QString &sql, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.PrepareStatement");
    if (!report.usable())
        return report.refuseForeign();
    int32_t code = 0;
    HostSession *session = connectedSession(state_->connection, report, code);
    if (!session)
        return code;
    HostStatus status;
    std::unique_ptr<HostStatement> prepared = session->prepareStatement(utf8(sql), status);
    if (!prepared)
        return report.hostFailed(status);
    if (state_->describedStatement == statement) {
        state_->describedStatement.clear();
        state_->valuesSet = false;
    }
    state_->statements[statement] = std::move(prepared);
    return report.succeed();
}

int32_t HostRequest::OpenCursor(const QString &statement, const QString &cursor, int16_t blockRows,
                                ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.OpenCursor");
    if (!report.usable())
        return report.refuseForeign();
    int32_t code = 0;
    HostSession *session = connectedSession(state_->connection, report, code);
    if (!session)
        return code;
    if (blockRows <= 0)
        return report.refuse(Fault::Argument, QStringLiteral("a block must hold at least one row, not %1").arg(blockRows));
    const auto query = state_->queries.find(statement);
    if (query == state_->queries.end())
        return report.refuse(Fault::Argument, QStringLiteral("statement %1 is not prepared").arg(statement));
    state_->cursors.erase(cursor);
    session->setImageCodePage(state_->connection->imageCodePage(*state_->format));
    HostStatus status;
    std::unique_ptr<HostCursor> opened = query->second->open(status);
    if (!opened)
        return report.hostFailed(status);
    if (const QString oversized = oversizedField(opened->fields()); !oversized.isEmpty())
        return report.refuse(Fault::Value, oversized);
    state_->connection->lastResult = opened->fields();
    CursorState &entry = state_->cursors[cursor];
    entry.cursor = std::move(opened);
    entry.statement = statement;
    entry.blockRows = blockRows;
    return report.succeed();
}

int32_t HostRequest::Describe(ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.Describe");
    if (!report.usable())
        return report.refuseForeign();
    if (!state_->connection)
        return report.refuse(Fault::Sequence, QStringLiteral("the request is not created"));
    if (!state_->connection->lastResult)
        return report.refuse(Fault::Sequence, QStringLiteral("there is no result to describe"));
    state_->format->fields = *state_->connection->lastResult;
    return report.succeed();
}

int32_t HostRequest::Fetch(const QString &cursor, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.Fetch");
    if (!report.usable())
        return report.refuseForeign();
    int32_t code = 0;
    if (!connectedSession(state_->connection, report, code))
        return code;
    const auto entry = state_->cursors.find(cursor);
    if (entry == state_->cursors.end())
        return report.refuse(Fault::Argument, QStringLiteral("cursor %1 is not open").arg(cursor));
    Block &block = state_->block;
    const bool last = entry->second.fill(block);
    // A value that does not fit is GetData's to report; a host failure is both's.
    if (block.failure && !block.failure->valueDoesNotFit())
        return report.hostFailed(block.failure->status, block.failure->context());
    report.succeed(block.rows);
    return last ? kLastBlock : 0;
}

int32_t HostRequest::DataLength()
{
    return int32_t(state_->block.data.size());
}

int32_t HostRequest::GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &, int32_t &count,
                             ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.GetData");
    if (!report.usable())
        return report.refuseForeign();
    const Block &block = state_->block;
    if (!block.ready)
        return report.refuse(Fault::Sequence, QStringLiteral("no block has been fetched"));
    if (block.failure) {
        length = 0;
        count = 0;
        return report.hostFailed(block.failure->status, block.failure->context());
    }
    return copyResult(block.data, block.rows, buffer, length, count, report);
}

int32_t HostRequest::DescribeParameters(const QString &statement, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.DescribeParameters");
    if (!report.usable())
        return report.refuseForeign();
    const auto prepared = state_->statements.find(statement);
    if (prepared == state_->statements.end())
        return report.refuse(Fault::Argument, QStringLiteral("statement %1 is not prepared").arg(statement));
    if (!state_->parameterFormat)
        return report.refuse(Fault::Sequence, QStringLiteral("no parameter format is set"));
    if (const QString oversized = oversizedField(prepared->second->parameters()); !oversized.isEmpty())
        return report.refuse(Fault::Value, oversized);
    state_->parameters = prepared->second->parameters();
    state_->parameterFormat->fields = state_->parameters;
    state_->describedStatement = statement;
    state_->values.clear();
    state_->valuesSet = false;
    state_->items = 0;
    return report.succeed();
}

int32_t HostRequest::SetParameterData(QByteArray &row, std::vector<int16_t> &, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.SetParameterData");
    if (!report.usable())
        return report.refuseForeign();
    if (state_->describedStatement.isEmpty())
        return report.refuse(Fault::Sequence, QStringLiteral("no statement's parameters are described"));
    state_->valuesSet = false;
    const int32_t item = ++state_->items;
    if (row.isEmpty() || row.back() != '\0')
        return report.refuse(Fault::Argument, QStringLiteral("item %1: the row data does not end in a zero byte").arg(item));
    std::string why;
    const std::string_view image(row.constData(), size_t(row.size() - 1));
    if (!parseRowImage(image, state_->parameters, state_->connection->imageCodePage(*state_->format),
                       state_->values, why))
        return report.refuse(Fault::RowImage, QStringLiteral("item %1: %2").arg(item).arg(QString::fromStdString(why)));
    state_->valuesSet = true;
    return report.succeed();
}

int32_t HostRequest::Execute(const QString &statement, ErrorList &errors)
{
    Report report(errors, state_->reportTo(), "Request.Execute");
    if (!report.usable())
        return report.refuseForeign();
    int32_t code = 0;
    if (!connectedSession(state_->connection, report, code))
        return code;
    const auto prepared = state_->statements.find(statement);
    if (prepared == state_->statements.end())
        return report.refuse(Fault::Argument, QStringLiteral("statement %1 is not prepared").arg(statement));
    if (state_->describedStatement != statement || !state_->valuesSet)
        return report.refuse(Fault::Sequence, QStringLiteral("no parameter data is set for %1").arg(statement));
    state_->valuesSet = false;
    HostStatus status;
    if (!prepared->second->execute(state_->values, status))
        return report.hostFailed(status, QStringLiteral("item %1: ").arg(state_->items));
    return report.succeed(status.rowsAffected);
}

int32_t HostRequest::CloseRequest(ErrorList &)
{
    state_->close();
    return 0;
}

// Catalog

namespace {

bool selected(const QString &selection, const std::string &name)
{
    return selection == QLatin1String("*") || selection.isEmpty()
           || QString::fromStdString(name).compare(selection.trimmed(), Qt::CaseInsensitive) == 0;
}

FieldDescription charField(const char *name, int32_t length)
{
    FieldDescription field;
    field.name = name;
    field.type = kCharType;
    field.length = length;
    field.nullable = 0;
    return field;
}

int32_t nameWidth(std::initializer_list<size_t> lengths, int32_t wide)
{
    for (size_t length : lengths)
        wide = std::max(wide, int32_t(length));
    return wide;
}

std::string rightAligned(int64_t value, size_t width)
{
    std::string text = std::to_string(value);
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

HostCatalog::HostCatalog() : state_(std::make_shared<CatalogState>()) {}

int32_t HostCatalog::Create(Connection &connection, DataFormat &format, ErrorList &errors)
{
    const auto *hostConnection = dynamic_cast<HostConnection *>(&connection);
    const auto *hostFormat = dynamic_cast<HostDataFormat *>(&format);
    Report report(errors, hostConnection && hostConnection->state() ? hostConnection->state()->sqlca : nullptr,
                  "Catalog.Create");
    if (!report.usable() || !hostConnection || !hostFormat)
        return report.refuseForeign();
    if (!hostConnection->state())
        return report.refuse(Fault::Sequence, QStringLiteral("the connection is not open"));
    state_ = std::make_shared<CatalogState>();
    state_->connection = hostConnection->state();
    state_->format = hostFormat->state();
    return report.succeed();
}

namespace {

// Runs one catalog query and keeps its rows as record images.
class CatalogQuery {
public:
    CatalogQuery(CatalogState &state, ErrorList &errors, const char *call)
        : state_(state), report_(errors, state.connection ? state.connection->sqlca : nullptr, call)
    {
    }

    HostSession *begin(int32_t kind, int32_t expected, int32_t &code)
    {
        if (!report_.usable()) {
            code = report_.refuseForeign();
            return nullptr;
        }
        HostSession *session = connectedSession(state_.connection, report_, code);
        if (session && kind != expected) {
            code = report_.refuse(Fault::Argument, QStringLiteral("catalog query kind %1 is not known").arg(kind));
            return nullptr;
        }
        return session;
    }

    int32_t hostFailed(const HostStatus &status) { return report_.hostFailed(status); }
    int32_t refuse(Fault fault, const QString &message) { return report_.refuse(fault, message); }

    int32_t finish(std::vector<FieldDescription> fields, const std::vector<std::vector<std::string>> &rows)
    {
        const CodePage *codePage = state_.connection->imageCodePage(*state_.format);
        std::string data;
        std::string why;
        for (const auto &row : rows) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (!appendCharImage(data, row[i], fields[i], codePage, why))
                    return report_.refuse(Fault::Value, QStringLiteral("field %1: %2")
                                                            .arg(QString::fromStdString(fields[i].name),
                                                                 QString::fromStdString(why)));
            }
        }
        state_.ready = true;
        state_.data = std::move(data);
        state_.rows = int32_t(rows.size());
        state_.connection->lastResult = std::move(fields);
        return report_.succeed(state_.rows);
    }

private:
    CatalogState &state_;
    Report report_;
};

}  // namespace

int32_t HostCatalog::QueryMembers(QString &library, QString &file, const QString &member, int32_t kind,
                                  ErrorList &errors)
{
    CatalogQuery query(*state_, errors, "Catalog.QueryMembers");
    int32_t code = 0;
    HostSession *session = query.begin(kind, kMemberQuery, code);
    if (!session)
        return code;
    std::vector<MemberRow> members;
    HostStatus status;
    if (!session->queryMembers(utf8(library), utf8(file), members, status))
        return query.hostFailed(status);
    std::vector<std::vector<std::string>> rows;
    int32_t width = 10;
    for (const MemberRow &row : members) {
        if (!selected(member, row.member))
            continue;
        width = nameWidth({row.member.size(), row.file.size(), row.library.size()}, width);
        rows.push_back({row.member, row.file, row.library});
    }
    return query.finish({charField("MEMBER", width), charField("FILE", width), charField("LIBRARY", width)}, rows);
}

int32_t HostCatalog::QueryFields(QString &library, QString &file, const QString &field, int32_t kind,
                                 ErrorList &errors)
{
    CatalogQuery query(*state_, errors, "Catalog.QueryFields");
    int32_t code = 0;
    HostSession *session = query.begin(kind, kFieldQuery, code);
    if (!session)
        return code;
    std::vector<FieldDescription> fields;
    HostStatus status;
    if (!session->queryFields(utf8(library), utf8(file), fields, status))
        return query.hostFailed(status);
    if (const QString oversized = oversizedField(fields); !oversized.isEmpty())
        return query.refuse(Fault::Value, oversized);
    std::vector<std::vector<std::string>> rows;
    int32_t width = 10;
    for (const FieldDescription &description : fields) {
        if (!selected(field, description.name))
            continue;
        width = nameWidth({description.name.size()}, width);
        rows.push_back({description.name, std::to_string(description.type), rightAligned(description.length, 10),
                        rightAligned(description.scale, 5)});
    }
    return query.finish({charField("FIELD", width), charField("TYPE", 1), charField("LENGTH", 10),
                         charField("SCALE", 5)},
                        rows);
}

int32_t HostCatalog::DataLength()
{
    return int32_t(state_->data.size());
}

int32_t HostCatalog::GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &, int32_t &count,
                             ErrorList &errors)
{
    Report report(errors, state_->connection ? state_->connection->sqlca : nullptr, "Catalog.GetData");
    if (!report.usable())
        return report.refuseForeign();
    if (!state_->ready)
        return report.refuse(Fault::Sequence, QStringLiteral("no catalog query has run"));
    return copyResult(state_->data, state_->rows, buffer, length, count, report);
}

// FileMaintenance

int32_t HostFileMaintenance::Create(Connection &connection, ErrorList &errors)
{
    const auto *hostConnection = dynamic_cast<HostConnection *>(&connection);
    Report report(errors, hostConnection && hostConnection->state() ? hostConnection->state()->sqlca : nullptr,
                  "FileMaintenance.Create");
    if (!report.usable() || !hostConnection)
        return report.refuseForeign();
    if (!hostConnection->state())
        return report.refuse(Fault::Sequence, QStringLiteral("the connection is not open"));
    connection_ = hostConnection->state();
    return report.succeed();
}

int32_t HostFileMaintenance::ClearMember(QString &library, QString &file, QString &member, ErrorList &errors)
{
    Report report(errors, connection_ ? connection_->sqlca : nullptr, "FileMaintenance.ClearMember");
    if (!report.usable())
        return report.refuseForeign();
    int32_t code = 0;
    HostSession *session = connectedSession(connection_, report, code);
    if (!session)
        return code;
    HostStatus status;
    if (!session->clearMember(utf8(library), utf8(file), utf8(member), status))
        return report.hostFailed(status);
    return report.succeed(status.rowsAffected);
}

// HostComponent

std::shared_ptr<ErrorList> HostComponent::newErrorList()
{
    return std::make_shared<HostErrorList>();
}

std::shared_ptr<Connection> HostComponent::newConnection()
{
    return std::make_shared<HostConnection>();
}

std::shared_ptr<Request> HostComponent::newRequest()
{
    return std::make_shared<HostRequest>();
}

std::shared_ptr<DataFormat> HostComponent::newDataFormat()
{
    return std::make_shared<HostDataFormat>();
}

std::shared_ptr<Catalog> HostComponent::newCatalog()
{
    return std::make_shared<HostCatalog>();
}

std::shared_ptr<SqlCa> HostComponent::newSqlCa()
{
    return std::make_shared<HostSqlCa>();
}

std::shared_ptr<ParameterFormat> HostComponent::newParameterFormat()
{
    return std::make_shared<HostParameterFormat>();
}

std::shared_ptr<FileMaintenance> HostComponent::newFileMaintenance()
{
    return std::make_shared<HostFileMaintenance>();
}

}  // namespace keldor

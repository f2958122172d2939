// The Keldor host client: the eight automation objects over the host driver
// seam (hostdriver.h), made by HostComponent.
//
// The objects keep their state in shared internal state, so they may be
// released in any order: a Request, Catalog or FileMaintenance keeps the
// session of its connection, which is closed, and rolled back unless
// Disconnect committed it, when the last object using it goes.
//
// A failing call adds one message "KLDnnnn text" to the ErrorList it was
// given (nothing when that list is of another component), returns -nnnn and
// fills the SqlCa set on the connection by Request::SetSqlca: SqlCode the
// host's code (own failures: the returned code), SqlState, Module the call
// ("Request.Fetch"), SqlErrml the length of the text, SQLERRD(3) the rows.
// A call that succeeds resets it to 0 and kSuccessState (CloseRequest, SetSqlca
// and SetParameterFormat leave it).
//
// The identifier follows from the fault kind (hostfault.h), into which each
// driver sorts its own failures; a host failure keeps the host's SQLSTATE.
//
//   KLD0101  host system not configured, or its configuration faulty  Configuration
//   KLD0102  host cannot be reached; connect or open failed           Connection
//   KLD0103  call out of order: not open, not connected, nothing
//            prepared, described or fetched                           Sequence
//   KLD0104  argument refused: unknown statement or cursor, field number,
//            block size, query kind, short buffer, other component's object
//                                                                     Argument
//   KLD0105  upload row image refused                                 RowImage
//   KLD0201  SQL refused by the host: syntax, a second statement, rights  Refused
//   KLD0203  host library locked by another job                       Locked
//   KLD0204  host object (library, file, member, field) not found     NotFound
//   KLD0205  constraint violated                                      Constraint
//   KLD0206  value does not fit its record image                      Value
//   KLD0207  any other host failure                                   Other
#pragma once

#include "automation.h"
#include "passwordprompt.h"

#include <QStringList>

#include <memory>

namespace keldor {

struct ConnectionState;
struct FormatState;
struct SqlCaState;
struct ParameterFormatState;
struct RequestState;
struct CatalogState;

class HostErrorList : public ErrorList {
public:
    int32_t Setup() override;
    int32_t Count() override;
    // Past the last message: 100, text left as it was.
    int32_t GetMessage(int32_t &slot, QString &text) override;

    void add(const QString &message);

private:
    QStringList messages_;
    qsizetype next_ = 0;
};

class HostConnection : public Connection {
public:
    // A password a host asks for at Connect is asked through prompt (nullptr: nobody).
    explicit HostConnection(std::shared_ptr<PasswordPrompt> prompt = nullptr) : prompt_(std::move(prompt)) {}
    // Looks the name up (case-insensitive) among the configured systems and
    // makes the session; the sample system gets its library on first use.
    int32_t Open(QString &systemName, ErrorList &errors) override;
    int32_t Connect(ErrorList &errors) override;
    int32_t Disconnect(ErrorList &errors) override;
    void SetCommitMode(int32_t mode) override;
    void SetLockWaitSeconds(int32_t seconds) override;
    QString CodePageName() override;
    int32_t IsHostFile(const QString &path, int16_t &isHostFile, ErrorList &errors) override;

    const std::shared_ptr<ConnectionState> &state() const { return state_; }

private:
    std::shared_ptr<PasswordPrompt> prompt_;
    std::shared_ptr<ConnectionState> state_;
    int32_t commitMode_ = 0;
    int32_t lockWaitSeconds_ = 5;
};

class HostDataFormat : public DataFormat {
public:
    HostDataFormat();
    void SetPcConversion(int16_t on) override;
    void SetPcConversionLong(int32_t on) override;
    int32_t FieldCount() override;
    int32_t RowLength() override;
    int32_t GetFieldLength(int32_t &field, int32_t &length, ErrorList &errors) override;
    int32_t GetFieldName(int32_t &field, QString &name, ErrorList &errors) override;
    int32_t GetFieldType(int32_t &field, int16_t &type, ErrorList &errors) override;
    int32_t GetFieldScale(int32_t &field, int16_t &scale, ErrorList &errors) override;
    int32_t GetFieldPrecision(int32_t &field, int16_t &precision, ErrorList &errors) override;
    int32_t GetFieldNullable(int32_t &field, int16_t &nullable, ErrorList &errors) override;

    const std::shared_ptr<FormatState> &state() const { return state_; }

private:
    std::shared_ptr<FormatState> state_;
};

class HostSqlCa : public SqlCa {
public:
    HostSqlCa();
    int32_t SqlCode() override;
    int16_t SqlErrml() override;
    QString Module() override;
    QString SqlState() override;
    int32_t SqlErrd(int index) override;  // 0 outside 1 to 6

    const std::shared_ptr<SqlCaState> &state() const { return state_; }

private:
    std::shared_ptr<SqlCaState> state_;
};

class HostParameterFormat : public ParameterFormat {
public:
    HostParameterFormat();
    int32_t RowLength() override;
    const std::shared_ptr<ParameterFormatState> &state() const { return state_; }

private:
    std::shared_ptr<ParameterFormatState> state_;
};

// The 16-bit tables of GetData and SetParameterData are not used.
class HostRequest : public Request {
public:
    HostRequest();
    int32_t Create(Connection &connection, DataFormat &format, ErrorList &errors) override;
    // May come before Create; the SqlCa then joins the connection at Create.
    int32_t SetSqlca(SqlCa &sqlca, ErrorList &errors) override;
    int32_t SetParameterFormat(ParameterFormat &format, ErrorList &errors) override;
    int32_t PrepareQuery(const QString &statement, QString &sql, ErrorList &errors) override;
    int32_t PrepareStatement(const QString &statement, QString &sql, ErrorList &errors) override;
    // blockRows: the most rows in a block; a block also ends before the row
    // that would take it past 32,766 bytes (it holds one row at least).
    int32_t OpenCursor(const QString &statement, const QString &cursor, int16_t blockRows,
                       ErrorList &errors) override;
    // format gets the last result of the connection: an open cursor or a
    // catalog query.
    int32_t Describe(ErrorList &errors) override;
    // kLastBlock when no row follows this block. A row that fails makes the
    // block it starts fail in GetData, naming the row within the result.
    int32_t Fetch(const QString &cursor, ErrorList &errors) override;
    int32_t DataLength() override;
    int32_t GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &table, int32_t &count,
                    ErrorList &errors) override;
    int32_t DescribeParameters(const QString &statement, ErrorList &errors) override;
    // Checks and converts the whole row before anything reaches the host.
    int32_t SetParameterData(QByteArray &row, std::vector<int16_t> &table, ErrorList &errors) override;
    int32_t Execute(const QString &statement, ErrorList &errors) override;
    // Ends what the statements still hold of their executions first: a row
    // the host refuses then fails it as that row's Execute would.
    int32_t CloseRequest(ErrorList &errors) override;
    void SetItemLine(int64_t line) override;
    int64_t EstimatedRows(const QString &statement) override;

private:
    std::shared_ptr<RequestState> state_;
};

// Results: members as MEMBER, FILE, LIBRARY, each CHAR(w) with w the
// longest name but at least 10; fields as FIELD CHAR(w), TYPE CHAR(1),
// LENGTH CHAR(10), SCALE CHAR(5), numbers right-aligned. The selection
// "*" takes all, any other text the one member or field of that name.
class HostCatalog : public Catalog {
public:
    HostCatalog();
    int32_t Create(Connection &connection, DataFormat &format, ErrorList &errors) override;
    int32_t QueryMembers(QString &library, QString &file, const QString &member, int32_t kind,
                         ErrorList &errors) override;
    int32_t QueryFields(QString &library, QString &file, const QString &field, int32_t kind,
                        ErrorList &errors) override;
    int32_t DataLength() override;
    int32_t GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &table, int32_t &count,
                    ErrorList &errors) override;

private:
    std::shared_ptr<CatalogState> state_;
};

class HostFileMaintenance : public FileMaintenance {
public:
    int32_t Create(Connection &connection, ErrorList &errors) override;
    // Blanks padding the member name are dropped; the rows go within the
    // connection's transaction.
    int32_t ClearMember(QString &library, QString &file, QString &member, ErrorList &errors) override;

private:
    std::shared_ptr<ConnectionState> connection_;
};

class HostComponent : public AutomationComponent {
public:
    // Its connections ask a password the host wants through prompt (nullptr: nobody).
    explicit HostComponent(std::shared_ptr<PasswordPrompt> prompt = nullptr) : prompt_(std::move(prompt)) {}
    std::shared_ptr<ErrorList> newErrorList() override;
    std::shared_ptr<Connection> newConnection() override;
    std::shared_ptr<Request> newRequest() override;
    std::shared_ptr<DataFormat> newDataFormat() override;
    std::shared_ptr<Catalog> newCatalog() override;
    std::shared_ptr<SqlCa> newSqlCa() override;
    std::shared_ptr<ParameterFormat> newParameterFormat() override;
    std::shared_ptr<FileMaintenance> newFileMaintenance() override;

private:
    std::shared_ptr<PasswordPrompt> prompt_;
};

}  // namespace keldor

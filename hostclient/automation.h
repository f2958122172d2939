// The Keldor database automation objects as the transfers see them.
//
// Every operation returns a signed 32-bit code, 0 for success. The objects of
// one component work only with each other: a Request is created over that
// component's Connection and DataFormat, and every call takes that
// component's ErrorList. AutomationComponent makes them; the host component
// (hostcomponent.h) talks to real host systems, tests use a scripted one.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace keldor {

// The title of the component's message boxes.
inline constexpr char kAutomationTitle[] = "Keldor OLE Automation";

// Codes the transfers look at.
constexpr int32_t kLastBlock = 6035;  // Request::Fetch: this block is the last one

// Catalog query kinds.
constexpr int32_t kMemberQuery = 67108864;  // 0x4000000: members of a file
constexpr int32_t kFieldQuery = 268435456;  // 0x10000000: fields of a file

class ErrorList {
public:
    virtual ~ErrorList() = default;
    virtual int32_t Setup() = 0;  // [2]
    virtual int32_t Count() = 0;  // [1]
    // [4] The next message in list order; slot is handed over and never read.
    virtual int32_t GetMessage(int32_t &slot, QString &text) = 0;
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual int32_t Open(QString &systemName, ErrorList &errors) = 0;  // [10]
    virtual int32_t Connect(ErrorList &errors) = 0;                    // [11]
    virtual int32_t Disconnect(ErrorList &errors) = 0;                 // [12] commits
    // Setting 3: 0 runs all the work of the connection as one transaction,
    // committed by Disconnect; any other value commits every statement.
    virtual void SetCommitMode(int32_t mode) = 0;
    // Setting 4: how long a call waits for a host object locked by another job.
    virtual void SetLockWaitSeconds(int32_t seconds) = 0;
    // After Open: the code page of the system's record images, as its
    // configuration names it; empty before.
    virtual QString CodePageName() = 0;
    // After Connect: isHostFile 1 when path, links followed, is a file the
    // host keeps its libraries in (their journals too, made or not yet),
    // which writing would destroy; else 0.
    virtual int32_t IsHostFile(const QString &path, int16_t &isHostFile, ErrorList &errors) = 0;
};

class DataFormat {
public:
    virtual ~DataFormat() = default;
    // Settings 1 (16-bit) and 3 (32-bit): 1 delivers character data in the
    // PC code page, 0 as the host holds it.
    virtual void SetPcConversion(int16_t on) = 0;
    virtual void SetPcConversionLong(int32_t on) = 0;
    virtual int32_t FieldCount() = 0;                                                        // [2]
    virtual int32_t RowLength() = 0;                                                         // [4]
    virtual int32_t GetFieldLength(int32_t &field, int32_t &length, ErrorList &errors) = 0;  // [6]
    virtual int32_t GetFieldName(int32_t &field, QString &name, ErrorList &errors) = 0;      // [12]
    virtual int32_t GetFieldType(int32_t &field, int16_t &type, ErrorList &errors) = 0;      // [9]
    virtual int32_t GetFieldScale(int32_t &field, int16_t &scale, ErrorList &errors) = 0;    // [8]
    // Member 7: the number of decimal digits of a numeric field, else 0.
    virtual int32_t GetFieldPrecision(int32_t &field, int16_t &precision, ErrorList &errors) = 0;
    // Member 5: 1 when the field may hold NULL, else 0.
    virtual int32_t GetFieldNullable(int32_t &field, int16_t &nullable, ErrorList &errors) = 0;
};

class SqlCa {
public:
    virtual ~SqlCa() = default;
    virtual int32_t SqlCode() = 0;   // [1]
    virtual int16_t SqlErrml() = 0;  // [2] length of the host's message
    virtual QString Module() = 0;    // [3]
    virtual QString SqlState() = 0;  // [10]
    // [4] to [9]: SQLERRD(1) to SQLERRD(6); index runs from 1 to 6.
    virtual int32_t SqlErrd(int index) = 0;
};

// Described by Request::DescribeParameters; the transfers hand it over and
// read the width of the row image it takes.
class ParameterFormat {
public:
    virtual ~ParameterFormat() = default;
    // The bytes of a row image of the described parameters; 0 before.
    virtual int32_t RowLength() = 0;
};

class Request {
public:
    virtual ~Request() = default;
    virtual int32_t Create(Connection &connection, DataFormat &format, ErrorList &errors) = 0;        // [34]
    virtual int32_t SetSqlca(SqlCa &sqlca, ErrorList &errors) = 0;                                    // [35]
    virtual int32_t SetParameterFormat(ParameterFormat &format, ErrorList &errors) = 0;               // [36]
    virtual int32_t PrepareQuery(const QString &statement, QString &sql, ErrorList &errors) = 0;      // [28]
    virtual int32_t PrepareStatement(const QString &statement, QString &sql, ErrorList &errors) = 0;  // [27]
    virtual int32_t OpenCursor(const QString &statement, const QString &cursor, int16_t blockRows,
                               ErrorList &errors) = 0;                    // [25]
    virtual int32_t Describe(ErrorList &errors) = 0;                      // [38]
    virtual int32_t Fetch(const QString &cursor, ErrorList &errors) = 0;  // [22]
    virtual int32_t DataLength() = 0;                                     // [4]
    // [23] buffer is indexed 0 to DataLength; table has 36001 entries.
    virtual int32_t GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &table, int32_t &count,
                            ErrorList &errors) = 0;
    virtual int32_t DescribeParameters(const QString &statement, ErrorList &errors) = 0;  // [16]
    // [33] row holds one row image followed by one zero byte.
    virtual int32_t SetParameterData(QByteArray &row, std::vector<int16_t> &table, ErrorList &errors) = 0;
    virtual int32_t Execute(const QString &statement, ErrorList &errors) = 0;  // [19]
    virtual int32_t CloseRequest(ErrorList &errors) = 0;                       // [37]
    // Our own, no number: the host's estimate of the rows that prepared
    // statement gives, for a progress that shows the share done; -1 where
    // the host makes none.
    virtual int64_t EstimatedRows(const QString &statement)
    {
        Q_UNUSED(statement);
        return -1;
    }
    // Tarnwell's own: the line of the PC file the next item comes from, which
    // messages name it by; untold, an item is named by its count.
    virtual void SetItemLine(int64_t) {}
};

class Catalog {
public:
    virtual ~Catalog() = default;
    virtual int32_t Create(Connection &connection, DataFormat &format, ErrorList &errors) = 0;  // [22]
    virtual int32_t QueryMembers(QString &library, QString &file, const QString &member, int32_t kind,
                                 ErrorList &errors) = 0;  // [15]
    virtual int32_t QueryFields(QString &library, QString &file, const QString &field, int32_t kind,
                                ErrorList &errors) = 0;  // [10]
    virtual int32_t DataLength() = 0;                    // [1]
    // [8] buffer is indexed 0 to DataLength; table has 501 entries.
    virtual int32_t GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &table, int32_t &count,
                            ErrorList &errors) = 0;
};

class FileMaintenance {
public:
    virtual ~FileMaintenance() = default;
    virtual int32_t Create(Connection &connection, ErrorList &errors) = 0;  // [18]
    virtual int32_t ClearMember(QString &library, QString &file, QString &member,
                                ErrorList &errors) = 0;  // [11]
};

// Makes new instances of the eight classes.
class AutomationComponent {
public:
    virtual ~AutomationComponent() = default;
    virtual std::shared_ptr<ErrorList> newErrorList() = 0;
    virtual std::shared_ptr<Connection> newConnection() = 0;
    virtual std::shared_ptr<Request> newRequest() = 0;
    virtual std::shared_ptr<DataFormat> newDataFormat() = 0;
    virtual std::shared_ptr<Catalog> newCatalog() = 0;
    virtual std::shared_ptr<SqlCa> newSqlCa() = 0;
    virtual std::shared_ptr<ParameterFormat> newParameterFormat() = 0;
    virtual std::shared_ptr<FileMaintenance> newFileMaintenance() = 0;
};

}  // namespace keldor

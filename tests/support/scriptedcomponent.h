// A scripted automation component for the transfer tests: every call, with
// its arguments, goes into one CallLog in order, and each call returns the
// code the test scripted (0 when none). Object creation and release are
// logged too ("new request", "release request").
#pragma once

#include "automation.h"

#include <QByteArray>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <vector>

// Shared with the recording desktop so that boxes and host calls interleave.
struct CallLog {
    QStringList calls;
    void add(const QString &call) { calls << call; }
    // The calls that start with one of the given prefixes, in order.
    QStringList only(const QStringList &prefixes) const;
    // The calls without property reads (FieldCount, RowLength, DataLength, Count).
    QStringList withoutProperties() const;
};

struct ScriptedField {
    int32_t length = 0;
    QString name;
    int16_t type = 1;
    int16_t scale = 0;
    int16_t precision = 0;
    int16_t nullable = 0;
};

// What format describes after one Describe.
struct ScriptedDescription {
    std::vector<ScriptedField> fields;
    int32_t rowLength = 0;
    int32_t fieldCount = -1;  // -1: the number of fields
};

// One block of rows: what Fetch returns and what GetData delivers.
struct ScriptedBlock {
    int32_t fetchCode = 0;
    QByteArray data;
    int32_t dataLength = -1;   // -1: data.size()
    int32_t lengthValue = -1;  // given back in GetData's length; -1: the bytes copied
    int32_t rows = 0;          // given back in GetData's count
};

// One catalog result, made ready by QueryMembers or QueryFields.
struct ScriptedCatalogResult {
    QByteArray data;
    int32_t dataLength = -1;  // -1: data.size()
};

struct Script {
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();

    // Codes by call name ("request.Fetch"); each call takes the front one,
    // the last stays for later calls.
    std::map<QString, std::deque<int32_t>> codes;
    void setCode(const QString &call, int32_t code) { codes[call] = {code}; }
    void setCodes(const QString &call, std::deque<int32_t> sequence) { codes[call] = std::move(sequence); }
    int32_t take(const QString &call);

    QStringList messages;                                   // what errors holds
    QString codePageName = QStringLiteral("WINDOWS-1252");  // what the connection names
    QStringList hostFiles;                                  // the paths IsHostFile answers 1 for
    std::vector<ScriptedDescription> descriptions;          // one per Describe, in order
    std::vector<ScriptedBlock> blocks;                      // one per Fetch, in order
    std::vector<ScriptedCatalogResult> catalogResults;      // one per catalog query
    int32_t sqlCode = 0;
    int16_t sqlErrml = 0;
    QString module;
    QString sqlState;
    int32_t sqlErrd[6] = {0, 0, 0, 0, 0, 0};
    int32_t parameterRowLength = 0;  // what paramFormat.RowLength gives

    // What the calls saw.
    std::vector<QByteArray> parameterRows;  // every SetParameterData buffer, whole
    int describes = 0;
    int fetches = 0;
    int catalogQueries = 0;
};

class ScriptedComponent : public keldor::AutomationComponent {
public:
    explicit ScriptedComponent(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    std::shared_ptr<keldor::ErrorList> newErrorList() override;
    std::shared_ptr<keldor::Connection> newConnection() override;
    std::shared_ptr<keldor::Request> newRequest() override;
    std::shared_ptr<keldor::DataFormat> newDataFormat() override;
    std::shared_ptr<keldor::Catalog> newCatalog() override;
    std::shared_ptr<keldor::SqlCa> newSqlCa() override;
    std::shared_ptr<keldor::ParameterFormat> newParameterFormat() override;
    std::shared_ptr<keldor::FileMaintenance> newFileMaintenance() override;

private:
    std::shared_ptr<Script> script_;
};

// The scripted automation objects: each logs its call and plays its script.
#include "scriptedcomponent.h"

#include <algorithm>
#include <cstring>

using namespace keldor;

// Prefixes are compared with the whole logged text, role included: "request." keeps
// "request.Fetch(C1)" and drops "new request". The break keeps a call that matches two prefixes
// from being listed twice.
QStringList CallLog::only(const QStringList &prefixes) const
{
    QStringList kept;
    for (const QString &call : calls) {
        for (const QString &prefix : prefixes) {
            if (call.startsWith(prefix)) {
                kept << call;
                break;
            }
        }
    }
    return kept;
}

// Drops exact matches only, so "format.RowLength" goes while "format.GetFieldLength(1)" stays.
// Reads of sqlca are not in the list and stay as well.
QStringList CallLog::withoutProperties() const
{
    static const QStringList properties = {
        "format.FieldCount", "format.RowLength",        "request.DataLength",   "catalog.DataLength",
        "errors.Count",      "connection.CodePageName", "paramFormat.RowLength"};
    QStringList kept;
    for (const QString &call : calls) {
        if (!properties.contains(call))
            kept << call;
    }
    return kept;
}

// With the codes {0, 0, 100} the first two calls get 0 and the third and all later ones 100. A
// single code therefore holds for every call, and a name without codes gives 0.
int32_t Script::take(const QString &call)
{
    auto it = codes.find(call);
    if (it == codes.end() || it->second.empty())
        return 0;
    const int32_t code = it->second.front();
    // The last code is never popped, which is what makes it repeat.
    if (it->second.size() > 1)
        it->second.pop_front();
    return code;
}

namespace {

// Base of the scripted objects: logs creation and release under its role.
class Scripted {
public:
    // The log entry is made on construction, so the script and its log must be set by then.
    Scripted(std::shared_ptr<Script> script, QString role)
        : script_(std::move(script)), role_(std::move(role))
    {
        script_->log->add("new " + role_);
    }
    // Runs when the last shared_ptr to the object goes, so the place of this entry in the log
    // shows how long the code under test held it. The script_ member still keeps the log alive
    // here.
    ~Scripted() { script_->log->add("release " + role_); }

protected:
    // The log gets the arguments, but the code is looked up by name alone: "request.Fetch(C1)"
    // takes its code from "request.Fetch", whatever the cursor is.
    int32_t call(const QString &member, const QStringList &arguments = {})
    {
        const QString name = role_ + "." + member;
        script_->log->add(arguments.isEmpty() ? name + "()" : name + "(" + arguments.join(",") + ")");
        return script_->take(name);
    }
    // Logged without parentheses, which tells a property read from a call; no scripted code is
    // taken for it.
    void property(const QString &member) { script_->log->add(role_ + "." + member); }

    std::shared_ptr<Script> script_;
    QString role_;
};

// The interface is public and Scripted a private base, so callers see nothing of the logging. Each
// list has its own position and so plays the script's messages from the first again.
class ScriptedErrorList : public ErrorList, Scripted {
public:
    explicit ScriptedErrorList(std::shared_ptr<Script> s) : Scripted(std::move(s), "errors") {}
    int32_t Setup() override { return call("Setup"); }
    int32_t Count() override
    {
        // The count is of all scripted messages and does not shrink as GetMessage hands them out.
        property("Count");
        return int32_t(script_->messages.size());
    }
    int32_t GetMessage(int32_t &slot, QString &text) override
    {
        const int32_t code = call("GetMessage", {QString::number(slot)});
        // Messages come in script order whatever slot says. After the last one text keeps what the
        // caller had in it.
        if (next_ < script_->messages.size())
            text = script_->messages[next_++];
        return code;
    }

private:
    qsizetype next_ = 0;
};

class ScriptedConnection : public Connection, Scripted {
public:
    explicit ScriptedConnection(std::shared_ptr<Script> s) : Scripted(std::move(s), "connection") {}
    int32_t Open(QString &systemName, ErrorList &) override { return call("Open", {systemName}); }
    int32_t Connect(ErrorList &) override { return call("Connect"); }
    int32_t Disconnect(ErrorList &) override { return call("Disconnect"); }
    // The interface returns nothing here, so a code scripted for this call is used up without
    // effect.
    void SetCommitMode(int32_t mode) override { call("SetCommitMode", {QString::number(mode)}); }
    void SetLockWaitSeconds(int32_t seconds) override
    {
        call("SetLockWaitSeconds", {QString::number(seconds)});
    }
    QString CodePageName() override
    {
        property("CodePageName");
        return script_->codePageName;
    }
    int32_t IsHostFile(const QString &path, int16_t &isHostFile, ErrorList &) override
    {
        // The answer is set even when the scripted code reports a failure. The path must equal an
        // entry of hostFiles exactly.
        isHostFile = script_->hostFiles.contains(path) ? 1 : 0;
        return call("IsHostFile", {path});
    }
};

// Answers from the description that belongs to the latest Describe. Before the first Describe, and
// past the last scripted description, counts and lengths are 0 and the GetField calls leave their
// output as it was.
class ScriptedDataFormat : public DataFormat, Scripted {
public:
    explicit ScriptedDataFormat(std::shared_ptr<Script> s) : Scripted(std::move(s), "format") {}
    void SetPcConversion(int16_t on) override { call("SetPcConversion", {QString::number(on)}); }
    void SetPcConversionLong(int32_t on) override { call("SetPcConversionLong", {QString::number(on)}); }
    int32_t FieldCount() override
    {
        property("FieldCount");
        const ScriptedDescription *d = current();
        if (!d)
            return 0;
        // A fieldCount of 0 or more overrides the real number, so a script can announce more or
        // fewer fields than it describes.
        return d->fieldCount >= 0 ? d->fieldCount : int32_t(d->fields.size());
    }
    int32_t RowLength() override
    {
        property("RowLength");
        const ScriptedDescription *d = current();
        return d ? d->rowLength : 0;
    }
    int32_t GetFieldLength(int32_t &field, int32_t &length, ErrorList &) override
    {
        // The code and the value are independent: a scripted failure still fills length if the
        // field exists. The other GetField calls work the same way.
        const int32_t code = call("GetFieldLength", {QString::number(field)});
        if (const ScriptedField *f = fieldAt(field))
            length = f->length;
        return code;
    }
    int32_t GetFieldName(int32_t &field, QString &name, ErrorList &) override
    {
        const int32_t code = call("GetFieldName", {QString::number(field)});
        if (const ScriptedField *f = fieldAt(field))
            name = f->name;
        return code;
    }
    int32_t GetFieldType(int32_t &field, int16_t &type, ErrorList &) override
    {
        const int32_t code = call("GetFieldType", {QString::number(field)});
        if (const ScriptedField *f = fieldAt(field))
            type = f->type;
        return code;
    }
    int32_t GetFieldScale(int32_t &field, int16_t &scale, ErrorList &) override
    {
        const int32_t code = call("GetFieldScale", {QString::number(field)});
        if (const ScriptedField *f = fieldAt(field))
            scale = f->scale;
        return code;
    }
    int32_t GetFieldPrecision(int32_t &field, int16_t &precision, ErrorList &) override
    {
        const int32_t code = call("GetFieldPrecision", {QString::number(field)});
        if (const ScriptedField *f = fieldAt(field))
            precision = f->precision;
        return code;
    }
    int32_t GetFieldNullable(int32_t &field, int16_t &nullable, ErrorList &) override
    {
        const int32_t code = call("GetFieldNullable", {QString::number(field)});
        if (const ScriptedField *f = fieldAt(field))
            nullable = f->nullable;
        return code;
    }

private:
    // describes is counted in the shared script, so a Describe on any request moves every format
    // on. The first one makes it 1 and selects index 0.
    const ScriptedDescription *current() const
    {
        const int i = script_->describes - 1;
        // Running past the end gives nothing, unlike the codes, whose last entry repeats.
        if (i < 0 || i >= int(script_->descriptions.size()))
            return nullptr;
        return &script_->descriptions[i];
    }
    // Fields are numbered from 1: of three fields, 1 gives fields[0] and 3 gives fields[2], while
    // 0 and 4 give nullptr.
    const ScriptedField *fieldAt(int32_t field) const
    {
        const ScriptedDescription *d = current();
        if (!d || field < 1 || field > int32_t(d->fields.size()))
            return nullptr;
        return &d->fields[field - 1];
    }
};

class ScriptedSqlCa : public SqlCa, Scripted {
public:
    explicit ScriptedSqlCa(std::shared_ptr<Script> s) : Scripted(std::move(s), "sqlca") {}
    int32_t SqlCode() override
    {
        property("SqlCode");
        return script_->sqlCode;
    }
    int16_t SqlErrml() override
    {
        property("SqlErrml");
        return script_->sqlErrml;
    }
    QString Module() override
    {
        property("Module");
        return script_->module;
    }
    QString SqlState() override
    {
        property("SqlState");
        return script_->sqlState;
    }
    int32_t SqlErrd(int index) override
    {
        // The index becomes part of the logged name, as in "sqlca.SqlErrd3".
        property("SqlErrd" + QString::number(index));
        // Indexes run from 1 to 6, so 3 reads sqlErrd[2]; any other index gives 0.
        return index >= 1 && index <= 6 ? script_->sqlErrd[index - 1] : 0;
    }
};

class ScriptedParameterFormat : public ParameterFormat, Scripted {
public:
    explicit ScriptedParameterFormat(std::shared_ptr<Script> s) : Scripted(std::move(s), "paramFormat") {}
    int32_t RowLength() override
    {
        property("RowLength");
        return script_->parameterRowLength;
    }
};

// Copies data into buffer as a host would: no further than either end.
int32_t copyInto(QByteArray &buffer, const QByteArray &data)
{
    // The buffer keeps its size: 25 bytes of data into a buffer of 10 copy 10, and 10 bytes into a
    // buffer of 25 leave the last 15 untouched.
    const qsizetype n = std::min(buffer.size(), data.size());
    if (n > 0)
        std::memcpy(buffer.data(), data.constData(), size_t(n));
    return int32_t(n);
}

// Plays the blocks of the script, one for each Fetch. DataLength and GetData read the block of the
// latest Fetch and do not move on, so they can be called repeatedly for it.
class ScriptedRequest : public Request, Scripted {
public:
    explicit ScriptedRequest(std::shared_ptr<Script> s) : Scripted(std::move(s), "request") {}
    int32_t Create(Connection &, DataFormat &, ErrorList &) override { return call("Create"); }
    int32_t SetSqlca(SqlCa &, ErrorList &) override { return call("SetSqlca"); }
    int32_t SetParameterFormat(ParameterFormat &, ErrorList &) override { return call("SetParameterFormat"); }
    int32_t PrepareQuery(const QString &statement, QString &sql, ErrorList &) override
    {
        // Both texts go into the log as received; sql is not changed.
        return call("PrepareQuery", {statement, sql});
    }
    int32_t PrepareStatement(const QString &statement, QString &sql, ErrorList &) override
    {
        return call("PrepareStatement", {statement, sql});
    }
    int32_t OpenCursor(const QString &statement, const QString &cursor, int16_t blockRows,
                       ErrorList &) override
    {
        return call("OpenCursor", {statement, cursor, QString::number(blockRows)});
    }
    int32_t Describe(ErrorList &) override
    {
        // Counted even if the scripted code makes this Describe fail, so a failed one uses up a
        // description too.
        ++script_->describes;
        return call("Describe");
    }
    int32_t Fetch(const QString &cursor, ErrorList &) override
    {
        // Must come before current(), which takes the block from this count; the first Fetch then
        // gets blocks[0].
        ++script_->fetches;
        const int32_t scripted = call("Fetch", {cursor});
        const ScriptedBlock *b = current();
        // A scripted code other than 0 wins over the block's own. With 0, or none scripted, the
        // block's fetchCode is returned, and after the last block the 0 itself, so the end of data
        // has to be scripted.
        return b && scripted == 0 ? b->fetchCode : scripted;
    }
    int32_t DataLength() override
    {
        property("DataLength");
        const ScriptedBlock *b = current();
        return b ? (b->dataLength >= 0 ? b->dataLength : int32_t(b->data.size())) : 0;
    }
    int32_t GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &table, int32_t &count,
                    ErrorList &) override
    {
        // The sizes of the caller's buffer and table are logged, which lets a test check what was
        // allocated. The table itself is not filled.
        const int32_t code = call("GetData", {QString::number(buffer.size()), QString::number(table.size())});
        if (const ScriptedBlock *b = current()) {
            const int32_t copied = copyInto(buffer, b->data);
            // A lengthValue of 0 or more is reported in place of the bytes really copied, so a
            // script can make the two disagree.
            length = b->lengthValue >= 0 ? b->lengthValue : copied;
            count = b->rows;
        }
        return code;
    }
    int32_t DescribeParameters(const QString &statement, ErrorList &) override
    {
        return call("DescribeParameters", {statement});
    }
    int32_t SetParameterData(QByteArray &row, std::vector<int16_t> &table, ErrorList &) override
    {
        // The whole row is kept, since the log below leaves out its last byte.
        script_->parameterRows.push_back(row);
        // Latin-1 turns each byte into one character, so a row of 11 bytes is logged as 10
        // characters, followed by the size of the table.
        return call("SetParameterData",
                    {QString::fromLatin1(row.left(row.size() - 1)), QString::number(table.size())});
    }
    int32_t Execute(const QString &statement, ErrorList &) override { return call("Execute", {statement}); }
    int32_t CloseRequest(ErrorList &) override { return call("CloseRequest"); }

private:
    // fetches lives in the script, not in the request, so a second request goes on with the next
    // block instead of starting over.
    const ScriptedBlock *current() const
    {
        const int i = script_->fetches - 1;
        if (i < 0 || i >= int(script_->blocks.size()))
            return nullptr;
        return &script_->blocks[i];
    }
};

// Both kinds of query advance the same counter, so catalogResults must be in the order in which
// the queries are made, members and fields mixed.
class ScriptedCatalog : public Catalog, Scripted {
public:
    explicit ScriptedCatalog(std::shared_ptr<Script> s) : Scripted(std::move(s), "catalog") {}
    int32_t Create(Connection &, DataFormat &, ErrorList &) override { return call("Create"); }
    int32_t QueryMembers(QString &library, QString &file, const QString &member, int32_t kind,
                         ErrorList &) override
    {
        ++script_->catalogQueries;
        return call("QueryMembers", {library, file, member, QString::number(kind)});
    }
    int32_t QueryFields(QString &library, QString &file, const QString &field, int32_t kind,
                        ErrorList &) override
    {
        ++script_->catalogQueries;
        return call("QueryFields", {library, file, field, QString::number(kind)});
    }
    int32_t DataLength() override
    {
        property("DataLength");
        const ScriptedCatalogResult *r = current();
        return r ? (r->dataLength >= 0 ? r->dataLength : int32_t(r->data.size())) : 0;
    }
    // Unlike a request's GetData, this has no scripted length: length is the number of bytes
    // copied. The count is left alone.
    int32_t GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &table, int32_t &,
                    ErrorList &) override
    {
        const int32_t code = call("GetData", {QString::number(buffer.size()), QString::number(table.size())});
        if (const ScriptedCatalogResult *r = current())
            length = copyInto(buffer, r->data);
        return code;
    }

private:
    const ScriptedCatalogResult *current() const
    {
        const int i = script_->catalogQueries - 1;
        if (i < 0 || i >= int(script_->catalogResults.size()))
            return nullptr;
        return &script_->catalogResults[i];
    }
};

class ScriptedFileMaintenance : public FileMaintenance, Scripted {
public:
    explicit ScriptedFileMaintenance(std::shared_ptr<Script> s) : Scripted(std::move(s), "maintenance") {}
    int32_t Create(Connection &, ErrorList &) override { return call("Create"); }
    int32_t ClearMember(QString &library, QString &file, QString &member, ErrorList &) override
    {
        return call("ClearMember", {library, file, member});
    }
};

}  // namespace

// This and the other factories make a new object over the one shared script, so all objects log
// into one CallLog and move the same counters.
std::shared_ptr<ErrorList> ScriptedComponent::newErrorList()
{
    return std::make_shared<ScriptedErrorList>(script_);
}
std::shared_ptr<Connection> ScriptedComponent::newConnection()
{
    return std::make_shared<ScriptedConnection>(script_);
}
std::shared_ptr<Request> ScriptedComponent::newRequest()
{
    return std::make_shared<ScriptedRequest>(script_);
}
std::shared_ptr<DataFormat> ScriptedComponent::newDataFormat()
{
    return std::make_shared<ScriptedDataFormat>(script_);
}
std::shared_ptr<Catalog> ScriptedComponent::newCatalog()
{
    return std::make_shared<ScriptedCatalog>(script_);
}
std::shared_ptr<SqlCa> ScriptedComponent::newSqlCa()
{
    return std::make_shared<ScriptedSqlCa>(script_);
}
std::shared_ptr<ParameterFormat> ScriptedComponent::newParameterFormat()
{
    return std::make_shared<ScriptedParameterFormat>(script_);
}
std::shared_ptr<FileMaintenance> ScriptedComponent::newFileMaintenance()
{
    return std::make_shared<ScriptedFileMaintenance>(script_);
}

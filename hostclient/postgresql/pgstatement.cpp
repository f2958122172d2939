// A prepared statement with "?" markers on a PostgreSQL host.
//
// The server infers each marker's type but not its length, which the record
// image needs. So for an INSERT the generic plan is asked which expression
// fills which column of the table it resolved: a marker that alone fills a
// column of its own type is described by that column; any other marker by
// its type alone. The same plan says whether the INSERT is one marker a
// column, in column order, so that a COPY can take its rows.
#include "pgstatement.h"

#include "pglibraries.h"
#include "pgmarkers.h"
#include "pgtypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

namespace keldor {

namespace {

bool isInsert(std::string_view sql)
{
    const size_t start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || sql.size() - start < 6)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        if ((sql[start + i] | 0x20) != "insert"[i])
            return false;
    }
    const char after = start + 6 < sql.size() ? sql[start + 6] : ' ';
    return !std::isalnum(static_cast<unsigned char>(after)) && after != '_';
}

// The marker number of a plan output that is the marker alone ("$2" or
// "($2)::character(10)"), else 0.
int markerOf(std::string_view output)
{
    const bool bracketed = output.starts_with("($");
    output.remove_prefix(bracketed ? 2 : output.starts_with("$") ? 1 : output.size());
    const size_t digits = output.find_first_not_of("0123456789");
    if (digits == 0 || output.empty())
        return 0;
    const int marker = std::atoi(std::string(output.substr(0, digits)).c_str());
    std::string_view rest = digits == std::string_view::npos ? "" : output.substr(digits);
    if (bracketed && !rest.starts_with(")"))
        return 0;
    if (bracketed)
        rest.remove_prefix(1);
    return rest.empty() || rest.starts_with("::") ? marker : 0;
}

}  // namespace

std::unique_ptr<PgStatement> PgStatement::prepare(std::shared_ptr<PgConnection> connection,
                                                  const std::string &sql, HostStatus &status)
{
    int markers = 0;
    const std::string numbered = numberedMarkers(sql, markers);
    const std::string name = connection->newName("tarnwell_s");
    if (!connection->beginWork(status))
        return nullptr;
    using Kind = PgCommand::Kind;
    std::vector<PgCommand> commands = {
        schemasCommand(), {Kind::Prepare, name, numbered, {}}, {Kind::Describe, name, {}, {}}};
    const bool insert = markers > 0 && isInsert(numbered);
    if (insert) {
        // The generic plan shows the markers; a custom one would show the NULLs given.
        std::string nulls;
        for (int i = 0; i < markers; ++i)
            nulls += i == 0 ? "NULL" : ",NULL";
        commands.push_back({Kind::Exec, {}, "SET plan_cache_mode TO force_generic_plan", {}});
        commands.push_back(
            {Kind::Exec, {}, "EXPLAIN (VERBOSE, FORMAT JSON) EXECUTE " + name + "(" + nulls + ")", {}});
        commands.push_back({Kind::Exec, {}, "RESET plan_cache_mode", {}});
    }
    const std::vector<PgResult> results = connection->pipeline(commands, status);
    if (!results[1]) {
        nameMissingLibrary(results[0], status);
        return nullptr;
    }
    std::unique_ptr<PgStatement> statement(new PgStatement(connection, name));
    if (status.failed())
        return nullptr;
    const PgResult &described = results[2];
    std::vector<Oid> types;
    for (int i = 0; i < PQnparams(described.get()); ++i) {
        types.push_back(PQparamtype(described.get(), i));
        statement->parameters_.push_back(
            describePgColumn("$" + std::to_string(i + 1), types.back(), -1, connection->textWidth()).field);
    }
    if (insert && !types.empty() && !statement->describeTargets(types, results[4], status))
        return nullptr;
    return statement;
}

PgStatement::~PgStatement()
{
    connection_->release("DEALLOCATE " + name_);
}

bool PgStatement::describeTargets(const std::vector<Oid> &types, const PgResult &plan, HostStatus &status)
{
    const QJsonObject top = QJsonDocument::fromJson(PQgetvalue(plan.get(), 0, 0))
                                .array()
                                .at(0)
                                .toObject()
                                .value("Plan")
                                .toObject();
    if (top.value("Node Type").toString() != "ModifyTable" || top.value("Operation").toString() != "Insert")
        return true;
    const QJsonArray plans = top.value("Plans").toArray();
    const QJsonObject values = plans.at(0).toObject();
    const QJsonArray outputs = values.value("Output").toArray();
    // VALUES of markers alone: no RETURNING, ON CONFLICT, filter or subplan.
    bool plain = plans.size() == 1 && values.value("Node Type").toString() == "Result"
                 && !top.contains("Output") && !top.contains("Conflict Resolution")
                 && !values.contains("Plans") && !values.contains("One-Time Filter");
    pipelined_ = plain;
    std::vector<std::string> streamed;
    // The columns' kinds in COPY's binary format, while every column has one.
    std::vector<PgBinaryKind> binary;
    bool allBinary = true;
    const std::string schema = top.value("Schema").toString().toStdString();
    const std::string table = top.value("Relation Name").toString().toStdString();
    // With the columns, whether a COPY does just what the INSERTs would: a
    // COPY skips rules, refuses row-level security, fires statement triggers
    // once and reports the checks of foreign keys and deferred constraints
    // (triggers too) without a line: any of them and the INSERT stays.
    const PgResult columns = connection_->exec(
        std::string("SELECT a.attnum, a.attname, a.atttypid, b.typmod, a.attnotnull, b.typid,"
                    " c.relkind = 'r' AND NOT c.relhasrules AND NOT c.relrowsecurity"
                    " AND NOT EXISTS (SELECT FROM pg_catalog.pg_trigger t"
                    "  WHERE t.tgrelid = c.oid AND (t.tgtype & 4) <> 0)"  // 4: fires on INSERT
                    " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid"
                    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace")
            + kPgBaseTypeJoin
            + " WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped",
        {schema.c_str(), table.c_str()}, status);
    if (!columns)
        return false;
    plain = plain && PQntuples(columns.get()) > 0 && *PQgetvalue(columns.get(), 0, 6) == 't';
    // The outputs stand in column order, dropped columns included: output k fills attnum k + 1.
    std::map<int, int> rowOfColumn;
    for (int row = 0; row < PQntuples(columns.get()); ++row)
        rowOfColumn[std::atoi(PQgetvalue(columns.get(), row, 0))] = row;
    for (qsizetype k = 0; k < outputs.size(); ++k) {
        const auto found = rowOfColumn.find(int(k) + 1);
        if (found == rowOfColumn.end())
            continue;  // a dropped column
        const int row = found->second;
        const std::string output = outputs.at(k).toString().toStdString();
        const int marker = markerOf(output);
        const Oid type = Oid(std::strtoul(PQgetvalue(columns.get(), row, 2), nullptr, 10));
        const bool fills = marker >= 1 && size_t(marker) <= types.size() && type == types[size_t(marker) - 1];
        // An explicit cast may do what a COPY would not: bare markers in order only.
        streamed.push_back(PQgetvalue(columns.get(), row, 1));
        plain = plain && fills && output == "$" + std::to_string(streamed.size());
        if (!fills)
            continue;
        // A domain is described by its base type and modifier.
        const Oid base = Oid(std::strtoul(PQgetvalue(columns.get(), row, 5), nullptr, 10));
        FieldDescription field =
            describePgColumn(PQgetvalue(columns.get(), row, 1), base,
                             std::atoi(PQgetvalue(columns.get(), row, 3)), connection_->textWidth())
                .field;
        field.nullable = *PQgetvalue(columns.get(), row, 4) == 't' ? 0 : 1;
        const std::optional<PgBinaryKind> kind = pgBinaryKind(base, field);
        allBinary = allBinary && kind;
        if (kind)
            binary.push_back(*kind);
        parameters_[size_t(marker) - 1] = std::move(field);
    }
    if (plain && streamed.size() == types.size())
        return streamInto(schema, table, streamed,
                          allBinary ? std::move(binary) : std::vector<PgBinaryKind>(), status);
    return true;
}

bool PgStatement::streamInto(const std::string &schema, const std::string &table,
                             const std::vector<std::string> &columns, std::vector<PgBinaryKind> binary,
                             HostStatus &status)
{
    std::string sql = "COPY " + connection_->quoteIdentifier(schema, status) + "."
                      + connection_->quoteIdentifier(table, status) + " (";
    for (size_t i = 0; i < columns.size(); ++i)
        sql += (i == 0 ? "" : ", ") + connection_->quoteIdentifier(columns[i], status);
    if (status.failed())
        return false;
    copy_ = std::make_unique<PgCopyIn>(connection_, sql + ") FROM STDIN", table, std::move(binary));
    return true;
}

bool PgStatement::execute(const std::vector<ParameterValue> &values, HostStatus &status)
{
    ++rows_;
    if (values.size() != parameters_.size()) {
        status.fail(kPgServerError, "07001",
                    "the statement has " + std::to_string(parameters_.size()) + " parameter markers, "
                        + std::to_string(values.size()) + " values were given");
        return false;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        // Text ends at a zero byte: the rest would be lost unseen.
        if (!values[i].null && values[i].text.find('\0') != std::string::npos) {
            status.failField(kPgServerError, "22021", i, parameters_[i].name,
                             "a zero byte cannot be sent as text");
            return false;
        }
    }
    if (copy_ && connection_->oneTransaction())
        return copy_->put(values, rows_, status);
    PgParams params;
    for (const ParameterValue &value : values)
        params.push_back(value.null ? nullptr : value.text.c_str());
    // Each statement committed at once: a pipeline would make its batch one transaction.
    if (connection_->oneTransaction() && pipelined_)
        return inserts_.put(params, rows_, status);
    if (!connection_->beginWork(status))
        return false;
    const PgResult done = connection_->execPrepared(name_, params, status);
    if (!done)
        return false;
    status.rowsAffected = rowsAffected(done);
    return true;
}

bool PgStatement::finish(HostStatus &status)
{
    return (!copy_ || copy_->finish(status)) && inserts_.finish(status);
}

}  // namespace keldor

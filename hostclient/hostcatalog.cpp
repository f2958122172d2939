// Catalog: members and fields of a host file as results of CHAR fields.
#include "hostcomponent.h"
#include "hostfieldlimits.h"
#include "hostreport.h"

namespace keldor {

namespace {

// An empty selection takes every name, just as "*" does. Only the selection is trimmed, not the
// name, so " custno " finds CUSTNO, while a selection of blanks alone is not empty and matches no
// named entry.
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

// Folds one row into a running width: the callers pass the width so far as wide and keep the
// result, so it can grow but not shrink. Sizes are bytes of the std::string, not characters: from
// 10, lengths 12 and 8 give 12.
int32_t nameWidth(std::initializer_list<size_t> lengths, int32_t wide)
{
    for (size_t length : lengths)
        wide = std::max(wide, int32_t(length));
    return wide;
}

// Pads on the left only: 42 at width 5 becomes three blanks and "42". Text already longer than
// width comes back whole, so no digits are lost here.
std::string rightAligned(int64_t value, size_t width)
{
    std::string text = std::to_string(value);
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

using Rows = std::vector<std::vector<std::string>>;

// Runs one catalog query of the given kind on the connected session, and
// keeps the rows that rowsOf makes of the host's answer as record images.
template <typename RowsOf>
int32_t runCatalogQuery(CatalogState &state, ErrorList &errors, const char *call, int32_t kind,
                        int32_t expected, RowsOf rowsOf)
{
    // Before Create there is no connection, so the SqlCa has to be passed as nullptr instead of
    // being read through it.
    return reportedOnSession(
        errors, state.connection ? state.connection->sqlca : nullptr, call, state.connection,
        [&](Report &report, HostSession &session) {
            // Checked before rowsOf runs, so a wrong kind costs no host call.
            if (kind != expected)
                return report.refuse(HostFault::Argument,
                                     QStringLiteral("catalog query kind %1 is not known").arg(kind));
            std::vector<FieldDescription> fields;
            Rows rows;
            HostStatus status;
            QString refused;
            // A false return has two meanings: with refused set, the host answered but its answer
            // is turned down as a Value fault; with refused empty, status holds the host's own
            // failure, which the driver's faultOf sorts.
            if (!rowsOf(session, fields, rows, status, refused)) {
                return refused.isEmpty() ? report.hostFailed(state.connection->faultOf(status), status)
                                         : report.refuse(HostFault::Value, refused);
            }
            const CodePage *codePage = state.connection->imageCodePage(*state.format);
            // The images are gathered in a local string and moved into state only once every row
            // has converted. A failure part way therefore leaves the data and row count of an
            // earlier query as they were.
            std::string data;
            std::string why;
            for (const auto &row : rows) {
                // Cells are paired with fields by position and row[i] is unchecked, so rowsOf must
                // give each row at least as many cells as there are fields, in the same order.
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (!appendCharImage(data, row[i], fields[i], codePage, why))
                        return report.refuse(HostFault::Value, QString::fromStdString(reasonFirst(
                                                                   why, fieldPlace(i, fields[i].name))));
                }
            }
            state.ready = true;
            state.data = std::move(data);
            state.rows = int32_t(rows.size());
            // Moved last, since the loop above still needs fields. The layout goes to the
            // connection while the bytes stay in the catalog state, so a later result on the same
            // connection can replace the layout but not these bytes.
            state.connection->lastResult = std::move(fields);
            return report.succeed(state.rows);
        });
}

}  // namespace

HostCatalog::HostCatalog() : state_(std::make_shared<CatalogState>()) {}

int32_t HostCatalog::Create(Connection &connection, DataFormat &format, ErrorList &errors)
{
    // The pointer form of dynamic_cast gives nullptr for an object of another component, which is
    // refused below; the reference form would throw.
    const auto *hostConnection = dynamic_cast<HostConnection *>(&connection);
    const auto *hostFormat = dynamic_cast<HostDataFormat *>(&format);
    const auto sqlca = hostConnection && hostConnection->state() ? hostConnection->state()->sqlca : nullptr;
    return reported(errors, sqlca, "Catalog.Create", [&](Report &report) {
        if (!hostConnection || !hostFormat)
            return report.refuseForeign();
        if (!hostConnection->state())
            return report.refuse(HostFault::Sequence, QStringLiteral("the connection is not open"));
        // A new state drops the result of any earlier query, so GetData is out of order until the
        // next one succeeds. A refused Create returns before this and keeps the old state.
        state_ = std::make_shared<CatalogState>();
        state_->connection = hostConnection->state();
        state_->format = hostFormat->state();
        return report.succeed();
    });
}

int32_t HostCatalog::QueryMembers(QString &library, QString &file, const QString &member, int32_t kind,
                                  ErrorList &errors)
{
    return runCatalogQuery(
        *state_, errors, "Catalog.QueryMembers", kind, kMemberQuery,
        [&](HostSession &session, std::vector<FieldDescription> &fields, Rows &rows, HostStatus &status,
            QString &) {
            std::vector<MemberRow> members;
            if (!session.queryMembers(utf8(library), utf8(file), members, status))
                return false;
            // One width serves all three columns: a member name of 12 bytes in a library of 7
            // makes each CHAR(12). Rows the selection skips do not widen it, and fields can be
            // built only after the loop, when the width is final.
            int32_t width = 10;
            for (const MemberRow &row : members) {
                if (!selected(member, row.member))
                    continue;
                width = nameWidth({row.member.size(), row.file.size(), row.library.size()}, width);
                rows.push_back({row.member, row.file, row.library});
            }
            fields = {charField("MEMBER", width), charField("FILE", width), charField("LIBRARY", width)};
            return true;
        });
}

int32_t HostCatalog::QueryFields(QString &library, QString &file, const QString &field, int32_t kind,
                                 ErrorList &errors)
{
    return runCatalogQuery(*state_, errors, "Catalog.QueryFields", kind, kFieldQuery,
                           [&](HostSession &session, std::vector<FieldDescription> &fields, Rows &rows,
                               HostStatus &status, QString &refused) {
                               std::vector<FieldDescription> described;
                               if (!session.queryFields(utf8(library), utf8(file), described, status))
                                   return false;
                               // Looks at every described field before the selection is applied,
                               // so an oversized field refuses the query even when another field
                               // was asked for.
                               refused = oversizedField(described);
                               if (!refused.isEmpty())
                                   return false;
                               int32_t width = 10;
                               for (const FieldDescription &description : described) {
                                   if (!selected(field, description.name))
                                       continue;
                                   width = nameWidth({description.name.size()}, width);
                                   // The type goes out as a decimal number and has to fit the
                                   // CHAR(1) of TYPE, so only a single digit does.
                                   rows.push_back({description.name, std::to_string(description.type),
                                                   rightAligned(description.length, 10),
                                                   rightAligned(description.scale, 5)});
                               }
                               fields = {charField("FIELD", width), charField("TYPE", 1),
                                         charField("LENGTH", 10), charField("SCALE", 5)};
                               return true;
                           });
}

int32_t HostCatalog::DataLength()
{
    // The size of the whole result in bytes, all rows together; a catalog result is not split into
    // blocks.
    return int32_t(state_->data.size());
}

int32_t HostCatalog::GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &, int32_t &count,
                             ErrorList &errors)
{
    return reported(errors, state_->connection ? state_->connection->sqlca : nullptr, "Catalog.GetData",
                    [&](Report &report) {
                        // Asks ready, not whether data is empty: a query that found no rows has
                        // run and is answered with a count of 0.
                        if (!state_->ready)
                            return report.refuse(HostFault::Sequence,
                                                 QStringLiteral("no catalog query has run"));
                        return copyResult(state_->data, state_->rows, buffer, length, count, report);
                    });
}

}  // namespace keldor

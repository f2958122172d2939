// The record layout of a download: the download's statement described, its
// fields laid out as the download writes them.
#include "recordlayout.h"

#include "desktop.h"
#include "recordimage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Asks the host for the fields of a download's select statement and works out where each one
// stands in a fixed-width line. Describe() goes through connection, request and cursor in the
// shared storage, reads the field attributes from the data format and makes no fetch call. It
// fills a RecordLayout, which toText() and toJson() then render without the host. Failures are
// shown as boxes and come back as false, and the layout must not be used then.
const QString kStatement = QStringLiteral("Stmt01");
const QString kCursor = QStringLiteral("Crsr01");
constexpr int32_t kBlockRows = 128;

QString hostTypeOf(int16_t type, int32_t length, int16_t precision, int16_t scale)
{
    switch (type) {
    case keldor::kCharType:
        return QStringLiteral("CHARACTER(%1)").arg(length);
    case keldor::kPackedType:
        // Packed decimal holds two digits a byte, less one half byte for the sign. Without a
        // precision, a length of 5 therefore gives 2 * 5 - 1 = 9 digits, and with scale 2 the text
        // PACKED(9,2).
        return QStringLiteral("PACKED(%1,%2)").arg(precision > 0 ? precision : 2 * length - 1).arg(scale);
    case keldor::kDateTimeType:
        // The three types share one type code and are told apart by length alone; any length other
        // than 10 or 8 is taken as a timestamp.
        return length == 10  ? QStringLiteral("DATE")
               : length == 8 ? QStringLiteral("TIME")
                             : QStringLiteral("TIMESTAMP");
    // An unknown type is no error: the field is still listed, under this text.
    default:
        return QStringLiteral("UNSUPPORTED");
    }
}

}  // namespace

int32_t RecordLayout::lineLength() const
{
    int32_t total = 0;
    // A field that the lines leave out has length 0 and adds nothing.
    for (const LayoutField &field : fields)
        total += field.length;
    return total;
}

QByteArray RecordLayout::toText() const
{
    QString text = QStringLiteral("%1: lines of %2 characters and CR LF\n").arg(hostFile).arg(lineLength());
    // Negative widths align left, positive ones right. The rows below must use the same widths to
    // stay under these headings. They are minimum widths, so a name longer than 18 characters
    // pushes its row to the right.
    text += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                .arg(QStringLiteral("NAME"), -18)
                .arg(QStringLiteral("TYPE"), 4)
                .arg(QStringLiteral("HOST TYPE"), -16)
                .arg(QStringLiteral("START"), 6)
                .arg(QStringLiteral("LENGTH"), 6)
                .arg(QStringLiteral("SCALE"), 5);
    for (const LayoutField &field : fields) {
        text += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                    .arg(field.name, -18)
                    .arg(field.type, 4)
                    .arg(field.hostType, -16)
                    .arg(field.start, 6)
                    .arg(field.length, 6)
                    .arg(field.scale, 5);
    }
    return text.toUtf8();
}

QByteArray RecordLayout::toJson() const
{
    QJsonArray list;
    for (const LayoutField &field : fields) {
        // QJsonObject sorts its keys, so the order here is not the order printed; the array keeps
        // the fields in line order.
        list.append(QJsonObject{{QStringLiteral("name"), field.name},
                                {QStringLiteral("type"), field.type},
                                {QStringLiteral("hostType"), field.hostType},
                                {QStringLiteral("start"), field.start},
                                {QStringLiteral("length"), field.length},
                                {QStringLiteral("scale"), field.scale}});
    }
    const QJsonObject root{{QStringLiteral("file"), hostFile},
                           {QStringLiteral("lineLength"), lineLength()},
                           {QStringLiteral("lineEnd"), QStringLiteral("\r\n")},
                           {QStringLiteral("fields"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool RecordLayoutQuery::Describe(const QString &systemName, const QString &hostFileText, RecordLayout &layout)
{
    SharedStorage &storage = context_.storage;
    MessageMembers &messages = context_.messages;
    storage.errors = context_.component.newErrorList();
    storage.connection = context_.component.newConnection();
    storage.request = context_.component.newRequest();
    storage.format = context_.component.newDataFormat();
    storage.sqlca = context_.component.newSqlCa();
    messages.msgTitle = QLatin1String(keldor::kAutomationTitle);
    messages.msgStyle = MsgStyle::Critical;
    // These references must be taken after the assignments above, or they would not refer to the
    // objects of this run.
    keldor::ErrorList &errors = *storage.errors;
    keldor::Connection &connection = *storage.connection;
    keldor::Request &request = *storage.request;
    keldor::DataFormat &format = *storage.format;

    // For failures from PrepareQuery on, when there is a request to close; the earlier steps only
    // display the errors. It returns false so that a caller can return its result directly.
    const auto requestFailure = [&] {
        request.CloseRequest(errors);
        diagnostics_.DisplaySQLCA();
        diagnostics_.DisplayErrors();
        return false;
    };
    if (const int32_t rc = errors.Setup(); rc != 0) {
        context_.desktop.MsgBox(QStringLiteral("hlxdbSetup failed; rc=") + QString::number(rc),
                                messages.msgStyle, messages.msgTitle);
    }
    QString name = systemName;
    // Zero means success in these calls, and || stops at the first failure, so Connect is not
    // tried after a failed Open.
    if (connection.Open(name, errors) != 0 || connection.Connect(errors) != 0) {
        diagnostics_.DisplayErrors();
        return false;
    }
    connection.SetCommitMode(0);
    connection.SetLockWaitSeconds(5);
    format.SetPcConversion(1);
    if (request.Create(connection, format, errors) != 0 || request.SetSqlca(*storage.sqlca, errors) != 0) {
        diagnostics_.DisplayErrors();
        return false;
    }
    // The download's own statement, so that the layout is the one its lines have.
    QString sql = QStringLiteral("select * from ") + hostFileText;
    // The order matters: the cursor is opened on the statement just prepared, and the loop below
    // reads the fields from format only after Describe.
    if (request.PrepareQuery(kStatement, sql, errors) != 0
        || request.OpenCursor(kStatement, kCursor, kBlockRows, errors) != 0 || request.Describe(errors) != 0)
        return requestFailure();

    layout.hostFile = hostFileText;
    layout.fields.clear();
    int32_t column = 1;
    for (int32_t i = 1; i <= std::max(0, format.FieldCount()); ++i) {
        int32_t number = i;
        int32_t length = 0;
        int16_t type = 0, precision = 0;
        LayoutField field;
        // A failure here leaves the fields read so far in layout, so a caller must go by the
        // result and not by whether fields is empty.
        if (format.GetFieldLength(number, length, errors) != 0
            || format.GetFieldName(number, field.name, errors) != 0
            || format.GetFieldType(number, type, errors) != 0
            || format.GetFieldPrecision(number, precision, errors) != 0
            || format.GetFieldScale(number, field.scale, errors) != 0)
            return requestFailure();
        field.type = type;
        field.hostType = hostTypeOf(type, length, precision, field.scale);
        // What the download writes of the field is what the upload reads back.
        keldor::FieldDescription described;
        described.type = type;
        described.length = length;
        field.length = keldor::parameterWidth(described);
        // Widths of 10, 0 and 11 give the starts 1, 0 and 11: the empty field gets 0 and does not
        // move column, which ends at 22, one past the line length of 21.
        field.start = field.length > 0 ? column : 0;
        column += field.length;
        layout.fields.push_back(field);
    }
    request.CloseRequest(errors);
    // The request is closed before its connection. A failing disconnect makes the whole call fail,
    // although the layout is complete by now.
    if (connection.Disconnect(errors) != 0) {
        diagnostics_.DisplayErrors();
        return false;
    }
    diagnostics_.ReleaseObjects();
    return true;
}

// Upload_Click: every item of a PC file inserted as one row of a host file
// member, through the eight transfer objects.
#include "upload.h"

#include "codepage.h"
#include "desktop.h"
#include "hostcodepage.h"
#include "hostfilename.h"
#include "pcfileopen.h"
#include "pcfilereader.h"
#include "rowcount.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Inserts the items of a PC file as rows of a host member, clearing the member first if a replace
// was asked for. Upload_Click checks the inputs, connects, learns the member's name from a query,
// opens the PC file and asks the user, then queries the fields, prepares the insert and runs it
// item by item. Its order protects the member: clearing waits until the file has opened and the
// statement is prepared and described. Early returns go through the End helpers or the stop
// branch, which put the pointer back to normal.
const QString kStatementName = QStringLiteral("Insrt01");
const QString kAllNames = QStringLiteral("*");
constexpr size_t kCatalogTableEntries = 501;
constexpr qint64 kProgressRows = 128;  // as often as a download's blocks

// One row of the field query describes one field. A row length of 0 or
// less gives no field, and the host then refuses the statement.
int32_t fieldCountOf(int32_t dataLength, int32_t rowLength)
{
    if (rowLength <= 0)
        return 0;
    // Rounds to the nearest count, not down: 260 bytes in rows of 100 give 3. Halves go to the
    // even neighbour, so 250 bytes give 2 and 350 give 4.
    return rowsIn(dataLength, rowLength);
}

// Entries 0 to fieldCount; entry 1 is always there to be asked for.
std::vector<int32_t> fieldLengthTable(int32_t fieldCount)
{
    // Field numbers count from 1, so 3 fields need the 4 entries 0 to 3. A count of 0 or less
    // still gives 2 entries, which keeps the callers' index 1 in bounds.
    return std::vector<int32_t>(size_t(std::max(fieldCount, 1)) + 1, 0);
}

// The Windows-1252 code of every UTF-16 unit, '?' for those without one.
// Windows-1252 is ASCII below 128.
const std::vector<char> &windows1252Codes()
{
    // Built on the first call and shared by later ones; the language runs a local static's
    // initializer once even when threads arrive together.
    static const std::vector<char> codes = [] {
        // One entry for each value of a 16-bit unit, so StringToBytes can index it without a range
        // check.
        std::vector<char> table(0x10000, '?');
        const keldor::CodePage &page = keldor::CodePage::windows1252();
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString character = page.toUnicode(std::string_view(&byte, 1));
            // Inverts the code page: the byte becomes the entry of the character it decodes to.
            // Byte 0x80 is the euro sign, U+20AC, so table[0x20AC] holds 0x80. Surrogate units
            // keep the '?'.
            if (character.size() == 1 && !character[0].isSurrogate())
                table[character[0].unicode()] = byte;
        }
        // Runs after the decoding loop, so that units below 0x80 map to themselves whatever the
        // code page object gave for them.
        for (char16_t c = 0; c < 0x80; ++c)
            table[c] = char(c);
        return table;
    }();
    return codes;
}

// The fields of a field query's result that have no image (type 0), which
// an upload leaves NULL. Its rows are a name of nameWidth bytes, then the type.
QStringList fieldsWithoutImage(const QByteArray &result, int32_t dataLength, int32_t rowLength,
                               int32_t nameWidth, const keldor::CodePage &codePage)
{
    QStringList names;
    // The type byte follows the name directly, so a row must be at least one byte longer than the
    // name. The test also makes rowLength positive, without which the loop below would not
    // advance.
    if (nameWidth < 0 || rowLength <= nameWidth)
        return names;
    // Reads complete rows only, within both the reported length and the buffer. For 25 bytes in
    // rows of 10, at takes 0 and 10; a row at 20 would need 30 bytes.
    for (int32_t at = 0; at + rowLength <= std::min<qsizetype>(dataLength, result.size()); at += rowLength) {
        const char *row = result.constData() + at;
        if (row[nameWidth] == '0')
            names.append(codePage.toUnicode(std::string_view(row, size_t(nameWidth))).trimmed());
    }
    return names;
}

}  // namespace

std::unique_ptr<QIODevice> Upload::NewPcFile(const QString &path, QString &error)
{
    int reason = 0;
    const int fd = openPcFile(path, O_RDONLY, reason);
    if (fd < 0) {
        error = pcFileErrorText(reason);
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    // Once this open succeeds the QFile owns fd and closes it with itself. Until then fd still
    // belongs to this function, which is why the failure branch closes it.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = file->errorString();
        return nullptr;
    }
    return file;
}

// Encodes data as Windows-1252 and zero-fills up to and including index byteLen. With byteLen 4,
// "AB" gives the two letters and three zeros. Text longer than byteLen is written whole, with no
// zero after it. The buffer grows when needed but never shrinks, so a larger one keeps its old
// bytes beyond the part written.
void Upload::StringToBytes(const QString &data, const int16_t &byteLen, QByteArray &return_Buffer)
{
    const qsizetype length = data.size();
    const qsizetype needed = std::max(length, qsizetype(byteLen) + 1);
    if (return_Buffer.size() < needed)
        return_Buffer.resize(needed);
    char *out = return_Buffer.data();
    const auto *in = reinterpret_cast<const char16_t *>(data.constData());
    const char *codes = windows1252Codes().data();
    // A look-up for every character, ASCII too: no branch to mispredict.
    for (qsizetype i = 0; i < length; ++i)
        out[i] = codes[in[i]];
    for (qsizetype i = length; i <= byteLen; ++i)
        out[i] = 0;
}

// For endings with no host error to show: the caller has already displayed a message, or the user
// declined the prompt.
void Upload::EndRejected()
{
    context_.desktop.SetPointer(Desktop::Pointer::Normal);
    diagnostics_.ReleaseObjects();
}

// Shows the error list but, unlike EndRequestFailure(), neither closes the request nor displays
// the SQLCA. It serves failures in connecting, finding the code page, creating the host objects
// and disconnecting.
void Upload::EndConnectionFailure()
{
    context_.desktop.SetPointer(Desktop::Pointer::Normal);
    diagnostics_.DisplayErrors();
}

// The request is closed before the diagnostics run, while storage still holds both it and the
// error list.
void Upload::EndRequestFailure()
{
    context_.storage.request->CloseRequest(*context_.storage.errors);
    context_.desktop.SetPointer(Desktop::Pointer::Normal);
    diagnostics_.DisplaySQLCA();
    diagnostics_.DisplayErrors();
}

void Upload::Upload_Click(const TransferInputs &inputs)
{
    SharedStorage &storage = context_.storage;
    keldor::AutomationComponent &component = context_.component;
    Desktop &desktop = context_.desktop;
    MessageMembers &messages = context_.messages;

    storage.errors = component.newErrorList();
    storage.connection = component.newConnection();
    storage.request = component.newRequest();
    storage.format = component.newDataFormat();
    storage.catalog = component.newCatalog();
    storage.sqlca = component.newSqlCa();
    storage.paramFormat = component.newParameterFormat();
    storage.maintenance = component.newFileMaintenance();
    messages.msgTitle = QLatin1String(keldor::kAutomationTitle);

    if (inputs.selectedIndex == -1) {
        desktop.Beep();
        desktop.MsgBox(QStringLiteral("System name must be selected"), MsgStyle::Critical, messages.msgTitle);
        EndRejected();
        return;
    }
    QString systemName = inputs.systemName(inputs.selectedIndex);

    if (inputs.hostFileText.isEmpty()) {
        desktop.MsgBox(QStringLiteral("Ombrix Library.file name must be specified"), MsgStyle::Critical,
                       messages.msgTitle);
        EndRejected();
        return;
    }
    const HostFileName hostFile(inputs.hostFileText);
    QString library = hostFile.library();
    QString file = hostFile.file();

    if (inputs.pcFilePath.isEmpty()) {
        desktop.MsgBox(QStringLiteral("PC file name must be specified"), MsgStyle::Critical,
                       messages.msgTitle);
        EndRejected();
        return;
    }

    messages.msgStyle = MsgStyle::Critical;
    desktop.SetPointer(Desktop::Pointer::Hourglass);

    // Valid until an ending releases the objects; nothing uses them after.
    keldor::ErrorList &errors = *storage.errors;
    keldor::Connection &connection = *storage.connection;
    keldor::Request &request = *storage.request;
    keldor::DataFormat &format = *storage.format;
    keldor::Catalog &catalog = *storage.catalog;
    keldor::SqlCa &sqlca = *storage.sqlca;
    keldor::ParameterFormat &paramFormat = *storage.paramFormat;
    keldor::FileMaintenance &maintenance = *storage.maintenance;

    if (const int32_t rc = errors.Setup(); rc != 0) {
        desktop.SetPointer(Desktop::Pointer::Normal);
        desktop.MsgBox(QStringLiteral("hlxsvSetup failed; rc=") + QString::number(rc), messages.msgStyle,
                       messages.msgTitle);
    }

    if (connection.Open(systemName, errors) != 0 || connection.Connect(errors) != 0
        || request.SetSqlca(sqlca, errors) != 0) {
        EndConnectionFailure();
        return;
    }
    QString codePageError;
    const std::optional<keldor::CodePage> codePage = hostCodePage(connection, codePageError);
    if (!codePage) {
        desktop.MsgBox(codePageError, MsgStyle::Critical, messages.msgTitle);
        EndConnectionFailure();
        return;
    }
    connection.SetCommitMode(0);
    connection.SetLockWaitSeconds(5);
    format.SetPcConversionLong(1);
    if (request.Create(connection, format, errors) != 0 || catalog.Create(connection, format, errors) != 0) {
        EndConnectionFailure();
        return;
    }

    int32_t fieldOne = 1;
    if (catalog.QueryMembers(library, file, kAllNames, keldor::kMemberQuery, errors) != 0
        || request.Describe(errors) != 0) {
        EndRequestFailure();
        return;
    }
    std::vector<int32_t> memberLengths = fieldLengthTable(format.FieldCount());
    if (format.GetFieldLength(fieldOne, memberLengths[1], errors) != 0) {
        EndRequestFailure();
        return;
    }

    const int32_t dataLength = std::max(catalog.DataLength(), 0);
    QByteArray result(qsizetype(dataLength) + 1, '\0');
    std::vector<int16_t> table(kCatalogTableEntries, 0);
    int32_t lengthValue = 0;
    int32_t countValue = 0;
    if (catalog.GetData(result, lengthValue, table, countValue, errors) != 0) {
        desktop.MsgBox(QStringLiteral("Data length ") + QString::number(lengthValue), messages.msgStyle,
                       messages.msgTitle);
        EndRequestFailure();
        return;
    }
    // The first field of the first row, padding blanks included; the zero
    // byte behind the result is not part of it. Its width is in bytes, which
    // in UTF-8 are not characters.
    const std::string_view resultBytes(result.constData(),
                                       size_t(std::min<qsizetype>(dataLength, result.size())));
    QString member = codePage->toUnicode(resultBytes.substr(0, size_t(std::max(memberLengths[1], 0))));

    // The file is opened before anything is asked or cleared, so that a file
    // that cannot be read never leaves an emptied member behind.
    PcFileReader reader(kMaxItemLength);
    QString openError;
    std::unique_ptr<QIODevice> pcFile = NewPcFile(inputs.pcFilePath, openError);
    // A pipe's size is not known; a file's is the whole the progress shows.
    const qint64 pcFileSize = pcFile && !pcFile->isSequential() ? pcFile->size() : 0;
    if (!pcFile || !reader.open(std::move(pcFile), codePage->isUtf8())) {
        const QString why = openError.isEmpty() ? reader.errorString() : openError;
        desktop.MsgBox(QStringLiteral("PC file %1 cannot be read: %2").arg(inputs.pcFilePath, why),
                       MsgStyle::Critical, messages.msgTitle);
        EndRequestFailure();
        return;
    }

    desktop.Beep();
    desktop.PlanUpload({storage.ReplaceExisting, member.trimmed(),
                        library.isEmpty() ? file : library + QLatin1Char('.') + file, systemName,
                        inputs.pcFilePath});
    messages.msgStyle = MsgStyle::CriticalYesNoDefaultNo;
    const QString prompt = QStringLiteral("Specified PC file will replace member ") + member
                           + QStringLiteral(" in file ") + file
                           + QStringLiteral(". Press No if you do not wish to proceed");
    if (desktop.MsgBox(prompt, messages.msgStyle, messages.msgTitle) != MsgAnswer::Yes) {
        reader.close();
        EndRejected();
        return;
    }

    // A replace asks for the fields before it clears the member: it must not
    // empty the fields that a PC file cannot carry.
    const bool replace = storage.ReplaceExisting;
    if (catalog.QueryFields(library, file, kAllNames, keldor::kFieldQuery, errors) != 0
        || request.Describe(errors) != 0) {
        EndRequestFailure();
        return;
    }
    std::vector<int32_t> fieldLengths = fieldLengthTable(format.FieldCount());
    if (format.GetFieldLength(fieldOne, fieldLengths[1], errors) != 0) {
        EndRequestFailure();
        return;
    }
    const int32_t fieldDataLength = catalog.DataLength();
    const int32_t fieldRowLength = format.RowLength();
    const int32_t fieldCount = fieldCountOf(fieldDataLength, fieldRowLength);

    if (replace) {
        QByteArray fields(qsizetype(std::max(fieldDataLength, 0)) + 1, '\0');
        std::vector<int16_t> fieldTable(kCatalogTableEntries, 0);
        int32_t fieldsLength = 0;
        int32_t fieldsCount = 0;
        if (catalog.GetData(fields, fieldsLength, fieldTable, fieldsCount, errors) != 0) {
            EndRequestFailure();
            return;
        }
        const QStringList emptied =
            fieldsWithoutImage(fields, fieldDataLength, fieldRowLength, fieldLengths[1], *codePage);
        if (!emptied.isEmpty()) {
            reader.close();
            const QString hostFileName = library.isEmpty() ? file : library + QLatin1Char('.') + file;
            desktop.MsgBox(
                QStringLiteral("PC file %1 cannot replace the rows of %2: a PC file does not carry "
                               "its fields %3, which replacing would empty. Nothing was changed")
                    .arg(inputs.pcFilePath, hostFileName, emptied.join(QStringLiteral(", "))),
                MsgStyle::Critical, messages.msgTitle);
            EndRejected();
            return;
        }
    }

    QString statement = hostFile.InsertStatement(fieldCount);
    if (request.PrepareStatement(kStatementName, statement, errors) != 0
        || request.SetParameterFormat(paramFormat, errors) != 0
        || request.DescribeParameters(kStatementName, errors) != 0) {
        EndRequestFailure();
        return;
    }
    reader.setRowWidth(paramFormat.RowLength());

    // Cleared only once the statement takes the rows: a file whose fields
    // cannot be inserted (a generated column) leaves the member as it was.
    if (maintenance.Create(connection, errors) != 0) {
        EndConnectionFailure();
        return;
    }
    if (replace) {
        const int32_t rc = maintenance.ClearMember(library, file, member, errors);
        storage.ReplaceExisting = false;
        if (rc != 0) {
            EndRequestFailure();
            return;
        }
    }

    // The item's bytes are the row image as they stand: Windows-1252 both.
    std::string_view item;
    QByteArray row;
    for (qint64 itemNumber = 1;; ++itemNumber) {
        if (desktop.StopRequested()) {
            // Nothing is committed before the disconnect: releasing the
            // connection rolls back the rows and the clearing alike.
            reader.close();
            request.CloseRequest(errors);
            desktop.SetPointer(Desktop::Pointer::Normal);
            diagnostics_.ReleaseObjects();
            desktop.MsgBox(QStringLiteral("Upload stopped after %1 rows; the member is as it was before")
                               .arg(itemNumber - 1),
                           MsgStyle::Critical, messages.msgTitle);
            return;
        }
        const PcFileReader::Result read = reader.next(item);
        if (read == PcFileReader::Result::End)
            break;
        if (read != PcFileReader::Result::Item) {
            const QString why =
                read == PcFileReader::Result::TooLong
                    ? QStringLiteral("Item %1 is longer than 32,766 characters").arg(reader.line())
                    : QStringLiteral("Item %1 of PC file %2 cannot be read: %3")
                          .arg(QString::number(reader.line()), inputs.pcFilePath, reader.errorString());
            desktop.MsgBox(why, MsgStyle::Critical, messages.msgTitle);
            EndRequestFailure();
            reader.close();
            return;
        }
        row.resize(qsizetype(item.size()) + 1);
        std::memcpy(row.data(), item.data(), item.size());
        row[qsizetype(item.size())] = '\0';
        request.SetItemLine(reader.line());
        if (request.SetParameterData(row, table, errors) != 0
            || request.Execute(kStatementName, errors) != 0) {
            EndRequestFailure();
            reader.close();
            return;
        }
        if (itemNumber % kProgressRows == 0)
            desktop.ShowProgressShare(itemNumber, {reader.position(), pcFileSize, false});
    }

    reader.close();
    // A host that sends rows in batches tells of a refused one when the
    // request ends them: that row's failure, not the commit's.
    if (request.CloseRequest(errors) != 0) {
        EndRequestFailure();
        return;
    }
    if (connection.Disconnect(errors) != 0) {
        EndConnectionFailure();
        return;
    }
    desktop.SetPointer(Desktop::Pointer::Normal);
    desktop.MsgBox(QStringLiteral("Upload completed Successfully!"), MsgStyle::Information,
                   messages.msgTitle);
}

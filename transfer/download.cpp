// Download: runs "select * from " LIBRARY.FILE, cuts every fetched block into
// fields by the host's field descriptions and writes the rows to a PC file or
// to the results window's grid.
#include "download.h"

#include "codepage.h"
#include "desktop.h"
#include "grid.h"
#include "hostcodepage.h"
#include "packed.h"
#include "pcfilewriter.h"
#include "rowcount.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const QString kStatement = QStringLiteral("Stmt01");
const QString kCursor = QStringLiteral("Crsr01");
constexpr int16_t kBlockRows = 128;
constexpr std::size_t kTableEntries = 36001;
constexpr int16_t kCharacter = 1;
constexpr int16_t kPacked = 6;
constexpr int16_t kDate = 7;
constexpr int16_t kCentred = 2;
constexpr int32_t kMaxColumnsShared = 10;
constexpr int32_t kGridLastPosition = 32767;  // the grid's read position is 16-bit

struct FieldDescription {
    int32_t length = 0;
    QString name;
    int16_t type = 0;
    int16_t scale = 0;
    int16_t precision = 0;  // read, not used
    int16_t nullable = 0;   // read, not used
};
using FieldTable = std::vector<FieldDescription>;  // entry 0 is never filled

int16_t packedCode(int32_t rc)
{
    return int16_t(uint16_t(uint32_t(rc) & 0xFFFFu));
}

void reportPackedFailure(Desktop &desktop, int16_t code)
{
    // The code takes a sign position: a blank before a code that is not negative.
    const QString number = code < 0 ? QString::number(code) : QStringLiteral(" ") + QString::number(code);
    desktop.MsgBox(QStringLiteral("hlxDT_PackedToASCII failed. rc ") + number, MsgStyle::OkOnly, QString());
}

// ConvertPackedToASCII into target, an area of 2n + 1 bytes: true with the
// whole area written, or false after the box of a failing conversion.
bool writePackedText(char *target, std::string_view source, int32_t decimalPosition, Desktop &desktop)
{
    std::memset(target, ' ', 2 * source.size() + 1);
    const int32_t rc = hlxDT_PackedToASCII(target, source.data(), int32_t(source.size()), decimalPosition);
    if (const int16_t code = packedCode(rc); code != 0) {
        reportPackedFailure(desktop, code);
        return false;
    }
    return true;
}

// The same appended to a byte text; nothing after a failing conversion.
void appendPackedText(std::string &out, std::string_view source, int32_t decimalPosition, Desktop &desktop)
{
    const std::size_t start = out.size();
    out.resize(start + 2 * source.size() + 1);
    if (!writePackedText(out.data() + start, source, decimalPosition, desktop))
        out.resize(start);
}

// Appends the UTF-8 of slice, in the code page of the images; ASCII is the
// same in both and is copied as it is.
void appendUtf8(std::string &out, std::string_view slice, const keldor::CodePage &codePage)
{
    if (keldor::CodePage::isAscii(slice))
        out.append(slice);
    else
        codePage.toUtf8(slice, out);
}

// A character field as a grid cell: the grid keeps a row as its cells
// between tabs, so a tab or line end in a value is shown as a blank.
void appendCellText(std::string &out, std::string_view slice, const keldor::CodePage &codePage)
{
    const size_t start = out.size();
    appendUtf8(out, slice, codePage);
    for (size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n')
            out[i] = ' ';
    }
}

// The slice of a field: length bytes at pos, cut where the block ends.
std::string_view sliceOf(std::string_view block, int64_t pos, int32_t length)
{
    if (pos < 0 || pos >= int64_t(block.size()) || length <= 0)
        return {};
    return block.substr(std::size_t(pos),
                        std::size_t(std::min<int64_t>(length, int64_t(block.size()) - pos)));
}

// The number of fields as the table knows them.
int32_t describedFields(keldor::DataFormat &format, const FieldTable &fields)
{
    return std::clamp<int32_t>(format.FieldCount(), 0, int32_t(fields.size()) - 1);
}

// Where the rows of the blocks go.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // false when the rows could not be stored; the reason is told by failureText().
    virtual bool decode(std::string_view block, int32_t rows) = 0;
    virtual bool finish() = 0;
    virtual QString failureText() const { return QString(); }
    // After a block failure, once the reports are shown.
    virtual void abandon() {}
};

class PcFileLines : public BlockSink {
public:
    PcFileLines(keldor::DataFormat &format, const FieldTable &fields, Desktop &desktop)
        : format_(format), fields_(fields), desktop_(desktop)
    {}
    PcFileWriter &file() { return file_; }

    bool decode(std::string_view block, int32_t rows) override
    {
        int64_t pos = 0;
        for (int32_t row = 0; row < rows; ++row) {
            const int32_t count = describedFields(format_, fields_);
            for (int32_t i = 1; i <= count; ++i) {
                const FieldDescription &field = fields_[std::size_t(i)];
                const std::string_view slice = sliceOf(block, pos, field.length);
                if (field.type == kCharacter || field.type == kDate)
                    file_.write(slice);
                else if (field.type == kPacked)
                    writePacked(slice, field.scale);
                pos += field.length;
            }
            file_.write("\r\n");
            if (file_.failed())
                return false;
        }
        return true;
    }
    bool finish() override { return file_.close(); }
    QString failureText() const override { return file_.errorText(); }
    void abandon() override
    {
        // The lines of the earlier blocks stay; losing them must be told.
        if (!file_.close())
            desktop_.MsgBox(file_.errorText(), MsgStyle::Critical, QLatin1String(keldor::kAutomationTitle));
    }

private:
    void writePacked(std::string_view source, int32_t decimalPosition)
    {
        // Packed fields of up to 31 digits, the most a host declares, take the stack.
        char text[64];
        const std::size_t length = 2 * source.size() + 1;
        if (length > sizeof text) {
            packed_.clear();
            appendPackedText(packed_, source, decimalPosition, desktop_);
            file_.write(packed_);
        } else if (writePackedText(text, source, decimalPosition, desktop_)) {
            file_.write(std::string_view(text, length));
        }
    }

    keldor::DataFormat &format_;
    const FieldTable &fields_;
    Desktop &desktop_;
    PcFileWriter file_;
    std::string packed_;
};

class GridRows : public BlockSink {
public:
    GridRows(keldor::DataFormat &format, const FieldTable &fields, const keldor::CodePage &codePage,
             Desktop &desktop, const MessageMembers &messages)
        : format_(format), fields_(fields), codePage_(codePage), desktop_(desktop), messages_(messages),
          grid_(desktop.ResultsGrid())
    {}

    void writeHeader()
    {
        // An earlier results window still open gets a fresh grid.
        grid_.ResetToDesign();
        int16_t colCount = int16_t(format_.FieldCount());
        Download::SizeCells(grid_, colCount);
        grid_.SetRow(0);
        const int32_t count = describedFields(format_, fields_);
        for (int32_t i = 1; i <= count; ++i) {
            grid_.SetCol(i - 1);
            grid_.SetFixedAlignment(i - 1, kCentred);
            grid_.SetText(fields_[std::size_t(i)].name);
        }
    }

    bool decode(std::string_view block, int32_t rows) override
    {
        int32_t pos = 1;
        for (int32_t row = 0; row < rows; ++row) {
            const int32_t count = describedFields(format_, fields_);
            if (!fits(pos, count)) {
                desktop_.MsgBox(QStringLiteral("%1 of the %2 rows of this block could not be shown: the grid "
                                               "reads no more than 32766 bytes of a block")
                                    .arg(rows - row)
                                    .arg(rows),
                                MsgStyle::Critical, messages_.msgTitle);
                break;
            }
            // The row is built straight in the grid's UTF-8, in a buffer kept from row to row.
            text_.clear();
            for (int32_t i = 1; i <= count; ++i) {
                const FieldDescription &field = fields_[std::size_t(i)];
                const std::string_view slice = sliceOf(block, pos - 1, field.length);
                if (field.type == kCharacter)
                    appendCellText(text_, slice, codePage_);
                else if (field.type == kDate)
                    appendUtf8(text_, slice, codePage_);
                else if (field.type == kPacked)
                    appendPackedText(text_, slice, field.scale, desktop_);
                else
                    text_.append("<unsupported data type>");
                text_.push_back('\t');
                pos += field.length;
            }
            grid_.AddItemUtf8(text_, count + 1);
        }
        return true;
    }

    bool finish() override
    {
        grid_.RemoveItem(1);
        grid_.RemoveItem(1);
        desktop_.ShowResults();
        return true;
    }

private:
    // Whether a row read from pos leaves the read position within 16 bits.
    bool fits(int32_t pos, int32_t count) const
    {
        int64_t end = pos;
        for (int32_t i = 1; i <= count; ++i)
            end += fields_[std::size_t(i)].length;
        return end <= kGridLastPosition;
    }

    keldor::DataFormat &format_;
    const FieldTable &fields_;
    const keldor::CodePage &codePage_;  // the host's, which made the images
    Desktop &desktop_;
    const MessageMembers &messages_;
    Grid &grid_;
    std::string text_;
};

}  // namespace

void Download::Download_Click(const TransferInputs &inputs)
{
    SharedStorage &storage = context_.storage;
    MessageMembers &messages = context_.messages;
    Desktop &desktop = context_.desktop;

    storage.errors = context_.component.newErrorList();
    storage.connection = context_.component.newConnection();
    storage.request = context_.component.newRequest();
    storage.format = context_.component.newDataFormat();
    storage.sqlca = context_.component.newSqlCa();
    messages.msgTitle = QLatin1String(keldor::kAutomationTitle);
    messages.msgStyle = MsgStyle::Critical;

    const auto rejected = [&](const QString &prompt, int style) {
        desktop.Beep();
        desktop.MsgBox(prompt, style, messages.msgTitle);
        desktop.SetPointer(Desktop::Pointer::Normal);
        diagnostics_.ReleaseObjects();
    };
    const auto reportThenPointer = [&] {
        diagnostics_.DisplayErrors();
        desktop.SetPointer(Desktop::Pointer::Normal);
    };
    const auto pointerThenReport = [&] {
        desktop.SetPointer(Desktop::Pointer::Normal);
        diagnostics_.DisplayErrors();
    };
    const auto requestFailure = [&] {
        storage.request->CloseRequest(*storage.errors);
        desktop.SetPointer(Desktop::Pointer::Normal);
        diagnostics_.DisplaySQLCA();
        diagnostics_.DisplayErrors();
    };
    // A PC file that cannot be written ends the download like a failed host step.
    const auto fileFailure = [&](const QString &prompt) {
        desktop.MsgBox(prompt, MsgStyle::Critical, messages.msgTitle);
        storage.request->CloseRequest(*storage.errors);
        desktop.SetPointer(Desktop::Pointer::Normal);
        diagnostics_.DisplayErrors();
    };

    if (inputs.selectedIndex == -1) {
        rejected(QStringLiteral("System name must be selected"), MsgStyle::Critical);
        return;
    }
    QString systemName = inputs.systemName(inputs.selectedIndex);
    if (inputs.hostFileText.isEmpty()) {
        rejected(QStringLiteral("You must enter LIBRARY.FILE name"), messages.msgStyle);
        return;
    }
    const QString &hostFileText = inputs.hostFileText;
    const QString &pcFilePath = inputs.pcFilePath;

    desktop.SetPointer(Desktop::Pointer::Hourglass);
    keldor::ErrorList &errors = *storage.errors;
    keldor::Connection &connection = *storage.connection;
    keldor::Request &request = *storage.request;
    keldor::DataFormat &format = *storage.format;

    if (const int32_t rc = errors.Setup(); rc != 0) {
        desktop.SetPointer(Desktop::Pointer::Normal);
        desktop.MsgBox(QStringLiteral("hlxdbSetup failed; rc=") + QString::number(rc), messages.msgStyle,
                       messages.msgTitle);
    }
    if (connection.Open(systemName, errors) != 0 || connection.Connect(errors) != 0) {
        reportThenPointer();
        return;
    }
    QString codePageError;
    const std::optional<keldor::CodePage> codePage = hostCodePage(connection, codePageError);
    if (!codePage) {
        desktop.MsgBox(codePageError, MsgStyle::Critical, messages.msgTitle);
        reportThenPointer();
        return;
    }
    connection.SetCommitMode(0);
    connection.SetLockWaitSeconds(5);
    format.SetPcConversion(1);
    if (request.Create(connection, format, errors) != 0) {
        pointerThenReport();
        return;
    }
    if (request.SetSqlca(*storage.sqlca, errors) != 0) {
        reportThenPointer();
        return;
    }

    QString sql = QStringLiteral("select * from ") + hostFileText;
    if (request.PrepareQuery(kStatement, sql, errors) != 0
        || request.OpenCursor(kStatement, kCursor, kBlockRows, errors) != 0
        || request.Describe(errors) != 0) {
        requestFailure();
        return;
    }
    const int64_t estimatedRows = request.EstimatedRows(kStatement);

    FieldTable fields(std::size_t(std::max(0, format.FieldCount())) + 1);
    const int32_t described = describedFields(format, fields);
    for (int32_t i = 1; i <= described; ++i) {
        FieldDescription &field = fields[std::size_t(i)];
        int32_t number = i;
        if (format.GetFieldLength(number, field.length, errors) != 0
            || format.GetFieldName(number, field.name, errors) != 0
            || format.GetFieldType(number, field.type, errors) != 0
            || format.GetFieldPrecision(number, field.precision, errors) != 0
            || format.GetFieldScale(number, field.scale, errors) != 0
            || format.GetFieldNullable(number, field.nullable, errors) != 0) {
            requestFailure();
            return;
        }
    }

    std::unique_ptr<BlockSink> sink;
    if (!pcFilePath.isEmpty()) {
        int16_t hostFile = 0;
        if (connection.IsHostFile(pcFilePath, hostFile, errors) != 0) {
            requestFailure();
            return;
        }
        // Truncating one of the host's own files would destroy a library.
        if (hostFile != 0) {
            fileFailure(QStringLiteral("PC file %1 is a file of host system %2 and cannot be replaced")
                            .arg(pcFilePath, systemName));
            return;
        }
        auto lines = std::make_unique<PcFileLines>(format, fields, desktop);
        if (!CreatePcFile(lines->file(), pcFilePath)) {
            fileFailure(lines->failureText());
            return;
        }
        sink = std::move(lines);
    } else {
        auto rows = std::make_unique<GridRows>(format, fields, *codePage, desktop, messages);
        rows->writeHeader();
        sink = std::move(rows);
    }

    bool lastBlock = false;
    int32_t rowTotal = 0;
    int32_t lengthValue = 0;
    int32_t countValue = 0;
    std::vector<int16_t> table(kTableEntries, 0);
    while (!lastBlock) {
        if (request.Fetch(kCursor, errors) == keldor::kLastBlock)
            lastBlock = true;
        const int32_t dataLength = std::max(0, request.DataLength());
        const int32_t rowLength = format.RowLength();
        const int32_t rows = rowLength > 0 ? rowsIn(dataLength, rowLength) : 0;
        QByteArray buffer(qsizetype(dataLength) + 1, '\0');
        rowTotal += rows;
        if (request.GetData(buffer, lengthValue, table, countValue, errors) != 0) {
            desktop.MsgBox(QStringLiteral("Data length ") + QString::number(lengthValue), messages.msgStyle,
                           messages.msgTitle);
            requestFailure();
            sink->abandon();
            return;
        }
        // Without a row length the rows cannot be cut out, and dropping them is no success.
        if (rowLength <= 0 && (dataLength > 0 || countValue > 0)) {
            fileFailure(hostFileText + QStringLiteral(" has no field that can be transferred"));
            sink->abandon();
            return;
        }
        // The block ends after its DataLength bytes: the zero byte behind
        // them is the buffer's, not the host's, and never reaches a line.
        const std::string_view block(buffer.constData(),
                                     std::size_t(std::min<qsizetype>(dataLength, buffer.size())));
        if (!sink->decode(block, rows)) {
            fileFailure(sink->failureText());
            return;
        }
        desktop.ShowProgressShare(rowTotal, {rowTotal, estimatedRows, true});
        if (desktop.StopRequested()) {
            sink->abandon();
            request.CloseRequest(errors);
            desktop.SetPointer(Desktop::Pointer::Normal);
            desktop.MsgBox(QStringLiteral("Download stopped after %1 rows").arg(rowTotal), MsgStyle::Critical,
                           messages.msgTitle);
            diagnostics_.ReleaseObjects();
            return;
        }
    }
    if (!sink->finish()) {
        fileFailure(sink->failureText());
        return;
    }

    if (connection.Disconnect(errors) != 0) {
        pointerThenReport();
        return;
    }
    desktop.SetPointer(Desktop::Pointer::Normal);
    desktop.MsgBox(QStringLiteral("Successfully Downloaded ") + QString::number(rowTotal)
                       + QStringLiteral(" rows"),
                   MsgStyle::Information, messages.msgTitle);
}

bool Download::CreatePcFile(PcFileWriter &file, const QString &path)
{
    return file.create(path);
}

void Download::SizeCells(Grid &ThisGrid, int16_t &colCount)
{
    const int32_t available = ThisGrid.Width() - ThisGrid.ColWidth(0) - 30;
    // A result without fields still gets its one column, and no division by zero.
    const int32_t divisor =
        std::max<int32_t>(1, colCount <= kMaxColumnsShared ? colCount : kMaxColumnsShared);
    for (int32_t c = 0; c <= colCount; ++c)
        ThisGrid.SetColWidth(c, double(available) / double(divisor));
}

QString Download::ConvertPackedToASCII(QByteArray &source, int32_t &decimalPosition)
{
    std::string text;
    appendPackedText(text, std::string_view(source.constData(), std::size_t(source.size())), decimalPosition,
                     context_.desktop);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

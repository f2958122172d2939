// The download's block decoding with any field descriptions and any block
// bytes, to a PC file and to the grid, through the real Download_Click over
// scripted automation objects. Nothing may crash; a block of whole rows whose
// packed fields all convert gives lines of one width; every row that fits
// the grid's 16-bit read position becomes a grid row.
//
// Input: flags (bit 0: to the grid; bits 1-2: blocks less one), the field
// count, four bytes a field (type, length as 16 bits, scale), the row length
// as 16 bits, then the blocks, each but the last led by its length in a byte.
#include "download.h"
#include "fuzzcheck.h"
#include "grid.h"
#include "recordingdesktop.h"
#include "scriptedcomponent.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>

namespace {

constexpr int16_t kTypes[] = {1, 6, 7, 0, 3};
constexpr int32_t kMaxFields = 8;

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool has(size_t n) const { return size_ - at_ >= n; }
    uint8_t byte() { return data_[at_++]; }
    int16_t int16()
    {
        const uint16_t low = byte();
        return int16_t(uint16_t(low | uint16_t(byte()) << 8));
    }
    QByteArray bytes(size_t n)
    {
        n = std::min(n, size_ - at_);
        const QByteArray taken(reinterpret_cast<const char *>(data_ + at_), qsizetype(n));
        at_ += n;
        return taken;
    }
    size_t left() const { return size_ - at_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

int32_t widthOf(const std::vector<ScriptedField> &fields)
{
    int32_t width = 0;
    for (const ScriptedField &field : fields) {
        if (field.type == 1 || field.type == 7)
            width += field.length;
        else if (field.type == 6)
            width += 2 * field.length + 1;
    }
    return width;
}

bool anyBoxStarting(const CallLog &log, const QString &prompt)
{
    return !log.only({QStringLiteral("MsgBox \"") + prompt}).isEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    FUZZ_CHECK(folder().isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    if (!input.has(2))
        return 0;
    const uint8_t flags = input.byte();
    const bool toGrid = flags & 1;
    const int blocks = 1 + (flags >> 1) % 4;
    const int32_t fieldCount = input.byte() % (kMaxFields + 1);
    if (!input.has(size_t(4 * fieldCount + 2)))
        return 0;

    auto script = std::make_shared<Script>();
    ScriptedDescription description;
    bool positive = true;
    int32_t rowBytes = 0;
    for (int32_t i = 1; i <= fieldCount; ++i) {
        ScriptedField field;
        field.type = kTypes[input.byte() % std::size(kTypes)];
        field.length = input.int16();
        field.scale = int8_t(input.byte());
        field.name = QStringLiteral("F%1").arg(i);
        positive = positive && field.length > 0;
        rowBytes += field.length;
        description.fields.push_back(field);
    }
    description.rowLength = input.int16();
    script->descriptions.push_back(description);
    for (int b = 1; b <= blocks; ++b) {
        ScriptedBlock block;
        block.data = input.bytes(b < blocks && input.has(1) ? input.byte() : input.left());
        block.fetchCode = b == blocks ? keldor::kLastBlock : 0;
        script->blocks.push_back(block);
    }

    RecordingDesktop desktop(script->log);
    ScriptedComponent component(script);
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics(context);
    Download download(context, diagnostics);
    TransferInputs inputs;
    inputs.selectedIndex = 0;
    inputs.systemName = [](int32_t) { return QStringLiteral("LOCAL"); };
    inputs.hostFileText = QStringLiteral("SAMPLE.ORDERS");
    const QString path = folder().filePath(QStringLiteral("rows.txt"));
    if (!toGrid)
        inputs.pcFilePath = path;
    download.Download_Click(inputs);

    // Rows as the download counts them (halves to the even neighbour), whether
    // each block holds them whole, and whether they fit the grid's reading.
    int64_t rows = 0;
    bool whole = positive;
    bool fitGrid = positive;
    for (const ScriptedBlock &block : script->blocks) {
        if (description.rowLength <= 0)
            continue;
        const auto blockRows =
            int64_t(std::nearbyint(double(block.data.size()) / double(description.rowLength)));
        rows += blockRows;
        whole = whole && blockRows * rowBytes <= block.data.size();
        fitGrid = fitGrid && blockRows * rowBytes <= 32766;
    }
    // Bytes that no row length cuts into rows end the download as a failure.
    const bool uncut = description.rowLength <= 0
                       && std::any_of(script->blocks.begin(), script->blocks.end(),
                                      [](const ScriptedBlock &block) { return !block.data.isEmpty(); });
    if (uncut) {
        FUZZ_CHECK(anyBoxStarting(*script->log,
                                  QStringLiteral("SAMPLE.ORDERS has no field that can be transferred")));
        FUZZ_CHECK(!anyBoxStarting(*script->log, QStringLiteral("Successfully Downloaded")));
        return 0;
    }
    FUZZ_CHECK(anyBoxStarting(*script->log, QStringLiteral("Successfully Downloaded %1 rows").arg(rows)));
    if (!toGrid) {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::ReadOnly));
        if (whole && !anyBoxStarting(*script->log, QStringLiteral("hlxDT_PackedToASCII failed")))
            FUZZ_CHECK(file.size() == rows * (widthOf(description.fields) + 2));
    } else if (fitGrid) {
        FUZZ_CHECK(desktop.grid() && desktop.grid()->Rows() == 1 + rows);
    }
    return 0;
}

// Download_Click against the scripted component and the recording desktop:
// every ending as a whole call sequence, the decoding of blocks into PC file
// lines and grid rows, SizeCells, ConvertPackedToASCII and the mended faults.
#include "datadisplay.h"
#include "download.h"
#include "grid.h"
#include "recordingdesktop.h"
#include "scriptedcomponent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plays scripted host answers to Download_Click and compares what it does, in order, with whole
// expected lists. Script and desktop write to one log, so host calls, pointer changes and message
// boxes can be checked against each other's order. A test describes the fields, adds blocks of row
// bytes, runs the download with a PC file path or with an empty one for the grid, then reads the
// log, the file or the grid cells. After a success the five host objects stay in the shared
// storage; the failure lists end with their release.
const QString kTitle = "Keldor OLE Automation";
const QStringList kNewObjects = {"new errors", "new connection", "new request", "new format", "new sqlca"};
// Released in the order of creation, errors first. Failure sequences end with this list, or with
// the normal pointer after it.
const QStringList kReleases = {"release errors", "release connection", "release request", "release format",
                               "release sqlca"};
// Asked in this order for field 1, then for field 2, and so on.
const QStringList kPerField = {"GetFieldLength",    "GetFieldName",  "GetFieldType",
                               "GetFieldPrecision", "GetFieldScale", "GetFieldNullable"};

// The log entry a message box leaves. The defaults suit the failure boxes; the success and SQLCA
// boxes pass 64.
QString box(const QString &prompt, int style = 16, const QString &title = kTitle)
{
    return RecordingDesktop::box(prompt, style, title);
}

// Host messages are shown at exactly 100 characters: a shorter one is padded with blanks, a longer
// one is cut.
QString errorBox(const QString &message)
{
    return box(message.leftJustified(100, ' ', true));
}

// The calls of a download up to the end of Describe and the field descriptions.
QStringList openingCalls(int fields, const QString &sql = "select * from SAMPLE.ORDERS")
{
    QStringList calls = kNewObjects;
    calls << "Pointer(Hourglass)"
          << "errors.Setup()"
          << "connection.Open(LOCAL)"
          << "connection.Connect()"
          << "connection.SetCommitMode(0)"
          << "connection.SetLockWaitSeconds(5)"
          << "format.SetPcConversion(1)"
          << "request.Create()"
          << "request.SetSqlca()"
          << "request.PrepareQuery(Stmt01," + sql + ")"
          << "request.OpenCursor(Stmt01,Crsr01,128)"
          << "request.Describe()";
    // Field numbers start at 1, and all six questions about one field come before the next
    // field's.
    for (int i = 1; i <= fields; ++i) {
        for (const QString &call : kPerField)
            calls << QString("format.%1(%2)").arg(call).arg(i);
    }
    return calls;
}

// The same for a download to a PC file, up to the question whether it is the host's.
QStringList fileOpeningCalls(int fields, const QString &pcFile)
{
    // The question comes after the descriptions and before the first fetch, so a refused path
    // costs no row and leaves the file alone.
    return openingCalls(fields) << "connection.IsHostFile(" + pcFile + ")";
}

// Six fields of every kind the download knows, and two rows of them.
const std::vector<ScriptedField> kFields = {
    {3, "ID", 1, 0},    {5, "NAME", 1, 0}, {10, "DAY", 7, 0},
    {3, "PRICE", 6, 2}, {2, "PIC", 0, 0},  {4, "QTY", 6, 0},
};
// The sum of the field lengths: 3 + 5 + 10 + 3 + 2 + 4 = 27.
constexpr int32_t kRowLength = 27;
// In the first row 12345C is PRICE, 0102 is PIC and 0000123D is QTY. A packed field of n bytes
// holds 2n - 1 digits and a sign in its last half byte, so three bytes give five digits.
const QByteArray kRows = QByteArray("001Caf\xe9 2026-12-22") + QByteArray::fromHex("12345C01020000123D")
                         + QByteArray("002Tea  2027-01-05") + QByteArray::fromHex("00050Cffff9999999C");
// PIC leaves no trace in a file line. PRICE with scale 2 turns 12345C into +123.45; QTY without
// decimals turns 0000123D into -0000123 and a blank, so a packed field of n bytes takes 2n + 1
// characters either way.
const QByteArray kLines = "001Caf\xe9 2026-12-22+123.45-0000123 \r\n002Tea  2027-01-05+000.50+9999999 \r\n";

// One download's world: scripted host, recording desktop, shared storage.
struct Rig {
    // Desktop and component get the same log, which is what puts their calls into one sequence.
    Rig() : desktop(script->log), component(script) {}

    // Replaces any earlier description instead of adding to it.
    void describe(std::vector<ScriptedField> fields, int32_t rowLength)
    {
        script->descriptions = {ScriptedDescription{std::move(fields), rowLength}};
    }
    // Blocks are played in the order they are added. The last one needs kLastBlock as its fetch
    // code, which ends the reading after that block's own data has been taken. A lengthValue other
    // than -1 sets the length that a failing GetData reports.
    void addBlock(const QByteArray &data, int32_t fetchCode = 0, int32_t lengthValue = -1)
    {
        script->blocks.push_back(ScriptedBlock{fetchCode, data, -1, lengthValue});
    }
    // An empty pcFile sends the rows to the grid. Index 0 is named LOCAL and any other OTHER, and
    // namesAsked shows whether the download got as far as asking for the name.
    void run(const QString &pcFile, const QString &hostFile = "SAMPLE.ORDERS", int16_t selected = 0)
    {
        TransferInputs inputs;
        inputs.selectedIndex = selected;
        inputs.systemName = [this](int32_t index) {
            ++namesAsked;
            return index == 0 ? QString("LOCAL") : QString("OTHER");
        };
        inputs.hostFileText = hostFile;
        inputs.pcFilePath = pcFile;
        download.Download_Click(inputs);
    }
    // The log without property reads, the SQLCA's included.
    QStringList calls() const
    {
        // Property reads would clutter the expected lists; a test that cares about them asks the
        // log directly.
        QStringList kept;
        for (const QString &call : script->log->withoutProperties()) {
            if (!call.startsWith("sqlca."))
                kept << call;
        }
        return kept;
    }
    // The calls from the first one that starts with from.
    QStringList callsFrom(const QString &from) const
    {
        const QStringList all = calls();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].startsWith(from))
                return all.mid(i);
        }
        // Without a match the list is empty, so a comparison with expected calls fails rather than
        // passing by accident.
        return {};
    }
    QStringList boxes() const { return script->log->only({"MsgBox"}); }
    bool objectsReleased() const
    {
        // True when all five are gone. A false result says that at least one is left, not that all
        // are.
        return !storage.errors && !storage.connection && !storage.request && !storage.format
               && !storage.sqlca;
    }
    // Row 0 holds the field names. The last cell is empty after a download, because the row text
    // ends with a tab.
    QStringList gridRow(int32_t row) const
    {
        QStringList cells;
        for (int32_t c = 0; c < desktop.grid()->Cols(); ++c)
            cells << desktop.grid()->TextAt(row, c);
        return cells;
    }

    // Comes first because the constructor takes the log from it for the desktop. The members below
    // are likewise built from those above them, so their order matters.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    RecordingDesktop desktop;
    ScriptedComponent component;
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};
    Download download{context, diagnostics};
    int namesAsked = 0;
};

class DownloadTest : public ::testing::Test {
protected:
    QString pcFile() const { return dir.filePath("rows.txt"); }
    QByteArray fileBytes() const
    {
        QFile file(pcFile());
        // The marker tells a file that was never created from one that was created and left empty,
        // which several tests need to distinguish.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

    QTemporaryDir dir;
    Rig rig;
};

TEST_F(DownloadTest, ToPcFileWritesEveryFieldKindAndReportsTheTotal)
{
    rig.describe(kFields, kRowLength);
    rig.addBlock(kRows, keldor::kLastBlock);  // 6035 on the first fetch: still read

    rig.run(pcFile());

    QStringList expected = fileOpeningCalls(6, pcFile());
    // The size asked for is the block's length plus one: 2 rows of 27 bytes are 54, so 55.
    expected << "request.Fetch(Crsr01)"
             << "request.GetData(55,36001)"
             << "connection.Disconnect()"
             << "Pointer(Normal)" << box("Successfully Downloaded 2 rows", 64);
    EXPECT_EQ(rig.calls(), expected);
    EXPECT_EQ(fileBytes(), kLines);
    // A success disconnects but keeps the objects; the next download replaces them.
    EXPECT_FALSE(rig.objectsReleased());
    EXPECT_EQ(rig.messages.msgTitle, kTitle);
    // The success box shows 64, yet the shared style still holds 16 afterwards.
    EXPECT_EQ(rig.messages.msgStyle, 16);
    // FieldCount: twice for the table, once a row.
    EXPECT_EQ(rig.script->log->only({"format.FieldCount"}).size(), 4);
}

// Splits the two rows over two blocks, so each GetData asks for 27 + 1 = 28. The grid is fetched
// before the first block and shown after the last.
TEST_F(DownloadTest, ToGridWritesTheHeaderAndOneRowPerHostRow)
{
    rig.describe(kFields, kRowLength);
    rig.addBlock(kRows.left(kRowLength));
    rig.addBlock(kRows.mid(kRowLength), keldor::kLastBlock);

    rig.run("");

    QStringList expected = openingCalls(6);
    expected << "ResultsGrid"
             << "request.Fetch(Crsr01)"
             << "request.GetData(28,36001)"
             << "request.Fetch(Crsr01)"
             << "request.GetData(28,36001)"
             << "ShowResults"
             << "connection.Disconnect()"
             << "Pointer(Normal)" << box("Successfully Downloaded 2 rows", 64);
    EXPECT_EQ(rig.calls(), expected);

    const Grid &grid = *rig.desktop.grid();
    ASSERT_EQ(grid.Rows(), 3);
    EXPECT_EQ(grid.Cols(), 7);  // every row text ends with a tab
    EXPECT_EQ(rig.gridRow(0), QStringList({"ID", "NAME", "DAY", "PRICE", "PIC", "QTY", ""}));
    for (int32_t c = 0; c < 6; ++c)
        EXPECT_EQ(grid.FixedAlignment(c), 2);
    // In the grid an unsupported field keeps its column and shows a placeholder, unlike in a PC
    // file, where it is left out.
    EXPECT_EQ(rig.gridRow(1), QStringList({"001", QString::fromUtf8("Caf\u00e9 "), "2026-12-22", "+123.45",
                                           "<unsupported data type>", "-0000123 ", ""}));
    EXPECT_EQ(rig.gridRow(2), QStringList({"002", "Tea  ", "2027-01-05", "+000.50", "<unsupported data type>",
                                           "+9999999 ", ""}));
}

TEST_F(DownloadTest, ProgressCountsTheRowsAfterEveryBlock)
{
    rig.describe(kFields, kRowLength);
    rig.addBlock(kRows);
    rig.addBlock(kRows.left(kRowLength));
    rig.addBlock(QByteArray(), keldor::kLastBlock);
    rig.run(pcFile());
    // The count is a running total: 2 rows, then 2 + 1 = 3, then 3 again, since an empty last
    // block is reported too.
    EXPECT_EQ(rig.desktop.progress, std::vector<qint64>({2, 3, 3}));
}

TEST_F(DownloadTest, GridTextIsDecodedFromWindows1252)
{
    rig.describe({{4, "T", 1, 0}}, 4);
    // In Latin-1 the bytes 80 and 9F are control characters, so the euro sign and the Y with
    // diaeresis show that Windows-1252 is used.
    rig.addBlock("\x80\x9f\xa4\xff", keldor::kLastBlock);
    rig.run("");
    EXPECT_EQ(rig.desktop.grid()->TextAt(1, 0), QString::fromUtf8("\u20ac\u0178\u00a4\u00ff"));
}

TEST_F(DownloadTest, ATabOrLineEndInAValueKeepsTheLaterFieldsInTheirColumns)
{
    rig.describe({{4, "A", 1, 0}, {3, "B", 1, 0}}, 7);
    // Field A is the first four bytes, a, tab, b and carriage return; B is x, line feed and y.
    // Grid rows are passed as tab-separated text, so a tab left in A would push B one column to
    // the right. Each of the three control characters becomes one blank, which keeps the lengths.
    rig.addBlock("a\tb\rx\ny", keldor::kLastBlock);
    rig.run("");
    EXPECT_EQ(rig.gridRow(1), QStringList({"a b ", "x y", ""}));
}

TEST_F(DownloadTest, ARejectedDownloadMakesNoHostCallAndReleasesTheObjects)
{
    const struct {
        int16_t selected;
        QString hostFile;
        QString prompt;
        // How often the system name is asked for: not at all without a selection, once before the
        // empty file name is noticed.
        int asked;
    } cases[] = {
        {-1, "SAMPLE.ORDERS", "System name must be selected", 0},
        {0, "", "You must enter LIBRARY.FILE name", 1},
    };
    for (const auto &c : cases) {
        Rig r;
        r.run(pcFile(), c.hostFile, c.selected);
        // The objects are created before the inputs are checked, so even a rejected download has
        // five of them to release.
        QStringList expected = kNewObjects;
        expected << "Beep" << box(c.prompt) << "Pointer(Normal)" << kReleases;
        EXPECT_EQ(r.calls(), expected) << qPrintable(c.prompt);
        EXPECT_EQ(r.namesAsked, c.asked);
        EXPECT_TRUE(r.objectsReleased());
        EXPECT_FALSE(QFile::exists(pcFile()));
    }
}

// Each new object is stored over the old one, so the old one is released right after its successor
// is made, pair by pair.
TEST_F(DownloadTest, ANewDownloadReplacesTheObjectsOfTheLastOne)
{
    rig.describe({}, 0);
    rig.addBlock("", keldor::kLastBlock);
    rig.run(pcFile());
    rig.script->log->calls.clear();
    // An empty file name ends the second run early; the ten calls compared here come before that
    // check.
    rig.run(pcFile(), "", 0);
    EXPECT_EQ(
        rig.calls().mid(0, 10),
        QStringList({"new errors", "release errors", "new connection", "release connection", "new request",
                     "release request", "new format", "release format", "new sqlca", "release sqlca"}));
}

TEST_F(DownloadTest, HostFileTextOfBlanksGoesIntoTheQueryAsTyped)
{
    rig.describe({}, 0);
    rig.addBlock("", keldor::kLastBlock);
    // Blanks are not an empty name, so they pass the check. The query ends in four blanks: the one
    // after "from" and the three typed.
    rig.run("", "   ", 1);
    EXPECT_EQ(rig.script->log->only({"connection.Open", "request.PrepareQuery"}),
              QStringList({"connection.Open(OTHER)", "request.PrepareQuery(Stmt01,select * from    )"}));
}

// None of these steps closes the request. They differ in whether the pointer goes back to normal
// before or after the report, and a change of that order fails the comparison.
TEST_F(DownloadTest, AConnectionFailureReportsInTheOrderOfItsStep)
{
    const QString message = "HLX0100 Host not reached";
    const QStringList report = QStringList{"errors.GetMessage(0)", errorBox(message)} << kReleases;
    const QStringList reportThenPointer = QStringList(report) << "Pointer(Normal)";
    const QStringList pointerThenReport = QStringList{"Pointer(Normal)"} << report;
    const struct {
        QString failing;
        QString call;
        QStringList after;
    } cases[] = {
        {"connection.Open", "connection.Open(LOCAL)", reportThenPointer},
        {"connection.Connect", "connection.Connect()", reportThenPointer},
        {"request.Create", "request.Create()", pointerThenReport},
        {"request.SetSqlca", "request.SetSqlca()", reportThenPointer},
        {"connection.Disconnect", "connection.Disconnect()", pointerThenReport},
    };
    for (const auto &c : cases) {
        Rig r;
        r.script->setCode(c.failing, 17);
        r.script->messages = {message};
        // The Disconnect case needs a complete download before it: its rows have been read, and
        // still no success box may appear.
        r.describe({{2, "A", 1, 0}}, 2);
        r.addBlock("ab", keldor::kLastBlock);

        r.run(pcFile());

        EXPECT_EQ(r.callsFrom(c.call), QStringList{c.call} << c.after) << qPrintable(c.failing);
        EXPECT_TRUE(r.objectsReleased());
    }
}

TEST_F(DownloadTest, ARequestFailureClosesTheRequestAndReportsSqlcaThenErrors)
{
    QStringList failing = {"request.PrepareQuery", "request.OpenCursor", "request.Describe"};
    for (const QString &call : kPerField)
        failing << "format." + call;
    for (const QString &name : failing) {
        // The cases share one path, so a file left by an earlier case would spoil the check that
        // none was created.
        QFile::remove(pcFile());
        Rig r;
        r.script->setCode(name, -1);
        r.script->messages = {"HLX0204 ORDERS in SAMPLE type *FILE not found"};
        r.script->sqlCode = -204;
        r.script->sqlState = "42704";
        r.describe({{2, "A", 1, 0}, {2, "B", 1, 0}}, 4);

        r.run(pcFile());

        const QStringList expected = QStringList{"request.CloseRequest()", "Pointer(Normal)",
                                                 box("SQLCode -204 Module  SQLSTATE 42704 SQLerrml 0 "
                                                     "Six digit SQLERRD 0-0-0-0-0-0",
                                                     64, "Keldor OLE Automation - SQLCA information"),
                                                 "errors.GetMessage(0)", errorBox(r.script->messages[0])}
                                     << kReleases;
        // The bracket ends the name, so that a call whose name merely begins the same is not taken
        // for it. The list starts with the failing call, which mid(1) drops; a field question
        // therefore fails at field 1, and field 2 is never asked about.
        const QStringList from = r.callsFrom(name + "(");
        ASSERT_FALSE(from.isEmpty()) << qPrintable(name);
        EXPECT_EQ(from.mid(1), expected) << qPrintable(name);
        EXPECT_TRUE(r.objectsReleased());
        EXPECT_FALSE(QFile::exists(pcFile())) << qPrintable(name);
        // The SQLCA box has a title of its own, but the shared title is the usual one afterwards,
        // while the shared style keeps the box's 64.
        EXPECT_EQ(r.messages.msgTitle, kTitle);
        EXPECT_EQ(r.messages.msgStyle, 64);
    }
}

TEST_F(DownloadTest, ABlockFailureKeepsTheLinesOfEarlierBlocks)
{
    rig.describe({{3, "A", 1, 0}}, 3);
    rig.addBlock("abcdef");
    rig.addBlock("ghi", keldor::kLastBlock, 77);
    // The first GetData succeeds and the second returns 9.
    rig.script->setCodes("request.GetData", {0, 9});

    rig.run(pcFile());

    // The first block asks for 6 + 1 = 7 bytes and the second for 3 + 1 = 4, so this prefix finds
    // the second call. The box carries the scripted length 77, and no SQLCA report follows.
    EXPECT_EQ(rig.callsFrom("request.GetData(4"),
              QStringList({"request.GetData(4,36001)", box("Data length 77"), "request.CloseRequest()",
                           "Pointer(Normal)"})
                  << kReleases);
    // Lines of blocks already decoded stay in the file; the failing block adds none.
    EXPECT_EQ(fileBytes(), "abc\r\ndef\r\n");
}

TEST_F(DownloadTest, AFailedSetupIsShownAndTheDownloadGoesOnWithTheNormalPointer)
{
    rig.script->setCode("errors.Setup", -5);
    rig.describe({{1, "A", 1, 0}}, 1);
    rig.addBlock("x", keldor::kLastBlock);

    rig.run(pcFile());

    // Skips the five object creations. The pointer turns normal as soon as Setup fails and is not
    // set back to the hourglass, though the connection is opened next.
    EXPECT_EQ(rig.calls().mid(5, 5),
              QStringList({"Pointer(Hourglass)", "errors.Setup()", "Pointer(Normal)",
                           box("hlxdbSetup failed; rc=-5"), "connection.Open(LOCAL)"}));
    EXPECT_EQ(rig.script->log->only({"Pointer"}),
              QStringList({"Pointer(Hourglass)", "Pointer(Normal)", "Pointer(Normal)"}));
    EXPECT_EQ(rig.calls().last(), box("Successfully Downloaded 1 rows", 64));
    EXPECT_EQ(fileBytes(), "x\r\n");
}

// The number of rows is the block length divided by the row length, with halves rounded to the
// even number: 2.5 gives 2, 3.5 gives 4, 1.5 gives 2 and 0.5 gives 0. The bytes themselves are
// taken field after field.
TEST_F(DownloadTest, BlocksAreCutByFieldLengthsAndCountedByRowLength)
{
    // Builds the given number of full 100-character lines, and one shorter line when lastLength is
    // above zero.
    const auto lines = [](char c, int full, int lastLength = 0) {
        QByteArray bytes = (QByteArray(100, c) + "\r\n").repeated(full);
        return lastLength > 0 ? bytes + QByteArray(lastLength, c) + "\r\n" : bytes;
    };
    const struct {
        const char *what;
        std::vector<ScriptedField> fields;
        int32_t rowLength;
        QByteArray data;
        QByteArray lines;
        int total;
    } cases[] = {
        {"an empty block", {{2, "A", 1, 0}}, 2, "", "", 0},
        {"250/100 gives 2", {{100, "A", 1, 0}}, 100, QByteArray(250, 'a'), lines('a', 2), 2},
        // The last row is cut at the block's end, not at the buffer's zero byte.
        {"350/100 gives 4", {{100, "A", 1, 0}}, 100, QByteArray(350, 'b'), lines('b', 3, 50), 4},
        {"150/100 gives 2", {{100, "A", 1, 0}}, 100, QByteArray(150, 'c'), lines('c', 1, 50), 2},
        {"50/100 gives 0", {{100, "A", 1, 0}}, 100, QByteArray(50, 'd'), "", 0},
        {"fields shorter than the row", {{2, "A", 1, 0}, {1, "B", 7, 0}}, 4, "abcdefgh", "abc\r\ndef\r\n", 2},
        {"an unsupported field",
         {{1, "A", 1, 0}, {3, "F", 4, 0}, {1, "B", 1, 0}},
         5,
         "a...bc,,,d",
         "ab\r\ncd\r\n",
         2},
        {"packed of length 4", {{4, "P", 6, 1}}, 4, QByteArray::fromHex("0012345d"), "-001234.5\r\n", 1},
    };
    // Where fields are shorter than the row, 8 / 4 gives two rows, but the second starts at byte
    // 3, not 4: abc, then def, with g and h unused. An unsupported field still moves the position
    // on by its length, so a...b gives ab. The packed case reads seven digits, 0012345, and puts
    // the point before the last one.
    for (const auto &c : cases) {
        Rig r;
        r.describe(c.fields, c.rowLength);
        r.addBlock(c.data, keldor::kLastBlock);

        r.run(pcFile());

        EXPECT_EQ(fileBytes(), c.lines) << c.what;
        EXPECT_EQ(r.boxes(), QStringList{box(QString("Successfully Downloaded %1 rows").arg(c.total), 64)})
            << c.what;
    }
}

TEST_F(DownloadTest, AFailingPackedConversionLeavesTheFieldOutAndGoesOn)
{
    rig.describe({{1, "A", 1, 0}, {2, "P", 6, 0}, {1, "B", 1, 0}}, 4);
    // 1A2C has an A where a digit belongs, so the conversion returns 1 and the first line is just
    // a and b. The position still moves past both bytes: the next row starts at c, and its 012C
    // gives +012 and a blank.
    rig.addBlock("a" + QByteArray::fromHex("1a2c") + "bc" + QByteArray::fromHex("012c") + "d",
                 keldor::kLastBlock);

    rig.run(pcFile());

    EXPECT_EQ(rig.boxes(), QStringList({box("hlxDT_PackedToASCII failed. rc  1", 0, ""),
                                        box("Successfully Downloaded 2 rows", 64)}));
    EXPECT_EQ(fileBytes(), "ab\r\nc+012 d\r\n");
}

// A three-byte field has five digits. Scale 5 puts the point before all of them, and scale 6
// exceeds them and returns 3, as an empty source does. 1234 ends in 4, which is no sign, and
// returns 2. A sign of F counts as plus. After a failure the text is empty and one box has been
// shown.
TEST_F(DownloadTest, ConvertPackedToASCIIKeepsTheWholeAreaOrReturnsNothing)
{
    const QString failed = "hlxDT_PackedToASCII failed. rc  %1";
    const struct {
        QByteArray source;
        int32_t scale;
        QString text;
        QStringList boxes;
    } cases[] = {
        {QByteArray::fromHex("12345c"), 2, "+123.45", {}},
        {QByteArray::fromHex("12345c"), 0, "+12345 ", {}},
        {QByteArray::fromHex("12345f"), 4, "+1.2345", {}},
        {QByteArray::fromHex("00001d"), 0, "-00001 ", {}},
        {QByteArray::fromHex("12345c"), 5, "+.12345", {}},
        {QByteArray::fromHex("12345c"), 6, "", {box(failed.arg(3), 0, "")}},
        {QByteArray::fromHex("1234"), 0, "", {box(failed.arg(2), 0, "")}},
        {QByteArray(), 0, "", {box(failed.arg(3), 0, "")}},
    };
    for (auto c : cases) {
        rig.script->log->calls.clear();
        const QByteArray before = c.source;
        EXPECT_EQ(rig.download.ConvertPackedToASCII(c.source, c.scale), c.text)
            << c.source.toHex().constData();
        // The caller's bytes must be unchanged, whether the conversion worked or not.
        EXPECT_EQ(c.source, before);
        EXPECT_EQ(rig.script->log->calls, c.boxes) << c.source.toHex().constData();
    }
}

// 8025 / 3 is 2675. From ten columns on, the share stays a tenth, 802.5 given as 803, so 25
// columns run wider than the grid. A count of 0 is treated as 1.
TEST(SizeCells, SharesTheWidthAmongUpToTenColumnsAndGivesMoreATenthEach)
{
    // Available: 9255 - 1200 - 30 = 8025 twips.
    const struct {
        int16_t colCount;
        int32_t width;
    } cases[] = {{3, 2675}, {10, 803}, {25, 803}, {1, 8025}, {0, 8025}};
    for (const auto &c : cases) {
        Grid grid;
        // The width that column 0 has beforehand is the 1200 taken off the available space.
        grid.SetColWidth(0, 1200);
        int16_t colCount = c.colCount;
        Download::SizeCells(grid, colCount);
        EXPECT_EQ(colCount, c.colCount);
        EXPECT_EQ(grid.Cols(), std::max(2, c.colCount + 1));
        // Runs up to and including colCount, because the extra column after the last field gets
        // the same width.
        for (int32_t col = 0; col <= c.colCount; ++col)
            EXPECT_EQ(grid.ColWidth(col), c.width) << c.colCount << " col " << col;
    }
}

TEST_F(DownloadTest, AGridDownloadWithoutRowsOrFieldsLeavesTheHeaderOnly)
{
    // A file with a field and one with none at all: without rows, both end as a success with 0
    // rows.
    const std::vector<ScriptedField> descriptions[] = {{{2, "A", 1, 0}}, {}};
    for (const auto &fields : descriptions) {
        Rig r;
        r.describe(fields, 2);
        r.addBlock("", keldor::kLastBlock);
        r.run("");
        EXPECT_EQ(r.desktop.grid()->Rows(), 1);
        EXPECT_EQ(r.desktop.grid()->TextAt(0, 0), fields.empty() ? "" : "A");
        EXPECT_EQ(r.boxes(), QStringList{box("Successfully Downloaded 0 rows", 64)});
    }
}

TEST_F(DownloadTest, ASecondGridDownloadStartsFromAnEmptyGrid)
{
    rig.describe({{1, "A", 1, 0}, {1, "B", 1, 0}, {1, "C", 1, 0}}, 3);
    rig.addBlock("abcdefghi", keldor::kLastBlock);
    rig.run("");
    ASSERT_EQ(rig.desktop.grid()->Rows(), 4);

    // Starts the script over, so that the second run gets the new description and the new block
    // from their beginning. The Rig, and with it the grid, stays the same.
    rig.script->describes = 0;
    rig.script->fetches = 0;
    rig.describe({{2, "X", 1, 0}}, 2);
    rig.script->blocks.clear();
    rig.addBlock("zz", keldor::kLastBlock);
    rig.run("");

    const Grid &grid = *rig.desktop.grid();
    EXPECT_EQ(grid.Rows(), 2);
    // The first run left four columns, three fields and the empty one; the second must cut them to
    // two.
    EXPECT_EQ(grid.Cols(), 2);
    EXPECT_EQ(rig.gridRow(0), QStringList({"X", ""}));
    EXPECT_EQ(rig.gridRow(1), QStringList({"zz", ""}));
}

TEST_F(DownloadTest, GridRowsBeyondTheSixteenBitReadPositionAreToldAndSkipped)
{
    rig.describe({{20000, "A", 1, 0}}, 20000);
    // The block is 40000 bytes. The first row ends at 20000, within the 32766 the grid can read,
    // and the second would end beyond it, so it is skipped. The success box still counts both
    // rows.
    rig.addBlock(QByteArray(20000, 'a') + QByteArray(20000, 'b'), keldor::kLastBlock);

    rig.run("");

    EXPECT_EQ(rig.boxes(),
              QStringList({box("1 of the 2 rows of this block could not be shown: the grid reads no "
                               "more than 32766 bytes of a block"),
                           box("Successfully Downloaded 2 rows", 64)}));
    ASSERT_EQ(rig.desktop.grid()->Rows(), 2);
    EXPECT_EQ(rig.desktop.grid()->TextAt(1, 0), QString(20000, 'a'));
}

// With a row length of zero the number of rows cannot come from a division. A block that holds
// bytes, or that states 3 rows with no bytes, is a failure both for a file and for the grid.
TEST_F(DownloadTest, ARowLengthOfZeroWithRowsIsAFailureNeverASuccess)
{
    struct Case {
        const char *name;
        QByteArray data;
        int32_t rows;
    };
    // Rows whose images hold bytes, and rows whose images are empty.
    for (const Case &c : {Case{"bytes", "abcd", 0}, Case{"empty images", "", 3}}) {
        for (const QString &path : {pcFile(), QString()}) {
            Rig r;
            r.describe({{2, "A", 1, 0}}, 0);
            r.script->blocks.push_back(ScriptedBlock{0, c.data, -1, -1, c.rows});
            r.addBlock("", keldor::kLastBlock);
            r.run(path);
            EXPECT_EQ(r.callsFrom("request.GetData"),
                      QStringList({QString("request.GetData(%1,36001)").arg(c.data.size() + 1),
                                   box("SAMPLE.ORDERS has no field that can be transferred"),
                                   "request.CloseRequest()", "Pointer(Normal)"})
                          << kReleases)
                << c.name << " to " << qPrintable(path);
            // The second block, though scripted, is never asked for.
            EXPECT_EQ(r.script->fetches, 1) << c.name;
        }
    }
    // The PC file was created before the first fetch and is left behind empty.
    EXPECT_EQ(fileBytes(), "");
}

// The counterpart of the failure above: the same row length of zero, but neither bytes nor rows,
// counts as an ordinary empty file.
TEST_F(DownloadTest, ARowLengthOfZeroWithoutRowsIsNoRows)
{
    rig.describe({{2, "A", 1, 0}}, 0);
    rig.addBlock("", keldor::kLastBlock);

    rig.run(pcFile());

    EXPECT_EQ(rig.boxes(), QStringList{box("Successfully Downloaded 0 rows", 64)});
}

// Opening the file for writing would empty it, so the question has to come first. The content is
// compared as well as the calls, and no fetch takes place.
TEST_F(DownloadTest, APcFileOfTheHostIsRefusedBeforeItIsTouched)
{
    QFile library(pcFile());
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.write("library");
    library.close();
    rig.describe({{2, "A", 1, 0}}, 2);
    rig.addBlock("ab", keldor::kLastBlock);
    rig.script->hostFiles = {pcFile()};

    rig.run(pcFile());

    QStringList expected = fileOpeningCalls(1, pcFile());
    expected << box("PC file " + pcFile() + " is a file of host system LOCAL and cannot be replaced")
             << "request.CloseRequest()"
             << "Pointer(Normal)" << kReleases;
    EXPECT_EQ(rig.calls(), expected);
    EXPECT_EQ(fileBytes(), "library");
}

TEST_F(DownloadTest, AFailingHostFileQuestionIsARequestFailure)
{
    rig.describe({{2, "A", 1, 0}}, 2);
    rig.addBlock("ab", keldor::kLastBlock);
    // A failing answer is not taken as "no": the request is closed, the objects are released and
    // the file is not created.
    rig.script->setCode("connection.IsHostFile", -103);

    rig.run(pcFile());

    EXPECT_EQ(
        rig.callsFrom("connection.IsHostFile"),
        QStringList({"connection.IsHostFile(" + pcFile() + ")", "request.CloseRequest()", "Pointer(Normal)"})
            << kReleases);
    EXPECT_FALSE(QFile::exists(pcFile()));
}

// The same byte A4 is the euro sign in ISO-8859-15 and the currency sign in Windows-1252, so a
// fixed code page would fail one of the two. The UTF-8 field is measured in bytes: 3 for the euro
// sign, 4 for "uro" and the blank, 4 for the emoji, 11 in all.
TEST_F(DownloadTest, TheGridDecodesWithTheHostsCodePage)
{
    struct Case {
        QString codePage;
        QByteArray field;
        QString shown;
    };
    for (const Case &c :
         {Case{"ISO-8859-15", "\xa4uro", QString::fromUtf8("\u20acuro")},
          Case{"WINDOWS-1252", "\xa4uro", QString::fromUtf8("\u00a4uro")},
          Case{"UTF-8", "\xe2\x82\xacuro \xf0\x9f\x98\x80", QString::fromUtf8("\u20acuro \U0001F600")}}) {
        Rig r;
        r.script->codePageName = c.codePage;
        r.describe({{int32_t(c.field.size()), "A", 1, 0}}, int32_t(c.field.size()));
        r.addBlock(c.field, keldor::kLastBlock);
        r.run("");
        EXPECT_EQ(r.gridRow(1).value(0), c.shown) << qPrintable(c.codePage);
    }
}

TEST_F(DownloadTest, ACodePageThatCannotBeOpenedEndsBeforeTheQuery)
{
    rig.script->codePageName = "NO-SUCH-PAGE";
    rig.describe({{2, "A", 1, 0}}, 2);

    rig.run(pcFile());

    const QStringList boxes = rig.boxes();
    ASSERT_EQ(boxes.size(), 1);
    // Just the beginning is compared, as the reason after the colon is not the script's to decide.
    EXPECT_TRUE(boxes[0].startsWith("MsgBox \"Code page NO-SUCH-PAGE of the host system cannot be used: "))
        << qPrintable(boxes[0]);
    EXPECT_TRUE(rig.script->log->only({"request.PrepareQuery"}).isEmpty());
    EXPECT_TRUE(rig.objectsReleased());
}

// A PC file that cannot be written ends the download as a failure, never as a success.
class UnwritablePcFile : public DownloadTest {
protected:
    // Two blocks, so that the log shows whether a download failed before the first fetch, in the
    // first block or after the last.
    static void script(Rig &r)
    {
        r.describe({{2, "A", 1, 0}}, 2);
        r.addBlock("ab");
        r.addBlock("cd", keldor::kLastBlock);
    }
    // What follows a write failure: the box, the closed request, the normal pointer and the
    // releases, with no Disconnect and no success box.
    static QStringList failureAfter(const QString &prompt)
    {
        return QStringList{box(prompt), "request.CloseRequest()", "Pointer(Normal)"} << kReleases;
    }
};

TEST_F(UnwritablePcFile, ThatCannotBeCreatedEndsTheDownloadBeforeTheFirstFetch)
{
    QFile regular(dir.filePath("plain"));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    // The folder can be entered and listed but takes no new file.
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    struct Case {
        QString path;
        QString reason;
    };
    // The four paths fail for different reasons, and the box must pass on the system's own text
    // for each. The expected calls stop at the host-file question, so no row is fetched for a file
    // that cannot be opened.
    std::vector<Case> cases = {{dir.filePath("missing/rows.txt"), "No such file or directory"},
                               {dir.filePath("plain/rows.txt"), "Not a directory"},
                               {dir.path(), "Is a directory"}};
    if (geteuid() != 0)  // root writes into a read-only folder all the same
        cases.push_back({dir.filePath("locked/rows.txt"), "Permission denied"});
    for (const Case &c : cases) {
        Rig r;
        script(r);
        r.run(c.path);
        QStringList expected = fileOpeningCalls(1, c.path);
        expected << failureAfter("Cannot write PC file " + c.path + ": " + c.reason);
        EXPECT_EQ(r.calls(), expected) << qPrintable(c.path);
        EXPECT_TRUE(r.objectsReleased());
    }
}

// Opening a pipe for writing normally waits until someone reads it, which would hang the download.
// The second round has a reader, so an open would succeed there, and the refusal must come from
// the kind of file.
TEST_F(UnwritablePcFile, ThatIsAPipeIsRefusedWithoutWaitingForAReader)
{
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const bool withReader : {false, true}) {
        // O_NONBLOCK lets the reading end open at once although nobody writes yet.
        const int reader =
            withReader ? ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK) : -1;
        Rig r;
        script(r);
        r.run(fifo);
        QStringList expected = fileOpeningCalls(1, fifo);
        expected << failureAfter("Cannot write PC file " + fifo
                                 + ": it is neither a regular file nor a character device");
        EXPECT_EQ(r.calls(), expected) << "with reader: " << withReader;
        if (reader >= 0) {
            char byte = 0;
            EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing written
            ::close(reader);
        }
    }
}

// A character device is allowed as a PC file, so the check for pipes must not refuse everything
// that is not a regular file.
TEST_F(UnwritablePcFile, DevNullTakesTheRowsAsBefore)
{
    script(rig);
    rig.run("/dev/null");
    EXPECT_EQ(rig.boxes(), QStringList{box("Successfully Downloaded 2 rows", 64)});
}

// /dev/full accepts an open and fails writes for lack of space. These few bytes stay in the buffer
// until the end, so both blocks are fetched before the error appears, and it must still replace
// the success box.
TEST_F(UnwritablePcFile, ThatFailsAtTheLastFlushIsNoSuccess)
{
    script(rig);
    rig.run("/dev/full");
    EXPECT_EQ(rig.callsFrom("request.GetData"),
              QStringList({"request.GetData(3,36001)", "request.Fetch(Crsr01)", "request.GetData(3,36001)"})
                  << failureAfter("Cannot write PC file /dev/full: No space left on device"));
}

TEST_F(UnwritablePcFile, ThatFailsWhileWritingStopsAtThatBlock)
{
    // 3145728 bytes, too many to wait in the buffer, so the error comes up while the first block
    // is written and the second is not fetched.
    const int32_t length = 3 << 20;
    rig.describe({{length, "A", 1, 0}}, length);
    rig.addBlock(QByteArray(length, 'a'));
    rig.addBlock("b", keldor::kLastBlock);
    rig.run("/dev/full");
    EXPECT_EQ(rig.script->fetches, 1);
    EXPECT_EQ(rig.callsFrom("request.GetData"),
              QStringList{QString("request.GetData(%1,36001)").arg(length + 1)}
                  << failureAfter("Cannot write PC file /dev/full: No space left on device"));
}

TEST(DataDisplay, FollowsItsDesignAndIsDiscardedWithItsGridOnClose)
{
    // The QPointer turns null when the window is deleted, which is how the end of the test can see
    // it.
    QPointer<dataDisplay> window = new dataDisplay;
    EXPECT_EQ(window->parent(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Tarnwell Object Test");
    EXPECT_EQ(window->geometry(), QRect(77, 258, 637, 395));
    // The design is in twips, 15 to a pixel here: 120, 360, 9255 and 4815 become 8, 24, 617 and
    // 321.
    EXPECT_EQ(window->DataGrid1()->geometry(), QRect(8, 24, 617, 321));
    EXPECT_EQ(window->DataGrid1()->model(), &window->grid());
    auto *close = window->findChild<QPushButton *>("Close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "&Close");
    EXPECT_EQ(close->geometry(), QRect(240, 360, 145, 25));

    window->grid().SetColWidth(1, 1500);
    window->grid().SetColWidth(3, 30);
    // Widths set on the grid reach the view in pixels: 1500 / 15 = 100 and 30 / 15 = 2.
    EXPECT_EQ(window->DataGrid1()->columnWidth(1), 100);
    EXPECT_EQ(window->DataGrid1()->columnWidth(3), 2);

    window->show();
    EXPECT_FALSE(window->isModal());
    close->click();
    EXPECT_TRUE(window->isDiscarded());
    // Closing only schedules the deletion. No event loop runs in this test, so the pending delete
    // has to be delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

}  // namespace

// Download against real hosts, an embedded SQLite host, a PostgreSQL server
// through libpq and through ODBC, and a MariaDB server through ODBC: a file of every column type, over
// several blocks, to a PC file compared byte for byte with lines built here from the known rows, and to the
// grid; a file that is not there; and the same file on every host giving the same PC file.
#include "codepage.h"
#include "download.h"
#include "grid.h"
#include "hostcomponent.h"
#include "recordingdesktop.h"
#include "testhosts.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("Keldor OLE Automation");

// One row of LIB.TYPES; P in hundredths. No value holds a tab, so the grid
// cells are the values.
struct KnownRow {
    QString c, v, d, t, ts;
    std::optional<int64_t> p;
    int64_t n, s, i, b;
    std::optional<double> f;
};

// Character fields: the PC code page, blank-padded; NULL (here: empty) gives blanks.
QByteArray chars(const QString &text, int width)
{
    std::string bytes;
    EXPECT_TRUE(keldor::CodePage::windows1252().fromUnicode(text, bytes));
    return QByteArray(bytes.data(), qsizetype(bytes.size())).leftJustified(width, ' ');
}

// Packed fields as the download writes them: the sign, every digit of the
// field, a point before the decimals, and the area's last blank when there
// are none.
QByteArray number(int64_t unscaled, int digits, int scale)
{
    QByteArray text = QByteArray::number(qint64(std::llabs(unscaled))).rightJustified(digits, '0');
    if (scale > 0)
        text.insert(digits - scale, '.');
    text.prepend(unscaled < 0 ? '-' : '+');
    return scale > 0 ? text : text + ' ';
}

// Lines are CHAR(8) VARCHAR(8) DATE TIME TIMESTAMP DECIMAL(9,2) NUMERIC(5,0)
// SMALLINT INTEGER BIGINT, the REAL giving nothing.
QByteArray line(const KnownRow &r)
{
    return chars(r.c, 8) + chars(r.v, 8) + chars(r.d, 10) + chars(r.t, 8) + chars(r.ts, 26)
           + number(r.p.value_or(0), 9, 2) + number(r.n, 5, 0) + number(r.s, 5, 0) + number(r.i, 11, 0)
           + number(r.b, 19, 0) + "\r\n";
}

std::vector<KnownRow> knownRows()
{
    std::vector<KnownRow> rows = {
        {QString::fromUtf8("Caf\u00e9 \u20ac"), QString::fromUtf8("Cr\u00e8me"), "2026-12-22", "13:45:00",
         "2026-12-22 13:45:00.000000", 1234567, 99999, -32768, 2147483647, -9223372036854775807LL, 1.5},
        {"", "", "", "", "", std::nullopt, 0, 0, 0, 0, std::nullopt},
        {"12345678", "  lead", "2000-02-29", "23:59:59", "2000-02-29 23:59:59.999999", -5, -1, 32767,
         -2147483647, 9223372036854775807LL, -2.25},
    };
    // Enough rows for several blocks of 128.
    const QDate start(2001, 1, 1);
    for (int k = 0; k < 300; ++k) {
        const QString day = start.addDays(k * 11).toString(Qt::ISODate);
        const QString time = QTime(0, 0).addSecs(k * 277).toString("HH:mm:ss");
        rows.push_back({QString("R%1").arg(k, 5, 10, QChar('0')), QString(k % 9, QChar('x')), day, time,
                        day + " " + time + ".000001", int64_t(k) * 1001 - 150000, k - 150, -k * 100,
                        int64_t(k) * 7919, int64_t(k) * 1000000000007LL, k * 0.5});
    }
    return rows;
}

// A host of one kind whose LIB.TYPES holds the known rows, and one download.
class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        inputs.selectedIndex = 0;
        inputs.systemName = [](int32_t) { return QStringLiteral("TEST"); };
    }

    void useHost(const TestHostFactory &factory)
    {
        host.reset();  // its systems.conf goes before the next one's
        host = factory.make();
        requireHost(*host);
        if (IsSkipped() || HasFatalFailure())
            return;
        host->execute("LIB",
                      "CREATE TABLE TYPES(C CHAR(8), V VARCHAR(8), D DATE, T TIME, TS "
                          + host->pick(kTimestampType)
                          + ", P DECIMAL(9,2), N NUMERIC(5,0), S SMALLINT, I INTEGER, B BIGINT, F REAL)");
        // NULL (here: empty) where the row has no value.
        const auto text = [](const QString &value) {
            return value.isEmpty() ? std::nullopt : std::optional(value.toStdString());
        };
        std::vector<TextRow> values;
        for (const KnownRow &r : rows) {
            // The decimal goes in as its text, so that no binary fraction stands between.
            values.push_back({text(r.c), text(r.v), text(r.d), text(r.t), text(r.ts),
                              r.p ? std::optional(number(*r.p, 9, 2).toStdString()) : std::nullopt,
                              std::to_string(r.n), std::to_string(r.s), std::to_string(r.i),
                              std::to_string(r.b), r.f ? std::optional(std::to_string(*r.f)) : std::nullopt});
        }
        host->insert("LIB", "TYPES", values);
        inputs.hostFileText = host->library() + ".TYPES";
    }

    QByteArray downloadToFile(const QString &name)
    {
        inputs.pcFilePath = tmp.filePath(name);
        download.Download_Click(inputs);
        EXPECT_EQ(log->only({"MsgBox"}).value(0), successBox());
        log->calls.clear();
        QFile file(inputs.pcFilePath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    QString successBox() const
    {
        return RecordingDesktop::box(QString("Successfully Downloaded %1 rows").arg(rows.size()), 64, kTitle);
    }

    const std::vector<KnownRow> rows = knownRows();
    QTemporaryDir tmp;
    std::unique_ptr<TestHost> host;  // before the objects: it outlives their sessions
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingDesktop desktop{log};
    keldor::HostComponent component;
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};
    Download download{context, diagnostics};
    TransferInputs inputs;
};

class DownloadEndToEnd : public DownloadFixture, public ::testing::WithParamInterface<TestHostFactory> {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        useHost(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Hosts, DownloadEndToEnd, allHosts(), hostParamName);

TEST_P(DownloadEndToEnd, EveryColumnTypeReachesThePcFileByteForByte)
{
    inputs.pcFilePath = tmp.filePath("all.txt");
    QFile stale(inputs.pcFilePath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(10000, 'z'));
    stale.close();

    download.Download_Click(inputs);

    ASSERT_EQ(log->only({"MsgBox"}), QStringList{successBox()});
    QByteArray expected;
    for (const KnownRow &r : rows)
        expected += line(r);
    QFile file(inputs.pcFilePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << written.left(300).toStdString();
}

TEST_P(DownloadEndToEnd, EveryColumnTypeReachesTheGrid)
{
    download.Download_Click(inputs);

    ASSERT_EQ(log->only({"MsgBox"}), QStringList{successBox()});
    EXPECT_EQ(log->calls, QStringList({"Pointer(Hourglass)", "ResultsGrid", "ShowResults", "Pointer(Normal)",
                                       successBox()}));
    const Grid &grid = *desktop.grid();
    ASSERT_EQ(grid.Rows(), int32_t(rows.size()) + 1);
    ASSERT_EQ(grid.Cols(), 12);
    const QStringList header = {"C", "V", "D", "T", "TS", "P", "N", "S", "I", "B", "F", ""};
    for (int32_t c = 0; c < grid.Cols(); ++c)
        EXPECT_EQ(grid.TextAt(0, c), host->folded(header[c]));
    for (std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(2), rows.size() - 1}) {
        const KnownRow &r = rows[k];
        const QByteArray bytes = line(r);
        const QStringList expected = {r.c.leftJustified(8),
                                      r.v.leftJustified(8),
                                      r.d.leftJustified(10),
                                      r.t.leftJustified(8),
                                      r.ts.leftJustified(26),
                                      QString::fromLatin1(number(r.p.value_or(0), 9, 2)),
                                      QString::fromLatin1(number(r.n, 5, 0)),
                                      QString::fromLatin1(number(r.s, 5, 0)),
                                      QString::fromLatin1(number(r.i, 11, 0)),
                                      QString::fromLatin1(number(r.b, 19, 0)),
                                      "<unsupported data type>",
                                      ""};
        for (int32_t c = 0; c < grid.Cols(); ++c)
            EXPECT_EQ(grid.TextAt(int32_t(k) + 1, c), expected[c]) << "row " << k << " col " << c;
    }
}

TEST_P(DownloadEndToEnd, AFileThatIsNotThereIsARequestFailure)
{
    inputs.hostFileText = host->library() + ".NOSUCH";
    inputs.pcFilePath = tmp.filePath("none.txt");

    download.Download_Click(inputs);

    const QStringList boxes = log->only({"MsgBox"});
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith(host->negativeCodes() ? "MsgBox \"SQLCode -" : "MsgBox \"SQLCode "))
        << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].startsWith("MsgBox \"SQLCode 0")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith("64 \"Keldor OLE Automation - SQLCA information\""))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].startsWith("MsgBox \"KLD0204 ")) << boxes[1].toStdString();
    EXPECT_FALSE(QFile::exists(inputs.pcFilePath));
    EXPECT_FALSE(storage.errors || storage.connection || storage.request || storage.format || storage.sqlca);
}

// A host file text that calls what would change data: the download fails
// with the host's message and the data stays as it was.
TEST_P(DownloadEndToEnd, ATextThatWouldChangeDataChangesNothing)
{
    const QString lib = host->library();
    // SQLite has neither functions of its own nor sequences: a table of the
    // value stands in for S there, and it reads the calls as tables it lacks.
    // MariaDB calls a function only in an expression, here of a derived
    // table; its PURGE (a word of its own, quoted) sets S's table as setval would.
    const PerHost<std::string> purgeAndSequence = {
        "CREATE TABLE S (last_value INTEGER); INSERT INTO S VALUES (1)",
        ("CREATE SEQUENCE " + lib + ".S; CREATE FUNCTION " + lib
         + ".PURGE() RETURNS integer LANGUAGE sql AS"
           " 'DELETE FROM "
         + lib + ".TYPES; SELECT 0'")
            .toStdString(),
        "CREATE TABLE S (last_value INTEGER); INSERT INTO S VALUES (1);\nDELIMITER //\nCREATE FUNCTION "
        "`PURGE`()"
        " RETURNS INT MODIFIES SQL DATA BEGIN DELETE FROM TYPES; UPDATE S SET last_value = 1000; RETURN 0;"
        " END//\nDELIMITER ;\nSELECT 1"};
    const PerHost<QString> refusal = {"no such table", "read-only transaction", "READ ONLY transaction"};
    const PerHost<QStringList> texts = {
        {lib + ".TYPES, " + lib + ".PURGE()", lib + ".TYPES, setval('" + lib + ".S', 1000)"},
        {lib + ".TYPES, " + lib + ".PURGE()", lib + ".TYPES, setval('" + lib + ".S', 1000)"},
        QStringList{lib + ".TYPES, (SELECT " + lib + ".PURGE()) AS X"}};
    host->execute("LIB", host->pick(purgeAndSequence));
    for (const QString &text : host->pick(texts)) {
        SCOPED_TRACE(text.toStdString());
        inputs.hostFileText = text;
        inputs.pcFilePath = tmp.filePath("changes.txt");
        download.Download_Click(inputs);
        const QStringList boxes = log->only({"MsgBox"});
        log->calls.clear();
        EXPECT_FALSE(boxes.contains(successBox())) << boxes.join("\n").toStdString();
        EXPECT_FALSE(boxes.filter(host->pick(refusal)).isEmpty()) << boxes.join("\n").toStdString();
        EXPECT_EQ(host->scalar("LIB", "SELECT count(*) FROM TYPES"), std::to_string(rows.size()));
    }
    EXPECT_EQ(host->scalar("LIB", "SELECT last_value FROM S"), "1");
}

// A field or row too long for memory to hold is refused before any row is
// read, the box naming why; no PC file is written.
TEST_P(DownloadEndToEnd, AFieldTooLongIsARequestFailure)
{
    std::string many = "CREATE TABLE MANY (";
    for (int i = 1; i <= 205; ++i)
        many += (i > 1 ? ", V" : "V") + std::to_string(i) + " VARCHAR(10485760)";
    // MariaDB keeps no field that long: its VARCHAR ends at 16,383 characters.
    const PerHost<std::string> manyFields = {many + "); INSERT INTO MANY (V1) VALUES ('x');",
                                             many + "); INSERT INTO MANY (V1) VALUES ('x');", ""};
    host->execute("LIB", host->pick(manyFields));
    // The PostgreSQL ODBC driver reports a VARCHAR beyond its MaxVarcharSize
    // (255) as a long one, which no PC file carries: no field is too long.
    const PerHost<std::vector<std::pair<QString, QString>>> manyCases = {
        {{"MANY", "KLD0206 a row of these fields would be 2149580800"}},
        {{"MANY", "KLD0206 a row of these fields would be 2149580800"}},
        std::vector<std::pair<QString, QString>>{},
        std::vector<std::pair<QString, QString>>{}};
    std::vector<std::pair<QString, QString>> cases = host->pick(manyCases);
    // Only SQLite keeps a declared length beyond what a field may have.
    const PerHost<std::string> huge = {
        "CREATE TABLE HUGE (A CHAR(2147483647)); INSERT INTO HUGE VALUES ('x');", ""};
    const PerHost<std::vector<std::pair<QString, QString>>> hugeCases = {
        {{"HUGE", "KLD0206 a field would be 2147483647 characters long"}}, {}};
    host->execute("LIB", host->pick(huge));
    cases.insert(cases.end(), host->pick(hugeCases).begin(), host->pick(hugeCases).end());
    for (const auto &[file, message] : cases) {
        inputs.hostFileText = host->library() + "." + file;
        inputs.pcFilePath = tmp.filePath(file + ".txt");
        download.Download_Click(inputs);
        const QStringList boxes = log->only({"MsgBox"});
        log->calls.clear();
        ASSERT_EQ(boxes.size(), 2) << boxes.join("\n").toStdString();
        EXPECT_TRUE(boxes[1].startsWith("MsgBox \"" + message)) << boxes[1].toStdString();
        EXPECT_FALSE(QFile::exists(inputs.pcFilePath));
    }
}

using DownloadOnEveryHost = DownloadFixture;

TEST_F(DownloadOnEveryHost, SameTableGivesTheSamePcFileByteForByte)
{
    std::map<std::string, QByteArray> files;
    for (const TestHostFactory &factory : {TestHostFactory::sqlite(), TestHostFactory::postgresql(),
                                           TestHostFactory::postgresqlOdbc(), TestHostFactory::mariadb()}) {
        useHost(factory);
        if (IsSkipped() || HasFatalFailure())
            return;
        files[factory.name()] = downloadToFile(QString::fromStdString(factory.name()) + ".txt");
    }
    const QByteArray &sqlite = files["SQLite"];
    EXPECT_EQ(sqlite.count("\r\n"), qsizetype(rows.size()));
    for (const auto &[name, other] : files) {
        SCOPED_TRACE(name);
        ASSERT_EQ(other.size(), sqlite.size());
        qsizetype differs = 0;
        while (differs < sqlite.size() && sqlite[differs] == other[differs])
            ++differs;
        EXPECT_EQ(differs, sqlite.size())
            << "SQLite: " << sqlite.mid(differs, 40).toHex(' ').toStdString() << "\n"
            << name << ": " << other.mid(differs, 40).toHex(' ').toStdString();
    }
}

TEST_P(DownloadEndToEnd, AFileWithoutATransferableFieldIsAFailureNeverASuccess)
{
    host->execute("LIB", host->pick(PerHost<std::string>{
                             "CREATE TABLE NOTES(body text, price real);"
                             " INSERT INTO NOTES VALUES ('a', 1.5), ('b', 2.5), ('c', NULL)",
                             "CREATE TABLE NOTES(body text);"
                             " INSERT INTO NOTES SELECT 'note ' || n FROM generate_series(1, 1000) AS n",
                             "CREATE TABLE NOTES(body text);"
                             " INSERT INTO NOTES SELECT concat('note ', seq) FROM seq_1_to_1000"}));
    inputs.hostFileText = host->library() + ".NOTES";
    for (const QString &path : {tmp.filePath("notes.txt"), QString()}) {
        log->calls.clear();
        inputs.pcFilePath = path;
        download.Download_Click(inputs);
        EXPECT_EQ(log->only({"MsgBox"}),
                  QStringList{RecordingDesktop::box(
                      inputs.hostFileText + " has no field that can be transferred", 16, kTitle)})
            << "to " << path.toStdString();
        EXPECT_FALSE(storage.connection);
    }
}

TEST_P(DownloadEndToEnd, TheGridShowsTheRowsInTheSystemsCodePage)
{
    host->useCodePage("ISO-8859-15");
    host->execute("LIB", "CREATE TABLE EURO(C CHAR(4)); INSERT INTO EURO VALUES ('\u20acuro')");
    inputs.hostFileText = host->library() + ".EURO";

    download.Download_Click(inputs);

    ASSERT_EQ(log->only({"MsgBox"}),
              QStringList{RecordingDesktop::box("Successfully Downloaded 1 rows", 64, kTitle)});
    EXPECT_EQ(desktop.grid()->TextAt(1, 0), QString::fromUtf8("\u20acuro"));
    log->calls.clear();
    inputs.pcFilePath = tmp.filePath("euro.txt");
    download.Download_Click(inputs);
    QFile file(inputs.pcFilePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xa4uro\r\n"));
}

// In UTF-8 each field's bytes are its characters' UTF-8, headers included.
TEST_P(DownloadEndToEnd, TheGridDecodesUtf8Fields)
{
    host->useCodePage("UTF-8");
    host->execute("LIB",
                  "CREATE TABLE WORLD(Prix\xE2\x82\xAC CHAR(8), \xE5\x90\x8D VARCHAR(10));"
                  " INSERT INTO WORLD VALUES ('caf\xC3\xA9', '\xF0\x9F\x98\x80\xE4\xB8\xAD\xE6\x96\x87')");
    inputs.hostFileText = host->library() + ".WORLD";

    download.Download_Click(inputs);

    ASSERT_EQ(log->only({"MsgBox"}),
              QStringList{RecordingDesktop::box("Successfully Downloaded 1 rows", 64, kTitle)});
    const Grid &grid = *desktop.grid();
    EXPECT_EQ(grid.TextAt(0, 0), host->folded(QString::fromUtf8("Prix\u20ac")));
    EXPECT_EQ(grid.TextAt(0, 1), QString::fromUtf8("\u540d"));
    // The fields are 8 and 10 bytes wide: é takes two of them, so three blanks
    // pad it; the emoji takes four and each CJK character three.
    EXPECT_EQ(grid.TextAt(1, 0), QString::fromUtf8("caf\u00e9   "));
    EXPECT_EQ(grid.TextAt(1, 1), QString::fromUtf8("\U0001F600\u4e2d\u6587"));
}

TEST_P(DownloadEndToEnd, APipeAsPcFileIsRefusedWithTheConnectionEnded)
{
    const QString fifo = tmp.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    inputs.pcFilePath = fifo;

    download.Download_Click(inputs);

    EXPECT_EQ(log->only({"MsgBox"}),
              QStringList{RecordingDesktop::box("Cannot write PC file " + fifo
                                                    + ": it is neither a regular file nor a character device",
                                                16, kTitle)});
    EXPECT_FALSE(storage.connection);
}

// SQLite keeps whatever bytes a text is given; in UTF-8 those that are not
// valid UTF-8 are refused like a byte without a character, naming row and field.
TEST_F(DownloadOnEveryHost, InvalidUtf8InASqliteTextIsRefusedNamingRowAndField)
{
    useHost(TestHostFactory::sqlite());
    host->useCodePage("UTF-8");
    host->execute("LIB", "CREATE TABLE BAD(K CHAR(4), V VARCHAR(8));"
                         " INSERT INTO BAD VALUES ('ok', 'caf\xC3\xA9'), ('bad', CAST(X'636166E9' AS TEXT))");
    inputs.hostFileText = "LIB.BAD";
    inputs.pcFilePath = tmp.filePath("bad.txt");

    download.Download_Click(inputs);

    const QStringList boxes = log->only({"MsgBox"});
    EXPECT_FALSE(boxes.filter("value is not valid UTF-8: row 2, field 2 (V)").isEmpty())
        << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes.filter("Successfully").isEmpty());
}

// A download whose PC file is a file of the SQLite host's own libraries.
class DownloadOverTheHostsFiles : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        useHost(TestHostFactory::sqlite());
        if (IsSkipped() || HasFatalFailure())
            return;
        host->execute("OTHER", "CREATE TABLE KEPT(A INTEGER); INSERT INTO KEPT VALUES (1)");
    }
    QString hostPath(const QString &name) const { return QDir(host->directory()).filePath(name); }
};

TEST_F(DownloadOverTheHostsFiles, IsRefusedNamingThePcFileAndTruncatesNothing)
{
    const QString library = hostPath("LIB.db");
    ASSERT_TRUE(QFile::link(library, tmp.filePath("link.db")));
    ASSERT_TRUE(QFile::link(hostPath("LIB.db-journal"), tmp.filePath("journal-link")));
    ASSERT_TRUE(QFile::link(host->directory(), tmp.filePath("hostdir")));
    ASSERT_EQ(::link(QFile::encodeName(library).constData(),
                     QFile::encodeName(tmp.filePath("hard.db")).constData()),
              0);
    const qint64 librarySize = QFileInfo(library).size();
    const qint64 otherSize = QFileInfo(hostPath("OTHER.db")).size();
    ASSERT_GT(librarySize, 0);

    const QStringList paths = {library,
                               tmp.filePath("link.db"),
                               tmp.filePath("hard.db"),
                               tmp.filePath("hostdir/LIB.db"),
                               hostPath("OTHER.db"),
                               hostPath("LIB.db-journal"),
                               hostPath("LIB.db-wal"),
                               tmp.filePath("hostdir/OTHER.db-journal"),
                               tmp.filePath("journal-link")};
    for (const QString &path : paths) {
        log->calls.clear();
        inputs.pcFilePath = path;
        download.Download_Click(inputs);
        EXPECT_EQ(
            log->only({"MsgBox"}),
            QStringList{RecordingDesktop::box(
                "PC file " + path + " is a file of host system TEST and cannot be replaced", 16, kTitle)})
            << path.toStdString();
        EXPECT_EQ(QFileInfo(library).size(), librarySize) << path.toStdString();
        EXPECT_EQ(QFileInfo(hostPath("OTHER.db")).size(), otherSize) << path.toStdString();
        EXPECT_FALSE(QFile::exists(hostPath("LIB.db-journal"))) << path.toStdString();
        EXPECT_FALSE(QFile::exists(hostPath("OTHER.db-journal"))) << path.toStdString();
        EXPECT_FALSE(QFile::exists(hostPath("LIB.db-wal"))) << path.toStdString();
    }
    // The libraries are whole: the same file downloads as before.
    log->calls.clear();
    downloadToFile("after.txt");
    EXPECT_EQ(host->scalar("OTHER", "SELECT A FROM KEPT"), "1");
}

TEST_F(DownloadOverTheHostsFiles, AFileBesideTheLibrariesThatIsNoneIsReplacedAsBefore)
{
    const QString path = hostPath("LIB.txt");
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(100000, 'z'));
    stale.close();
    inputs.pcFilePath = path;

    download.Download_Click(inputs);

    ASSERT_EQ(log->only({"MsgBox"}), QStringList{successBox()});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("\r\n"), qsizetype(rows.size()));
}

}  // namespace

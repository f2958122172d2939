// Download and Upload against real hosts, an embedded SQLite host, a
// PostgreSQL server through libpq and through ODBC, and a MariaDB server
// through ODBC: a file of every column type comes back row for row,
// append and replace, a bad item or a missing PC file leaves the host as it
// was, and every SAMPLE file of the SQLite host survives a download and an
// upload with replace.
#include "download.h"
#include "hostcomponent.h"
#include "recordingdesktop.h"
#include "sqlite/samplehost.h"
#include "testhosts.h"
#include "upload.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <tuple>

namespace {

const QString kTitle = QStringLiteral("Keldor OLE Automation");
const QString kUploaded = RecordingDesktop::box("Upload completed Successfully!", 64, kTitle);

// Every kind of column a PC file carries: character, date and time, packed.
// ALLTYPES adds one (REAL) that it does not; COPY lacks it, as a replace
// would empty it.
std::string columns(const TestHost &host)
{
    return "(C CHAR(8), V VARCHAR(8), D DATE, T TIME, TS " + host.pick(kTimestampType)
           + ", P DECIMAL(9,2), N NUMERIC(5,0), S SMALLINT, I INTEGER, B BIGINT";
}
// Where P's text starts in a line: C 8, V 8, D 10, T 8, TS 26.
constexpr int kPackedOffset = 60;

// A host of one kind whose library TESTLIB holds ALLTYPES of three rows and
// an empty COPY.
class UploadFixture : public ::testing::Test {
protected:
    explicit UploadFixture(const TestHostFactory &factory) : factory_(factory) {}

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        host = factory_.make();
        requireHost(*host);
        if (IsSkipped() || HasFatalFailure())
            return;
        testlib = host->library("TESTLIB");
        host->execute(
            "TESTLIB",
            "CREATE TABLE ALLTYPES" + columns(*host) + ", F REAL); CREATE TABLE COPY" + columns(*host) + ")"
                + ";"
                  "INSERT INTO ALLTYPES VALUES('Café', 'Crème', '2026-12-22', '13:45:00',"
                  " '2026-12-22 13:45:00.000000', 12345.67, 99999, -32768, 2147483647, -9223372036854775807, "
                  "1.5);"
                  "INSERT INTO ALLTYPES VALUES('Z', '', '1999-01-01', '00:00:00', '1999-01-01 "
                  "00:00:00.000000',"
                  " -0.05, -1, 0, 0, 0, NULL);"
                  "INSERT INTO ALLTYPES VALUES('a b  c', 'x\ty', '2000-02-29', '23:59:59',"
                  " '2000-02-29 23:59:59.999999', 0, 0, 32767, -2147483648, 9223372036854775807, -2.25);");

        inputs.selectedIndex = 0;
        inputs.systemName = [](int32_t) { return QStringLiteral("TEST"); };
    }

    QString pcFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(tmp.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return file.fileName();
    }

    // The PC file lines of a download of hostFile.
    QByteArray download(const QString &hostFile)
    {
        inputs.hostFileText = hostFile;
        inputs.pcFilePath = tmp.filePath("download.txt");
        Download(context, diagnostics).Download_Click(inputs);
        EXPECT_TRUE(log->calls.last().startsWith("MsgBox \"Successfully Downloaded ")) << lastCall();
        QFile file(inputs.pcFilePath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    void upload(const QString &hostFile, const QString &path, bool replace)
    {
        storage.ReplaceExisting = replace;
        inputs.hostFileText = hostFile;
        inputs.pcFilePath = path;
        log->calls.clear();
        Upload(context, diagnostics).Upload_Click(inputs);
    }

    std::string lastCall() const
    {
        return log->calls.isEmpty() ? std::string() : log->calls.last().toStdString();
    }

    const TestHostFactory factory_;
    QTemporaryDir tmp;
    std::unique_ptr<TestHost> host;  // before the objects: it outlives their sessions
    QString testlib;

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingDesktop desktop{log};
    keldor::HostComponent component;
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};
    TransferInputs inputs;
};

class UploadEndToEnd : public UploadFixture, public ::testing::WithParamInterface<TestHostFactory> {
protected:
    UploadEndToEnd() : UploadFixture(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Hosts, UploadEndToEnd, allHosts(), hostParamName);

TEST_P(UploadEndToEnd, DownloadedRowsUploadIntoAnEmptiedCopy)
{
    // MariaDB keeps the case of a file's name on Linux, as it was made.
    const PerHost<QString> files = {".alltypes", ".alltypes", ".ALLTYPES"},
                           copies = {".copy", ".copy", ".COPY"};
    const QByteArray original = download(testlib.toLower() + host->pick(files));
    ASSERT_EQ(original.count("\r\n"), 3);
    upload(testlib.toLower() + host->pick(copies), pcFile("rows.txt", original), true);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(download(testlib + ".COPY"), original);
}

// NULLs download as blanks and zeros, which upload and download the same.
// The first field is not blank: a PC file line starting with blanks is not
// yet read back as fixed-width.
TEST_P(UploadEndToEnd, RowsWithNullsComeBackTheSameAfterARoundTrip)
{
    host->execute("TESTLIB",
                  "INSERT INTO ALLTYPES VALUES('N', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
                  " NULL, NULL)");
    const QByteArray original = download(testlib + ".ALLTYPES");
    ASSERT_EQ(original.count("\r\n"), 4);
    upload(testlib + ".COPY", pcFile("rows.txt", original), true);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(download(testlib + ".COPY"), original);
}

// A row the host refuses names its item, and the replace is undone.
TEST_P(UploadEndToEnd, AConstraintFailureAtAnItemNamesThatItem)
{
    host->execute("TESTLIB", "CREATE TABLE KEYED(K CHAR(4) PRIMARY KEY, V VARCHAR(4));"
                             " INSERT INTO KEYED VALUES ('OLD', 'kept')");
    upload(testlib + ".KEYED", pcFile("keyed.txt", "A   one \r\nB   two \r\nA   again\r\nC   four\r\n"),
           true);

    const QStringList boxes = log->only({"MsgBox"});
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_FALSE(boxes.filter(QRegularExpression("^MsgBox \"KLD0105 .*: item 3\\b")).isEmpty())
        << boxes.join("\n").toStdString();
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM KEYED"), "1");
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT V FROM KEYED WHERE K = 'OLD'"), "kept");
}

// A row the host refuses, the last of the rows it hears of together, is the
// row failure of its Execute before the commit: the SQLCA box names that
// call, the error box the item, and the replace is undone.
TEST_P(UploadEndToEnd, ARefusedRowIsItsExecutesRowFailure)
{
    host->execute("TESTLIB", "CREATE TABLE CHECKED(K CHAR(4) CHECK (K <> 'BAD'));"
                             " INSERT INTO CHECKED VALUES ('OLD')");
    desktop.wholeMessages = true;
    upload(testlib + ".CHECKED", pcFile("checked.txt", "A   \r\nBAD \r\nC   \r\n"), true);

    const QStringList boxes = log->only({"MsgBox"});
    ASSERT_EQ(boxes.size(), 3) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[1].contains(" Module Request.Execute SQLSTATE ")
                && boxes[1].endsWith("64 \"Keldor OLE Automation - SQLCA information\""))
        << boxes[1].toStdString();
    EXPECT_TRUE(boxes[2].contains(": item 2\" 16 ")) << boxes[2].toStdString();
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM CHECKED"), "1");
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT rtrim(K) FROM CHECKED"), "OLD");
}

// An item is named by its line, also where a line holds two items: the host's
// refusal, heard of later or at once, and the row image's alike.
class UploadItemLines : public UploadFixture, public ::testing::WithParamInterface<TestHostFactory> {
protected:
    UploadItemLines() : UploadFixture(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Hosts, UploadItemLines, allHosts(), hostParamName);

TEST_P(UploadItemLines, AreNamedInEveryMessage)
{
    host->execute("TESTLIB", "CREATE TABLE CHECKED(K CHAR(4) CHECK (K <> 'BAD'))");
    desktop.wholeMessages = true;
    for (const QByteArray second : {"BAD ", "TOOLONG"}) {
        SCOPED_TRACE(second.toStdString());
        upload(testlib + ".CHECKED", pcFile("lines.txt", "A   ,B   \r\n" + second + "\r\nC   \r\n"), true);
        const QStringList boxes = log->only({"MsgBox"});
        ASSERT_EQ(boxes.size(), 3) << boxes.join("\n").toStdString();
        EXPECT_TRUE(boxes[2].contains(": item 2\" 16 ") && !boxes[2].contains("item 3"))
            << boxes[2].toStdString();
        EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM CHECKED"), "0");
    }
}

// A refused row far into the upload, among rows the host hears of together,
// is still the one named.
TEST_P(UploadEndToEnd, AConstraintFailureAmongManyItemsNamesThatItem)
{
    host->execute("TESTLIB", "CREATE TABLE KEYED(K CHAR(4) PRIMARY KEY)");
    QByteArray lines;
    for (int item = 1; item <= 1500; ++item)
        lines += QByteArray::number(item == 1203 ? 7 : item).leftJustified(4) + "\r\n";
    desktop.wholeMessages = true;
    upload(testlib + ".KEYED", pcFile("keyed.txt", lines), true);

    const QStringList boxes = log->only({"MsgBox"});
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_FALSE(boxes
                     .filter(QRegularExpression("^MsgBox \"KLD0205 .*: item 1203\" 16 ",
                                                QRegularExpression::DotMatchesEverythingOption))
                     .isEmpty())
        << boxes.join("\n").toStdString();
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM KEYED"), "0");
}

// A refused row in a later block of rows the host hears of together is
// named by its line alone, not also by the item that sent the block.
TEST_P(UploadEndToEnd, ACheckFailingInALaterBlockNamesOnlyItsLine)
{
    host->execute("TESTLIB", "CREATE TABLE CK (K INTEGER CHECK (K <> 1500))");
    QByteArray lines;
    for (int item = 1; item <= 2500; ++item)
        lines += "+" + QByteArray::number(item).rightJustified(11, '0') + " \r\n";
    desktop.wholeMessages = true;
    upload(testlib + ".CK", pcFile("ck.txt", lines), true);

    const QStringList boxes = log->only({"MsgBox"}).filter("KLD");
    ASSERT_EQ(boxes.size(), 1) << log->calls.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(": item 1500\" 16 ")) << boxes[0].toStdString();
    EXPECT_EQ(boxes[0].count(QRegularExpression("items? \\d")), 1) << boxes[0].toStdString();
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM CK"), "0");
}

TEST_P(UploadEndToEnd, AppendOrReplace)
{
    const QString rows = pcFile("rows.txt", download(testlib + ".ALLTYPES"));
    const QByteArray original = download(testlib + ".ALLTYPES");
    upload(testlib + ".COPY", rows, false);
    upload(testlib + ".COPY", rows, false);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(download(testlib + ".COPY"), original + original);

    upload(testlib + ".COPY", rows, true);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(download(testlib + ".COPY"), original);
    EXPECT_FALSE(storage.ReplaceExisting);
}

TEST_P(UploadEndToEnd, APipeIsRefusedBeforeTheMemberIsCleared)
{
    const QString fifo = tmp.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    upload(testlib + ".ALLTYPES", fifo, true);

    EXPECT_EQ(log->only({"MsgBox"}), QStringList{RecordingDesktop::box(
                                         "PC file " + fifo
                                             + " cannot be read: it is neither a regular file nor a character"
                                               " device",
                                         16, "Keldor OLE Automation")});
    EXPECT_FALSE(storage.connection);
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM ALLTYPES"), "3");
}

TEST_P(UploadEndToEnd, AnAppendIntoAFileWithFieldsWithoutAnImageLeavesThemNull)
{
    host->execute("TESTLIB", "CREATE TABLE T (K CHAR(4), V TEXT); INSERT INTO T VALUES('kept', 'note')");
    upload(testlib + ".T", pcFile("rows.txt", "new \r\n"), false);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM T"), "2");
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(V) FROM T"), "1");
}

struct BadItemCase {
    const char *name;
    QByteArray (*spoil)(QByteArray line);
};

void PrintTo(const BadItemCase &c, std::ostream *os)
{
    *os << c.name;
}

class UploadBadItem : public UploadFixture,
                      public ::testing::WithParamInterface<std::tuple<TestHostFactory, BadItemCase>> {
protected:
    UploadBadItem() : UploadFixture(std::get<0>(GetParam())) {}
};

TEST_P(UploadBadItem, IsARowFailureThatLeavesTheHostAsItWas)
{
    const QByteArray original = download(testlib + ".ALLTYPES");
    upload(testlib + ".COPY", pcFile("rows.txt", original), false);
    const QByteArray before = download(testlib + ".COPY");

    QList<QByteArray> lines = original.split('\n');
    lines[1] = std::get<1>(GetParam()).spoil(lines[1]);
    upload(testlib + ".COPY", pcFile("bad.txt", lines.join('\n')), true);

    const QStringList boxes = log->only({"MsgBox"});
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(QRegularExpression("^MsgBox \"KLD0105 .*: item 2\\b").match(boxes.last()).hasMatch())
        << boxes.last().toStdString();
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_EQ(download(testlib + ".COPY"), before);
}

INSTANTIATE_TEST_SUITE_P(
    UploadEndToEnd, UploadBadItem,
    ::testing::Combine(allHosts(),
                       ::testing::Values(BadItemCase{"WrongWidth",
                                                     [](QByteArray line) { return line.remove(3, 1); }},
                                         BadItemCase{"NumberThatDoesNotParse",
                                                     [](QByteArray line) {
                                                         return line.replace(kPackedOffset + 3, 1, "x");
                                                     }})),
    hostCaseName<BadItemCase>);

TEST_P(UploadEndToEnd, MissingPcFileLeavesAReplacedMemberIntact)
{
    upload(testlib + ".ALLTYPES", tmp.filePath("missing.txt"), true);
    EXPECT_TRUE(log->calls.contains(RecordingDesktop::box(
        "PC file " + tmp.filePath("missing.txt") + " cannot be read: No such file or directory", 16, kTitle)))
        << log->calls.join('\n').toStdString();
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_TRUE(storage.ReplaceExisting);
    EXPECT_EQ(download(testlib + ".ALLTYPES").count("\r\n"), 3);
}

// A transfer that a round trip would lose data by, refused with its box,
// the host as it was. A download case has no line; an upload case's line
// goes into T, which holds the row 'kept'.
struct RefusalCase {
    const char *name;
    const char *codePage;
    PerHost<const char *> columns;  // T's second column
    QByteArray value;               // UTF-8 of that column's value in the row
    QByteArray line;                // the PC file's line
    bool replace;
    const char *refusal;  // the start of the box, after the value's row or item
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class RoundTripRefusal : public UploadFixture,
                         public ::testing::WithParamInterface<std::tuple<TestHostFactory, RefusalCase>> {
protected:
    RoundTripRefusal() : UploadFixture(std::get<0>(GetParam())) {}
};

TEST_P(RoundTripRefusal, IsToldAndChangesNothing)
{
    const RefusalCase &c = std::get<1>(GetParam());
    const char *column = host->pick(c.columns);
    host->useCodePage(c.codePage);
    host->execute("TESTLIB", std::string("CREATE TABLE T (K CHAR(4), V ") + column + ")");
    host->insert("TESTLIB", "T", {{"kept", c.value.toStdString()}});
    const std::string before = host->scalar("TESTLIB", "SELECT K || '|' || V FROM T");

    inputs.hostFileText = testlib + ".T";
    if (c.line.isEmpty()) {
        inputs.pcFilePath = tmp.filePath("download.txt");
        log->calls.clear();
        Download(context, diagnostics).Download_Click(inputs);
    } else {
        upload(testlib + ".T", pcFile("rows.txt", c.line + "\r\n"), c.replace);
    }

    const QStringList boxes = log->only({"MsgBox"});
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_FALSE(boxes.filter(QString::fromUtf8(c.refusal), Qt::CaseInsensitive).isEmpty())
        << boxes.join('\n').toStdString();
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM T"), "1");
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT K || '|' || V FROM T"), before);
}

INSTANTIATE_TEST_SUITE_P(
    UploadEndToEnd, RoundTripRefusal,
    ::testing::Combine(
        allHosts(),
        ::testing::Values(RefusalCase{"ReplaceEmptyingText",
                                      "WINDOWS-1252",
                                      {"TEXT", "text"},
                                      "note",
                                      "new ",
                                      true,
                                      "cannot replace the rows of "},
                          RefusalCase{"ReplaceEmptyingReal",
                                      "WINDOWS-1252",
                                      {"REAL", "real"},
                                      "1.5",
                                      "new ",
                                      true,
                                      "its fields V, which replacing would empty"},
                          RefusalCase{"LetterWithoutACodeInAscii",
                                      "ASCII",
                                      {"CHAR(4)", "char(4)"},
                                      "caf\xC3\xA9",
                                      "",
                                      false,
                                      "row 1, field 2 (V)"},
                          RefusalCase{"LetterWithoutACodeInGreek",
                                      "ISO-8859-7",
                                      {"CHAR(4)", "char(4)"},
                                      "caf\xC3\xA9",
                                      "",
                                      false,
                                      "character U+00E9 has no code in ISO-8859-7"},
                          RefusalCase{
                              "ByteWithoutACharacterInWindows1252",
                              "WINDOWS-1252",
                              {"CHAR(4)", "char(4)"},
                              "ab",
                              "new \x81"
                              "bc ",
                              false,
                              "KLD0105 byte 0x81 has no character in WINDOWS-1252: item 1, field 2 (V)"},
                          RefusalCase{"ByteWithoutACharacterInWindows1253",
                                      "WINDOWS-1253",
                                      {"CHAR(4)", "char(4)"},
                                      "ab",
                                      "new \xAA   ",
                                      true,
                                      "byte 0xAA has no character in WINDOWS-1253"},
                          RefusalCase{"Utf8ValueOneByteOverItsWidth",
                                      "UTF-8",
                                      {"VARCHAR(4)", "varchar(4)"},
                                      "abc\xC3\xA9",  // é would straddle the field's end
                                      "",
                                      false,
                                      "value of 5 bytes is longer than 4: row 1, field 2 (V)"},
                          RefusalCase{"Utf8InvalidByteInAnItem",
                                      "UTF-8",
                                      {"CHAR(4)", "char(4)"},
                                      "ab",
                                      "new \xE9"
                                      "bc ",
                                      false,
                                      "KLD0105 byte 0xE9 at byte 1 is not valid UTF-8: item 1, field 2 (V)"},
                          RefusalCase{"Utf8CharacterAcrossTwoFields",
                                      "utf8",
                                      {"CHAR(4)", "char(4)"},
                                      "ab",
                                      "abc\xC3\xA9"
                                      "bc ",
                                      true,
                                      "KLD0105 byte 0xC3 at byte 4 is not valid UTF-8: item 1, field 1 (K)"},
                          RefusalCase{"LineEndInAValue",
                                      "WINDOWS-1252",
                                      {"VARCHAR(8)", "varchar(8)"},
                                      "a\r\nb",
                                      "",
                                      false,
                                      "value holds a line end (CR or LF)"},
                          RefusalCase{"LineFeedInAValue",
                                      "WINDOWS-1252",
                                      {"CHAR(4)", "char(4)"},
                                      "a\nb",
                                      "",
                                      false,
                                      "row 1, field 2 (V)"})),
    hostCaseName<RefusalCase>);

// SQLite keeps no precision of a time's fraction.
INSTANTIATE_TEST_SUITE_P(
    PgUploadEndToEnd, RoundTripRefusal,
    ::testing::Combine(
        ::testing::Values(TestHostFactory::postgresql(), TestHostFactory::postgresqlOdbc(),
                          TestHostFactory::mariadb()),
        ::testing::Values(RefusalCase{"FractionFinerThanTimestamp0",
                                      "WINDOWS-1252",
                                      {"", "timestamp(0)", "DATETIME"},
                                      "2026-01-01 00:00:00",
                                      "new 2026-12-31 23:59:59.600000",
                                      false,
                                      "KLD0105 \"2026-12-31 23:59:59.600000\" has a finer fraction"},
                          RefusalCase{"FractionFinerThanTimestamp2",
                                      "WINDOWS-1252",
                                      {"", "timestamp(2)", "DATETIME(2)"},
                                      "2026-01-01 00:00:00",
                                      "new 2026-12-31 23:59:59.123000",
                                      false,
                                      "KLD0105 \"2026-12-31 23:59:59.123000\" has a finer fraction"},
                          RefusalCase{"FractionFinerThanTimestamp3",
                                      "WINDOWS-1252",
                                      {"", "timestamp(3)", "TIMESTAMP(3)"},
                                      "2026-01-01 00:00:00",
                                      "new 2026-12-31 23:59:59.123400",
                                      true,
                                      "KLD0105 \"2026-12-31 23:59:59.123400\" has a finer fraction"})),
    hostCaseName<RefusalCase>);

// A replace of CUST, downloaded and uploaded back, where clearing it would
// reach another file: refused before anything is cleared where the host's
// key, trigger or rule would act, the host's own failure where its key
// restricts, and an upload where nothing acts (SQLite's connection keeps
// its foreign keys off). Either way CUST and the other file are as they were.
struct ReachCase {
    const char *name;
    PerHost<std::string> other;  // makes the other file, and what reaches it from CUST
    std::string count;           // what the other file holds
    PerHost<const char *> box;   // the start of a box of the refusal; nullptr: uploaded
};

void PrintTo(const ReachCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplaceReach : public UploadFixture,
                     public ::testing::WithParamInterface<std::tuple<TestHostFactory, ReachCase>> {
protected:
    ReplaceReach() : UploadFixture(std::get<0>(GetParam())) {}
};

TEST_P(ReplaceReach, NeverChangesAnotherFile)
{
    const ReachCase &c = std::get<1>(GetParam());
    host->execute("TESTLIB", "CREATE TABLE CUST (K CHAR(4) PRIMARY KEY, V CHAR(4)); INSERT INTO CUST VALUES"
                             " ('kept', 'one'); "
                                 + host->pick(c.other));
    const std::string held = host->scalar("TESTLIB", c.count);
    const QByteArray before = download(testlib + ".CUST");

    upload(testlib + ".CUST", pcFile("cust.txt", before), true);

    if (const char *box = host->pick(c.box)) {
        EXPECT_FALSE(log->calls.contains(kUploaded));
        EXPECT_FALSE(log->only({"MsgBox"}).filter(QString::fromUtf8(box), Qt::CaseInsensitive).isEmpty())
            << log->calls.join('\n').toStdString();
    } else {
        EXPECT_EQ(log->calls.last(), kUploaded) << log->calls.join('\n').toStdString();
    }
    EXPECT_FALSE(storage.ReplaceExisting);
    EXPECT_EQ(host->scalar("TESTLIB", c.count), held);
    EXPECT_EQ(download(testlib + ".CUST"), before);
}

PerHost<std::string> everyHost(const std::string &sql)
{
    return {sql, sql};
}

const char *const kReachesOrd = "replace refused: clearing would delete rows of ORD (key ";

INSTANTIATE_TEST_SUITE_P(
    UploadEndToEnd, ReplaceReach,
    ::testing::Combine(
        allHosts(),
        ::testing::Values(
            ReachCase{
                "CascadingKey",
                everyHost("CREATE TABLE ORD (N INTEGER, K CHAR(4) REFERENCES CUST (K) ON DELETE CASCADE);"
                          " INSERT INTO ORD VALUES (1, 'kept')"),
                "SELECT count(*) FROM ORD",
                {nullptr, kReachesOrd}},
            ReachCase{
                "SettingKey",
                everyHost("CREATE TABLE ORD (N INTEGER, K CHAR(4) REFERENCES CUST (K) ON DELETE SET NULL);"
                          " INSERT INTO ORD VALUES (1, 'kept')"),
                "SELECT count(K) FROM ORD",
                {nullptr, "would change rows of ORD (key "}},
            ReachCase{"RestrictingKey",
                      everyHost("CREATE TABLE ORD (N INTEGER, K CHAR(4) REFERENCES CUST (K));"
                                " INSERT INTO ORD VALUES (1, 'kept')"),
                      "SELECT count(K) FROM ORD",
                      {nullptr, "foreign key constraint", "foreign key constraint fails"}},
            ReachCase{
                "DeleteTrigger",
                {"CREATE TABLE GONE (K CHAR(4)); CREATE TRIGGER CUST_GONE AFTER DELETE ON CUST"
                 " BEGIN INSERT INTO GONE VALUES (old.K); END",
                 "CREATE TABLE GONE (K CHAR(4)); CREATE FUNCTION GONE() RETURNS trigger LANGUAGE plpgsql"
                 " AS $$BEGIN INSERT INTO GONE VALUES (old.K); RETURN old; END$$;"
                 " CREATE TRIGGER CUST_GONE AFTER DELETE ON CUST FOR EACH ROW EXECUTE FUNCTION GONE()",
                 "CREATE TABLE GONE (K CHAR(4)); CREATE TRIGGER CUST_GONE AFTER DELETE ON CUST"
                 " FOR EACH ROW INSERT INTO GONE VALUES (OLD.K)"},
                "SELECT count(*) FROM GONE",
                {"would fire delete trigger CUST_GONE of ", "would fire delete trigger cust_gone of ",
                 "would fire delete trigger CUST_GONE of "}})),
    hostCaseName<ReachCase>);

// Keys that set their default, and rules, are PostgreSQL's.
INSTANTIATE_TEST_SUITE_P(
    PgUploadEndToEnd, ReplaceReach,
    ::testing::Combine(
        ::testing::Values(TestHostFactory::postgresql()),
        ::testing::Values(
            ReachCase{"DefaultSettingKey",
                      {"", "CREATE TABLE ORD (N INTEGER, K CHAR(4) DEFAULT 'kept' REFERENCES CUST (K)"
                           " ON DELETE SET DEFAULT); INSERT INTO ORD VALUES (1, 'kept')"},
                      "SELECT count(*) FROM ORD",
                      {nullptr, "would change rows of ord (key ord_k_fkey ON DELETE SET DEFAULT)"}},
            ReachCase{"KeyOnAChild",
                      {"", "CREATE TABLE CHILD () INHERITS (CUST); INSERT INTO CHILD VALUES ('kid', 'two');"
                           " ALTER TABLE CHILD ADD PRIMARY KEY (K);"
                           " CREATE TABLE ORD (N INTEGER, K CHAR(4) REFERENCES CHILD (K) ON DELETE CASCADE);"
                           " INSERT INTO ORD VALUES (1, 'kid')"},
                      "SELECT count(*) FROM ORD",
                      {nullptr, "would delete rows of ord (key ord_k_fkey ON DELETE CASCADE)"}},
            ReachCase{"DeleteRule",
                      {"", "CREATE TABLE GONE (K CHAR(4)); CREATE RULE CUST_GONE AS ON DELETE TO CUST"
                           " DO ALSO INSERT INTO GONE VALUES (old.K)"},
                      "SELECT count(*) FROM GONE",
                      {nullptr, "would run delete rule cust_gone of "}})),
    hostCaseName<ReachCase>);

// SAMPLE is the library of the embedded LOCAL host.
class SqliteUploadEndToEnd : public UploadFixture {
protected:
    SqliteUploadEndToEnd() : UploadFixture(TestHostFactory::sqlite()) {}
};

TEST_F(SqliteUploadEndToEnd, EverySampleFileComesBackAfterDownloadAndReplace)
{
    QString error;
    ASSERT_TRUE(keldor::ensureSampleHost(host->directory(), error)) << error.toStdString();
    const QStringList files =
        QString::fromStdString(host->scalar("SAMPLE", "SELECT group_concat(name) FROM"
                                                      " (SELECT name FROM sqlite_schema"
                                                      " WHERE type = 'table' ORDER BY name)"))
            .split(',', Qt::SkipEmptyParts);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        const QByteArray before = download("SAMPLE." + file);
        ASSERT_FALSE(before.isEmpty()) << file.toStdString();
        upload("SAMPLE." + file, pcFile("sample.txt", before), true);
        EXPECT_EQ(log->calls.last(), kUploaded) << file.toStdString();
        EXPECT_EQ(download("SAMPLE." + file), before) << file.toStdString();
    }
}

// A file of every type with an image, in the spellings each host's users
// write (SQLite) and with domains (PostgreSQL), holding NULLs, commas, quotes,
// leading and trailing blanks and a letter outside ASCII: downloaded,
// uploaded with replace and downloaded again, the PC files are the same and
// so are the rows as the host shows them. A PC file carries a NULL
// character value as blanks and a CHAR's trailing blanks are its padding,
// so the host's rows show character values without them.
struct RoundTripHost {
    std::string create;
    std::string rows;
};

class RoundTrip : public UploadEndToEnd {
protected:
    static const PerHost<RoundTripHost> &table()
    {
        static const PerHost<RoundTripHost> kTable = {
            {"CREATE TABLE RT (C CHAR(20), V VARCHAR(12), D DATE, T TIME, TS TIMESTAMP, P DECIMAL(9,2),"
             " S SMALLINT, I INTEGER, B BIGINT, TX TEXT, N NVARCHAR(10), NC NCHAR(4), I11 INT(11),"
             " TI TINYINT, MI MEDIUMINT, I8 INT8, DT DATETIME, DC DEC(7,2), CV CHARACTER VARYING(5))",
             "SELECT group_concat(row, ';') FROM (SELECT coalesce(rtrim(C), '') || '|' || coalesce(V, '')"
             " || '|' || quote(D) || '|' || quote(T) || '|' || quote(TS) || '|' || P || '|' || S || '|' || I"
             " || '|' || B || '|' || coalesce(TX, '') || '|' || coalesce(N, '') || '|' || "
             "coalesce(rtrim(NC), '')"
             " || '|' || I11 || '|' || TI || '|' || MI || '|' || I8 || '|' || quote(DT) || '|' || DC || '|'"
             " || coalesce(CV, '') AS row FROM RT ORDER BY I)"},
            {"CREATE DOMAIN code AS varchar(10); CREATE DOMAIN amount AS numeric(7,2);"
             " CREATE TABLE RT (C CHAR(20), V VARCHAR(12), D DATE, T TIME, TS TIMESTAMP, P DECIMAL(9,2),"
             " S SMALLINT, I INTEGER, B BIGINT, TX text, DM code, TV varchar, DA amount)",
             "SELECT string_agg(coalesce(rtrim(C), '') || '|' || coalesce(V, '') || '|' || coalesce(D::text, "
             "'NULL')"
             " || '|' || coalesce(T::text, 'NULL') || '|' || coalesce(TS::text, 'NULL') || '|' || P || '|' "
             "|| S"
             " || '|' || I || '|' || B || '|' || coalesce(TX, '') || '|' || coalesce(DM, '') || '|'"
             " || coalesce(TV, '') || '|' || DA, ';' ORDER BY I) FROM RT"},
            // The ODBC hosts: text with a length and no domains.
            RoundTripHost{
                "CREATE TABLE RT (C CHAR(20), V VARCHAR(12), D DATE, T TIME, TS DATETIME(6), P DECIMAL(9,2),"
                " S SMALLINT, I INTEGER, B BIGINT, TX VARCHAR(16), DM VARCHAR(10), TV VARCHAR(16), DA "
                "DECIMAL(7,2))",
                "SELECT group_concat(concat(coalesce(rtrim(C), ''), '|', coalesce(V, ''), '|', coalesce(D, "
                "'NULL'),"
                " '|', coalesce(T, 'NULL'), '|', coalesce(TS, 'NULL'), '|', P, '|', S, '|', I, '|', B, '|',"
                " coalesce(TX, ''), '|', coalesce(DM, ''), '|', coalesce(TV, ''), '|', DA) ORDER BY I "
                "SEPARATOR "
                "';')"
                " FROM RT"},
            RoundTripHost{
                "CREATE TABLE RT (C CHAR(20), V VARCHAR(12), D DATE, T TIME, TS TIMESTAMP, P DECIMAL(9,2),"
                " S SMALLINT, I INTEGER, B BIGINT, TX VARCHAR(16), DM VARCHAR(10), TV VARCHAR(16), DA "
                "NUMERIC(7,2))",
                "SELECT string_agg(coalesce(rtrim(C), '') || '|' || coalesce(V, '') || '|' || "
                "coalesce(D::text, "
                "'NULL') || '|' || coalesce(T::text, 'NULL') || '|' || coalesce(TS::text, 'NULL') || '|' || P"
                " || '|' || S || '|' || I || '|' || B || '|' || coalesce(TX, '') || '|' || coalesce(DM, '') "
                "|| "
                "'|'"
                " || coalesce(TV, '') || '|' || DA, ';' ORDER BY I) FROM RT"}};
        return kTable;
    }
};

INSTANTIATE_TEST_SUITE_P(Hosts, RoundTrip, allHosts(), hostParamName);

TEST_P(RoundTrip, KeepsThePcFileAndTheRows)
{
    const std::string common[] = {
        "'Fenwick, Daughters', ' leading', '2026-12-22', '13:45:00', '2026-01-02 10:00:00', 12345.67, -32768,"
        " 2147483647, -9223372036854775807, 'a,b \"c\" d'",
        "NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 0, NULL",
        "'\"quoted\" caf\xc3\xa9  ', 'x', '2000-02-29', '00:00:01', '1999-12-31 23:59:59.5', -0.05, 32767,"
        " -2147483648, 9223372036854775807, '  lead \xc3\xa9'"};
    const PerHost<std::vector<std::string>> extra = {
        {"'Caf\xc3\xa9', 'ab', 42, 7, -8388608, 9007199254740993, '2026-12-31 23:59:59', -12345.67, 'x,y'",
         "NULL, NULL, 0, 0, 0, 0, NULL, 0, NULL",
         "' n', '\xc3\xa9', -1, -128, 8388607, -1, '2000-01-01 00:00:00.123456', 0.5, '\"q\"'"},
        {"'dom,ain', 'tv\"q\"', 99999.99", "NULL, NULL, 0", "' d', '\xc3\xa9', -0.01"}};
    std::string sql = host->pick(table()).create + ";";
    for (size_t i = 0; i < 3; ++i)
        sql += "INSERT INTO RT VALUES(" + common[i] + ", " + host->pick(extra)[i] + ");";
    host->execute("TESTLIB", sql);
    // textwidth is a setting of the SQLite and PostgreSQL drivers.
    if (host->pick(PerHost<bool>{true, true, false, false}))
        host->useTextWidth(16);
    const std::string rows = host->scalar("TESTLIB", host->pick(table()).rows);

    const QByteArray first = download(testlib + ".RT");
    ASSERT_EQ(first.count("\r\n"), 3);
    EXPECT_TRUE(first.startsWith("Fenwick, Daughters   leading")) << first.toStdString();
    upload(testlib + ".RT", pcFile("rt.txt", first), true);
    ASSERT_EQ(log->calls.last(), kUploaded) << log->calls.join('\n').toStdString();
    EXPECT_EQ(download(testlib + ".RT"), first);
    EXPECT_EQ(host->scalar("TESTLIB", host->pick(table()).rows), rows);
}

// A system whose PC files are UTF-8: widths in bytes, so a value fills its
// field exactly when its UTF-8 does, and every byte comes back after a
// download, an upload with replace and a download.
class Utf8PcFiles : public UploadEndToEnd {};

INSTANTIATE_TEST_SUITE_P(Hosts, Utf8PcFiles, bothHosts(), hostParamName);

TEST_P(Utf8PcFiles, ARoundTripKeepsEveryByte)
{
    host->useCodePage("UTF-8");
    host->execute("TESTLIB", "CREATE TABLE U (K INTEGER, C CHAR(8), V VARCHAR(12))");
    // é, €, an emoji of four bytes and CJK; the second row fills both fields to the byte.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"caf\xC3\xA9", "\xE2\x82\xACuro"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE5\x85\xB8"},
        {"a\xE2\x82\xAC b", "  \xC3\xBC"}};
    std::vector<TextRow> rows;
    QByteArray expected;
    for (size_t k = 0; k < values.size(); ++k) {
        rows.push_back({std::to_string(k + 1), values[k].first, values[k].second});
        expected += "+0000000000" + QByteArray::number(qsizetype(k + 1)) + " "
                    + QByteArray::fromStdString(values[k].first).leftJustified(8, ' ')
                    + QByteArray::fromStdString(values[k].second).leftJustified(12, ' ') + "\r\n";
    }
    host->insert("TESTLIB", "U", rows);
    const auto hostRows = [&] {
        return host->scalar("TESTLIB",
                            host->pick(PerHost<std::string>{
                                "SELECT group_concat(K || '|' || rtrim(C) || '|' || V, ';')"
                                " FROM (SELECT * FROM U ORDER BY K)",
                                "SELECT string_agg(K || '|' || rtrim(C) || '|' || V, ';' ORDER BY K)"
                                " FROM U"}));
    };
    const std::string before = hostRows();

    const QByteArray first = download(testlib + ".U");
    EXPECT_EQ(first.toHex(' '), expected.toHex(' '));
    upload(testlib + ".U", pcFile("u.txt", first), true);
    ASSERT_EQ(log->calls.last(), kUploaded) << log->calls.join('\n').toStdString();
    EXPECT_EQ(download(testlib + ".U").toHex(' '), expected.toHex(' '));
    EXPECT_EQ(hostRows(), before);
}

// The member's name is as many bytes as its field is wide, which in UTF-8
// are fewer characters: the prompt names it whole, and nothing more.
// Notepad's byte order mark and the Ctrl+Z of COPY /A are no data to the
// window's upload either: the lines go in as they are.
TEST_P(Utf8PcFiles, AWindowsFileUploadsItsLines)
{
    host->useCodePage("UTF-8");
    host->execute("TESTLIB", "CREATE TABLE W (C CHAR(6)); INSERT INTO W VALUES ('caf\xC3\xA9'), ('plain')");
    const QByteArray before = download(testlib + ".W");
    ASSERT_EQ(before, "caf\xC3\xA9 \r\nplain \r\n");
    upload(testlib + ".W", pcFile("w.txt", "\xEF\xBB\xBF" + before + "\x1A"), true);
    EXPECT_EQ(log->calls.last(), kUploaded) << log->calls.join('\n').toStdString();
    EXPECT_EQ(download(testlib + ".W"), before);
}

TEST_P(Utf8PcFiles, TheMemberReplacedIsNamedByItsBytes)
{
    host->useCodePage("UTF-8");
    // 12 characters, 14 bytes: wider than the 10 a name's field has at least.
    const QString file = QString::fromUtf8("caf\xC3\xA9_cr\xC3\xA8me_x");
    host->execute("TESTLIB", "CREATE TABLE " + file.toStdString() + " (C CHAR(4)); INSERT INTO "
                                 + file.toStdString() + " VALUES ('a')");
    const QByteArray before = download(testlib + "." + file);
    upload(testlib + "." + file, pcFile("m.txt", before), true);
    // Its field's blanks pad it where the file's library has a longer name.
    const QRegularExpression prompt("^MsgBox \"Specified PC file will replace member " + file
                                    + " * in file ");
    EXPECT_EQ(log->only({"MsgBox"}).filter(prompt).size(), 1) << log->calls.join('\n').toStdString();
    EXPECT_EQ(log->calls.last(), kUploaded) << log->calls.join('\n').toStdString();
    EXPECT_EQ(download(testlib + "." + file), before);
}

// SQLite computes a generated column itself: Upload reads its bytes, which
// Download wrote, and leaves the value to the host. PostgreSQL refuses any
// value for a generated or an always-identity column, so an upload into such
// a file is refused, naming the column, before the member is cleared;
// MariaDB refuses it at the first rows, and the replace is rolled back.
TEST_P(UploadEndToEnd, GeneratedColumnsAreLeftToTheHost)
{
    host->execute("TESTLIB",
                  host->pick(PerHost<std::string>{
                      "CREATE TABLE G (N INTEGER, D INTEGER GENERATED ALWAYS AS (N * 2), C CHAR(4));",
                      "CREATE TABLE G (N INTEGER, D INTEGER GENERATED ALWAYS AS (N * 2) STORED,"
                      " C CHAR(4));"})
                      + "INSERT INTO G (N, C) VALUES (1, 'a'), (2, 'b')");
    const QByteArray before = download(testlib + ".G");
    ASSERT_EQ(before.count("\r\n"), 2);
    upload(testlib + ".G", pcFile("g.txt", before), true);
    EXPECT_EQ(download(testlib + ".G"), before);
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM G"), "2");
    if (host->pick(PerHost<bool>{true, false})) {
        EXPECT_TRUE(log->calls.contains(kUploaded)) << log->calls.join('\n').toStdString();
        return;
    }
    EXPECT_FALSE(log->calls.contains(kUploaded));
    // MariaDB names the column too, but behind the first 100 characters that a box shows.
    if (host->pick(PerHost<bool>{true, true, false}))
        EXPECT_FALSE(log->only({"MsgBox"}).filter("\"d\"").isEmpty()) << log->calls.join('\n').toStdString();
}

class MariadbUploadEndToEnd : public UploadFixture {
protected:
    MariadbUploadEndToEnd() : UploadFixture(TestHostFactory::mariadb()) {}
};

// In its default strict mode the server refuses a blank ENUM (Download
// writes a NULL one so), while its driver reports the array of rows holding
// it a success with none of them inserted: the upload fails naming that
// line, and the replace is undone.
TEST_F(MariadbUploadEndToEnd, ARowRefusedInsideAnArrayFailsNamingItsLine)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    host->execute("TESTLIB",
                  "CREATE TABLE E (K CHAR(4), C ENUM('a','b')); INSERT INTO E VALUES ('old', 'b')");
    QByteArray lines;
    for (int item = 1; item <= 2500; ++item)
        lines += QByteArray::number(item).leftJustified(4) + (item == 1500 ? " " : "a") + "\r\n";
    desktop.wholeMessages = true;
    upload(testlib + ".E", pcFile("e.txt", lines), true);

    const QStringList boxes = log->only({"MsgBox"}).filter("KLD");
    ASSERT_EQ(boxes.size(), 1) << log->calls.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(": item 1500\" 16 ")) << boxes[0].toStdString();
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM E"), "1");
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT K FROM E"), "old");
}

// A YEAR is imaged as a packed number; the year 0000 goes back as the number
// 0, which the server keeps as 0000 where its text would be the year 2000.
TEST_F(MariadbUploadEndToEnd, TheYearZeroComesBackAsZero)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    host->execute("TESTLIB",
                  "CREATE TABLE Y (K CHAR(2), Y YEAR); INSERT INTO Y VALUES ('a', 0), ('b', 1999)");
    const QByteArray before = download(testlib + ".Y");
    upload(testlib + ".Y", pcFile("y.txt", before), true);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT group_concat(Y ORDER BY K) FROM Y"), "0000,1999");
    EXPECT_EQ(download(testlib + ".Y"), before);
}

// Rows of 30 kB: 1,000 of them are more than the server takes in one
// packet, so they go in several arrays, each below it.
TEST_F(MariadbUploadEndToEnd, WideRowsUploadInArraysBelowTheServersPacket)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    constexpr int kFields = 15, kWidth = 2000, kRows = 1000;
    std::string columns;
    for (int i = 0; i < kFields; ++i)
        columns += (i ? ", V" : "V") + std::to_string(i) + " VARCHAR(" + std::to_string(kWidth)
                   + ") CHARACTER SET latin1";
    host->execute("TESTLIB", "CREATE TABLE W (" + columns + ")");
    ASSERT_LT(std::stoll(host->scalar("TESTLIB", "SELECT @@max_allowed_packet")),
              int64_t(kFields) * kWidth * kRows);
    QByteArray lines;
    for (int row = 1; row <= kRows; ++row) {
        for (int i = 0; i < kFields; ++i)
            lines += QByteArray(kWidth, char('a' + (row + i) % 26));
        lines += "\r\n";
    }
    upload(testlib + ".W", pcFile("w.txt", lines), true);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM W"), std::to_string(kRows));
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT sum(length(V0) + length(V14)) FROM W"),
              std::to_string(2 * kWidth * kRows));
}

class PostgresqlOdbcUploadEndToEnd : public UploadFixture {
protected:
    PostgresqlOdbcUploadEndToEnd() : UploadFixture(TestHostFactory::postgresqlOdbc()) {}
};

// psqlODBC gives a boolean as text, 1 or 0, and a NULL one downloads as
// blanks, which come back as NULL.
TEST_F(PostgresqlOdbcUploadEndToEnd, BooleansComeBackWithTheirNulls)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    host->execute("TESTLIB", "CREATE TABLE B (K CHAR(2), F BOOLEAN);"
                             "INSERT INTO B VALUES ('a', true), ('b', false), ('c', NULL)");
    const QByteArray before = download(testlib + ".B");
    ASSERT_EQ(before.count("\r\n"), 3);
    upload(testlib + ".B", pcFile("b.txt", before), true);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT string_agg(coalesce(f::text, 'null'), ',' ORDER BY k) FROM b"),
              "true,false,null");
    EXPECT_EQ(download(testlib + ".B"), before);
}

// psqlODBC counts the rows of each marker set apart: a row the host took
// without inserting it (a trigger skipped it) fails the upload by its line.
TEST_F(PostgresqlOdbcUploadEndToEnd, ARowTheHostDidNotInsertFailsNamingItsLine)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    host->execute("TESTLIB",
                  "CREATE TABLE S (K INTEGER);"
                  "CREATE FUNCTION skip_1500() RETURNS trigger LANGUAGE plpgsql AS"
                  " $$ BEGIN IF NEW.k = 1500 THEN RETURN NULL; END IF; RETURN NEW; END $$;"
                  "CREATE TRIGGER skip BEFORE INSERT ON S FOR EACH ROW EXECUTE FUNCTION skip_1500()");
    QByteArray lines;
    for (int item = 1; item <= 2500; ++item)
        lines += "+" + QByteArray::number(item).rightJustified(11, '0') + " \r\n";
    desktop.wholeMessages = true;
    upload(testlib + ".S", pcFile("s.txt", lines), true);

    const QStringList boxes = log->only({"MsgBox"}).filter("KLD");
    ASSERT_EQ(boxes.size(), 1) << log->calls.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(": item 1500\" 16 ")) << boxes[0].toStdString();
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM S"), "0");
}

class PostgresqlUploadEndToEnd : public UploadFixture {
protected:
    PostgresqlUploadEndToEnd() : UploadFixture(TestHostFactory::postgresql()) {}
};

TEST_F(PostgresqlUploadEndToEnd, AnAlwaysIdentityColumnIsRefusedBeforeTheMemberIsCleared)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    host->execute("TESTLIB", "CREATE TABLE ID (K INTEGER GENERATED ALWAYS AS IDENTITY, C CHAR(4));"
                             "INSERT INTO ID (C) VALUES ('a'), ('b')");
    const QByteArray before = download(testlib + ".ID");
    upload(testlib + ".ID", pcFile("id.txt", before), true);
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_FALSE(log->only({"MsgBox"}).filter("\"k\"").isEmpty()) << log->calls.join('\n').toStdString();
    EXPECT_EQ(download(testlib + ".ID"), before);
}

}  // namespace

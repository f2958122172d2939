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
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <tuple>

namespace {

const QString kTitle = QStringLiteral("Keldor OLE Automation");
const QString kUploaded = RecordingDesktop::box("Upload completed Successfully!", 64, kTitle);

// Every kind of column: character, date and time, packed, and one (REAL)
// that a PC file does not carry.
std::string columns(const TestHost &host)
{
    return "(C CHAR(8), V VARCHAR(8), D DATE, T TIME, TS " + host.pick(kTimestampType)
           + ", P DECIMAL(9,2), N NUMERIC(5,0), S SMALLINT, I INTEGER, B BIGINT, F REAL)";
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
            "CREATE TABLE ALLTYPES" + columns(*host) + "; CREATE TABLE COPY" + columns(*host)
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
    EXPECT_FALSE(boxes.filter("KLD0105 item 3: ").isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT count(*) FROM KEYED"), "1");
    EXPECT_EQ(host->scalar("TESTLIB", "SELECT V FROM KEYED WHERE K = 'OLD'"), "kept");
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
    EXPECT_TRUE(boxes.last().startsWith("MsgBox \"KLD0105 item 2: ")) << boxes.last().toStdString();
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

}  // namespace

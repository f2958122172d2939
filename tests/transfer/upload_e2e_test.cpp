// Download and Upload against a real embedded SQLite host: a file of every
// column type comes back row for row, append and replace, a bad item or a
// missing PC file leaves the host as it was, and every SAMPLE file survives
// a download and an upload with replace.
#include "download.h"
#include "hostcomponent.h"
#include "recordingdesktop.h"
#include "samplehost.h"
#include "upload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

const QString kTitle = QStringLiteral("Keldor OLE Automation");
const QString kUploaded = RecordingDesktop::box("Upload completed Successfully!", 64, kTitle);

// Every kind of column: character, date and time, packed, and one (REAL)
// that a PC file does not carry.
const char kColumns[] = "(C CHAR(8), V VARCHAR(8), D DATE, T TIME, TS TIMESTAMP, P DECIMAL(9,2),"
                        " N NUMERIC(5,0), S SMALLINT, I INTEGER, B BIGINT, F REAL)";
// Where P's text starts in a line: C 8, V 8, D 10, T 8, TS 26.
constexpr int kPackedOffset = 60;

class UploadEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        hostDir = tmp.filePath("host");
        ASSERT_TRUE(QDir().mkpath(hostDir));
        QFile conf(tmp.filePath("systems.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[TEST]\ndriver = sqlite\npath = " + hostDir.toUtf8() + "\n");
        conf.close();
        hadSystems = qEnvironmentVariableIsSet("KELDOR_SYSTEMS");
        savedSystems = qgetenv("KELDOR_SYSTEMS");
        qputenv("KELDOR_SYSTEMS", conf.fileName().toUtf8());

        exec("TESTLIB", QByteArray("CREATE TABLE ALLTYPES") + kColumns + "; CREATE TABLE COPY" + kColumns + ";"
             "INSERT INTO ALLTYPES VALUES('Café', 'Crème', '2026-12-22', '13:45:00', '2026-12-22 13:45:00.000000',"
             " 12345.67, 99999, -32768, 2147483647, -9223372036854775807, 1.5);"
             "INSERT INTO ALLTYPES VALUES('Z', '', '1999-01-01', '00:00:00', '1999-01-01 00:00:00.000000',"
             " -0.05, -1, 0, 0, 0, NULL);"
             "INSERT INTO ALLTYPES VALUES('a b  c', 'x\ty', '2000-02-29', '23:59:59', '2000-02-29 23:59:59.999999',"
             " 0, 0, 32767, -2147483648, 9223372036854775807, -2.25);");

        inputs.selectedIndex = 0;
        inputs.systemName = [](int32_t) { return QStringLiteral("TEST"); };
    }

    void TearDown() override
    {
        if (hadSystems)
            qputenv("KELDOR_SYSTEMS", savedSystems);
        else
            qunsetenv("KELDOR_SYSTEMS");
    }

    void exec(const QString &library, const QByteArray &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(QDir(hostDir).filePath(library + ".db")).constData(), &db),
                  SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    QStringList tables(const QString &library)
    {
        QStringList names;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(QDir(hostDir).filePath(library + ".db")).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name", -1, &statement,
                           nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return names;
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

    std::string lastCall() const { return log->calls.isEmpty() ? std::string() : log->calls.last().toStdString(); }

    QTemporaryDir tmp;
    QString hostDir;
    bool hadSystems = false;
    QByteArray savedSystems;

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingDesktop desktop{log};
    keldor::HostComponent component;
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};
    TransferInputs inputs;
};

TEST_F(UploadEndToEnd, DownloadedRowsUploadIntoAnEmptiedCopy)
{
    const QByteArray original = download("testlib.alltypes");
    ASSERT_EQ(original.count("\r\n"), 3);
    upload("testlib.copy", pcFile("rows.txt", original), true);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(download("TESTLIB.COPY"), original);
}

TEST_F(UploadEndToEnd, AppendOrReplace)
{
    const QString rows = pcFile("rows.txt", download("TESTLIB.ALLTYPES"));
    const QByteArray original = download("TESTLIB.ALLTYPES");
    upload("TESTLIB.COPY", rows, false);
    upload("TESTLIB.COPY", rows, false);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(download("TESTLIB.COPY"), original + original);

    upload("TESTLIB.COPY", rows, true);
    EXPECT_EQ(log->calls.last(), kUploaded);
    EXPECT_EQ(download("TESTLIB.COPY"), original);
    EXPECT_FALSE(storage.ReplaceExisting);
}

struct BadItemCase {
    const char *name;
    QByteArray (*spoil)(QByteArray line);
};

class UploadBadItem : public UploadEndToEnd, public ::testing::WithParamInterface<BadItemCase> {};

TEST_P(UploadBadItem, IsARowFailureThatLeavesTheHostAsItWas)
{
    const QByteArray original = download("TESTLIB.ALLTYPES");
    upload("TESTLIB.COPY", pcFile("rows.txt", original), false);
    const QByteArray before = download("TESTLIB.COPY");

    QList<QByteArray> lines = original.split('\n');
    lines[1] = GetParam().spoil(lines[1]);
    upload("TESTLIB.COPY", pcFile("bad.txt", lines.join('\n')), true);

    const QStringList boxes = log->only({"MsgBox"});
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith("MsgBox \"KLD0105 item 2: ")) << boxes.last().toStdString();
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_EQ(download("TESTLIB.COPY"), before);
}

INSTANTIATE_TEST_SUITE_P(
    UploadEndToEnd, UploadBadItem,
    ::testing::Values(BadItemCase{"WrongWidth", [](QByteArray line) { return line.remove(3, 1); }},
                      BadItemCase{"NumberThatDoesNotParse",
                                  [](QByteArray line) { return line.replace(kPackedOffset + 3, 1, "x"); }}),
    [](const ::testing::TestParamInfo<BadItemCase> &info) { return std::string(info.param.name); });

TEST_F(UploadEndToEnd, MissingPcFileLeavesAReplacedMemberIntact)
{
    upload("TESTLIB.ALLTYPES", tmp.filePath("missing.txt"), true);
    EXPECT_TRUE(log->calls.contains(RecordingDesktop::box(
        "PC file " + tmp.filePath("missing.txt") + " cannot be read: No such file or directory", 16, kTitle)))
        << log->calls.join('\n').toStdString();
    EXPECT_FALSE(log->calls.contains(kUploaded));
    EXPECT_TRUE(storage.ReplaceExisting);
    EXPECT_EQ(download("TESTLIB.ALLTYPES").count("\r\n"), 3);
}

TEST_F(UploadEndToEnd, EverySampleFileComesBackAfterDownloadAndReplace)
{
    QString error;
    ASSERT_TRUE(keldor::ensureSampleHost(hostDir, error)) << error.toStdString();
    const QStringList files = tables("SAMPLE");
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

// One LIBRARY.FILE text names one table for the upload's catalog look-ups,
// its clear and its INSERT and for the download, on every host: the text is
// read as the host reads an unquoted name, and a text it cannot read so is
// refused before the member is confirmed or cleared. Libraries named MAIN
// or TEMP, names SQLite keeps for itself, work like any other.
#include "download.h"
#include "hostcomponent.h"
#include "recordingdesktop.h"
#include "testhosts.h"
#include "upload.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

const QString kTitle = QStringLiteral("Keldor OLE Automation");
const QString kUploaded = RecordingDesktop::box("Upload completed Successfully!", 64, kTitle);
const QByteArray kNewRows = "NEW1\r\nNEW2\r\nNEW3\r\n";

// A host of one kind, a PC file of three new rows and the transfer objects.
class HostFileNames : public ::testing::Test {
protected:
    explicit HostFileNames(const TestHostFactory &factory) : factory_(factory) {}

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        host = factory_.make();
        requireHost(*host);
        if (IsSkipped() || HasFatalFailure())
            return;
        QFile file(tmp.filePath("rows.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kNewRows);
        inputs.selectedIndex = 0;
        inputs.systemName = [](int32_t) { return QStringLiteral("TEST"); };
    }

    // A table of two old rows; name as SQL writes it, quoted or not.
    void makeTable(const QString &base, const std::string &name)
    {
        host->execute(base, "CREATE TABLE " + name + " (C CHAR(4)); INSERT INTO " + name
                                + " VALUES('OLD1'); INSERT INTO " + name + " VALUES('OLD2')");
    }

    // The table's rows, "OLD1,OLD2" or "NEW1,NEW2,NEW3".
    std::string rows(const QString &base, const std::string &name)
    {
        const std::string c = host->pick(PerHost<std::string>{"group_concat(C, ',')", "string_agg(C, ',')",
                                                              "group_concat(C ORDER BY C SEPARATOR ',')"});
        return host->scalar(base, "SELECT " + c + " FROM (SELECT C FROM " + name + " ORDER BY C) AS r");
    }

    void upload(const QString &hostFile)
    {
        storage.ReplaceExisting = true;
        inputs.hostFileText = hostFile;
        inputs.pcFilePath = tmp.filePath("rows.txt");
        log->calls.clear();
        Upload(context, diagnostics).Upload_Click(inputs);
    }

    QByteArray download(const QString &hostFile)
    {
        inputs.hostFileText = hostFile;
        inputs.pcFilePath = tmp.filePath("download.txt");
        log->calls.clear();
        Download(context, diagnostics).Download_Click(inputs);
        QFile file(inputs.pcFilePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool confirmed() const
    {
        for (const QString &call : log->calls) {
            if (call.contains("Specified PC file will replace member"))
                return true;
        }
        return false;
    }

    QString shown() const { return log->calls.join(u'\n'); }

    const TestHostFactory factory_;
    QTemporaryDir tmp;
    std::unique_ptr<TestHost> host;  // before the objects: it outlives their sessions

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingDesktop desktop{log};
    keldor::HostComponent component;
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};
    TransferInputs inputs;
};

struct NameCase {
    const char *name;
    PerHost<std::string> table;  // as SQL creates it in library LIB
    QString file;                // the FILE of LIB.FILE as typed
    PerHost<bool> uploads;       // false: refused before the member is confirmed
};

void PrintTo(const NameCase &nameCase, std::ostream *out)
{
    *out << nameCase.name;
}

class HostFileNameCases : public HostFileNames,
                          public ::testing::WithParamInterface<std::tuple<TestHostFactory, NameCase>> {
protected:
    HostFileNameCases() : HostFileNames(std::get<0>(GetParam())) {}
};

TEST_P(HostFileNameCases, ReplaceClearsAndFillsTheTableTheTextNamesOrNothing)
{
    const NameCase &nameCase = std::get<1>(GetParam());
    const std::string &table = host->pick(nameCase.table);
    makeTable("LIB", table);
    const QString text = host->library("LIB") + u'.' + nameCase.file;
    upload(text);
    if (host->pick(nameCase.uploads)) {
        EXPECT_EQ(log->calls.last(), kUploaded) << shown().toStdString();
        EXPECT_EQ(rows("LIB", table), "NEW1,NEW2,NEW3");
        EXPECT_EQ(download(text), "NEW1\r\nNEW2\r\nNEW3\r\n") << shown().toStdString();
    } else {
        EXPECT_FALSE(confirmed()) << shown().toStdString();
        EXPECT_NE(log->calls.last(), kUploaded);
        EXPECT_EQ(rows("LIB", table), "OLD1,OLD2");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostFileNameCases,
    ::testing::Combine(
        allHosts(),
        // An ODBC driver tells no characters beyond letters, digits and _ that
        // its host reads unquoted: a $ is refused there.
        ::testing::Values(
            NameCase{"Dollar", {"t$1", "t$1"}, "t$1", {true, true, false, false}},
            NameCase{"DollarTypedUpper", {"t$1", "t$1"}, "T$1", {true, true, false, false}},
            NameCase{"NonAscii", {"café", "café"}, "café", {true, true}},
            NameCase{
                "KeywordAfterLibrary", {"\"select\"", "\"select\"", "`select`"}, "select", {false, true}},
            NameCase{"DollarFirst", {"\"$t\"", "\"$t\"", "`$t`"}, "$t", {false, false}},
            NameCase{"Hyphen", {"\"a-b\"", "\"a-b\"", "`a-b`"}, "a-b", {false, false}},
            NameCase{"Blank", {"\"a b\"", "\"a b\"", "`a b`"}, "a b", {false, false}},
            NameCase{"BlanksAround", {"t", "t"}, " t  ", {true, true}},
            NameCase{"Quoted", {"t", "t"}, "\"t\"", {false, false}},
            NameCase{"QuoteInside", {"\"a\"\"b\"", "\"a\"\"b\"", "`a\"b`"}, "a\"b", {false, false}})),
    hostCaseName<NameCase>);

// A name typed in another case than the table's: MariaDB's download reads
// it by its case on Linux, as the upload's look-up (without regard to case) does not.
INSTANTIATE_TEST_SUITE_P(
    CaseBlindNames, HostFileNameCases,
    ::testing::Combine(::testing::Values(TestHostFactory::sqlite(), TestHostFactory::postgresql(),
                                         TestHostFactory::postgresqlOdbc()),
                       ::testing::Values(NameCase{"MixedCase", {"Mixed", "Mixed"}, "mIxEd", {true, true}},
                                         NameCase{
                                             "NonAsciiTypedUpper", {"café", "café"}, "CAFé", {true, true}})),
    hostCaseName<NameCase>);

class OwnSchemaNames : public HostFileNames, public ::testing::WithParamInterface<TestHostFactory> {
protected:
    OwnSchemaNames() : HostFileNames(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Hosts, OwnSchemaNames, allHosts(), hostParamName);

// On SQLite, MAIN.db and TEMP.db beside LIB.db.
TEST_P(OwnSchemaNames, LibrariesMainAndTempWorkLikeAnyOther)
{
    makeTable("LIB", "T");
    makeTable("MAIN", "T");
    makeTable("TEMP", "U");
    host->execute("TEMP", "INSERT INTO U VALUES('NEW2')");
    const QString main = host->library("MAIN");
    const QString temp = host->library("TEMP");

    EXPECT_EQ(download(host->library("LIB") + ".T"), "OLD1\r\nOLD2\r\n") << shown().toStdString();
    EXPECT_EQ(download(main + ".T"), "OLD1\r\nOLD2\r\n") << shown().toStdString();
    upload(main.toLower() + ".t");
    EXPECT_EQ(log->calls.last(), kUploaded) << shown().toStdString();
    EXPECT_EQ(rows("MAIN", "T"), "NEW1,NEW2,NEW3");
    EXPECT_EQ(rows("LIB", "T"), "OLD1,OLD2");
    // Both names as typed, in one query, quoted or not.
    const QString quote = host->pick(PerHost<QString>{"\"", "\"", "`"});
    EXPECT_EQ(download(main + ".T WHERE C IN (SELECT C FROM " + quote + host->folded(temp) + quote + " . U)"),
              "NEW2\r\n")
        << shown().toStdString();

    upload(temp + ".U");
    EXPECT_EQ(log->calls.last(), kUploaded) << shown().toStdString();
    EXPECT_EQ(rows("TEMP", "U"), "NEW1,NEW2,NEW3");
}

class PgHostFileNames : public HostFileNames {
protected:
    PgHostFileNames() : HostFileNames(TestHostFactory::postgresql()) {}
};

// Two tables differing only in case: the unquoted text names the lower-case one.
TEST_F(PgHostFileNames, ReplaceOfOneOfTwoTablesDifferingInCaseTouchesOnlyIt)
{
    makeTable("LIB", "t$1");
    makeTable("LIB", "\"T$1\"");
    upload(host->library("LIB") + ".t$1");
    EXPECT_EQ(log->calls.last(), kUploaded) << shown().toStdString();
    EXPECT_EQ(rows("LIB", "t$1"), "NEW1,NEW2,NEW3");
    EXPECT_EQ(rows("LIB", "\"T$1\""), "OLD1,OLD2");
}

// The server cuts a longer name to its first 63 bytes (in its encoding, not
// characters), which may name another table: refused naming the text before
// anything is read, written or cleared.
TEST_F(PgHostFileNames, ANameLongerThanTheServerKeepsIsRefusedNotCut)
{
    const std::string ascii(63, 'a');
    std::string accented;
    for (int i = 0; i < 31; ++i)
        accented += "\xC3\xA9";
    for (const auto &[kept, typed] :
         {std::pair{ascii, ascii + "_2026"}, std::pair{accented + "x", accented + "xy"}}) {
        makeTable("LIB", kept);
        const QString text = host->library("LIB") + u'.' + QString::fromStdString(typed);
        SCOPED_TRACE(typed);
        // As much of it as a box of 100 characters shows.
        const QString named = QString::fromStdString(typed).left(20);
        const QString pcFile = tmp.filePath("download.txt");
        QFile::remove(pcFile);

        download(text);
        EXPECT_FALSE(QFile::exists(pcFile));
        EXPECT_FALSE(log->only({"MsgBox"})
                         .filter("name longer than the server keeps: identifier \"" + named)
                         .isEmpty())
            << shown().toStdString();

        upload(text);
        EXPECT_FALSE(confirmed()) << shown().toStdString();
        EXPECT_FALSE(log->only({"MsgBox"})
                         .filter("name longer than the 63 bytes the server keeps: " + named)
                         .isEmpty())
            << shown().toStdString();
        EXPECT_EQ(rows("LIB", kept), "OLD1,OLD2");
    }
}

}  // namespace

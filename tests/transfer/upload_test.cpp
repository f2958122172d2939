// Upload_Click against the scripted automation objects and the recording
// desktop: the whole dialogue with the host, every ending, the parsing of
// the host file text, the rows made of the PC file's items, StringToBytes.
#include "upload.h"

#include "codepage.h"
#include "failingdevice.h"
#include "recordingdesktop.h"
#include "scriptedcomponent.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Call logs compared as lines, so that a failure shows where they part.
std::string lines(const QStringList &calls)
{
    return calls.join(u'\n').toStdString();
}

const QString kTitle = QStringLiteral("Keldor OLE Automation");
// The member name is shown at its full catalog width of 10: ORDERS, four padding blanks, then the
// blank before "in". Trimming the name in the product code would therefore break every comparison
// with this text.
const QString kPrompt = QStringLiteral("Specified PC file will replace member ORDERS     in file ORDERS. "
                                       "Press No if you do not wish to proceed");

// Creation order matters as much as the names, since the logs are compared line by line. Tests
// that end before the first host call expect exactly this list and then their box.
const QStringList kCreated = {"new errors",  "new connection", "new request",     "new format",
                              "new catalog", "new sqlca",      "new paramFormat", "new maintenance"};
// Releases come in the same order as the creations in kCreated, not in reverse.
const QStringList kReleased = {"release errors",      "release connection", "release request",
                               "release format",      "release catalog",    "release sqlca",
                               "release paramFormat", "release maintenance"};
// Ending for steps that fail without an open request to close: the pointer goes back to normal and
// the objects are released, with neither CloseRequest nor a read of the SQL code.
const QStringList kConnectionFailure = QStringList{"Pointer(Normal)"} + kReleased;
// Ending for failures while a request is in use: the request is closed first, then the pointer is
// restored, and the SQL code is read before the objects go, because sqlca is itself among those
// released.
const QStringList kRequestFailure =
    QStringList{"request.CloseRequest()", "Pointer(Normal)", "sqlca.SqlCode"} + kReleased;
// The same calls as kConnectionFailure, under a separate name because here the upload is turned
// down by a check or by the user, not by a failed host call.
const QStringList kRejected = QStringList{"Pointer(Normal)"} + kReleased;

// Builds the log entry of a message box under the common title. The styles expected in these tests
// are 16 for errors, 64 for completion and 276 for the confirmation question.
QString box(const QString &prompt, int style)
{
    return RecordingDesktop::box(prompt, style, kTitle);
}

// The calls of the fixture's upload (two items, replace set), property reads left out.
const QStringList kSuccess = kCreated
                             + QStringList{
                                 "Pointer(Hourglass)",
                                 "errors.Setup()",
                                 "connection.Open(SYS)",
                                 "connection.Connect()",
                                 "request.SetSqlca()",
                                 "connection.SetCommitMode(0)",
                                 "connection.SetLockWaitSeconds(5)",
                                 "format.SetPcConversionLong(1)",
                                 "request.Create()",
                                 "catalog.Create()",
                                 "catalog.QueryMembers(MYLIB,ORDERS,*,67108864)",
                                 "request.Describe()",
                                 "format.GetFieldLength(1)",
                                 "catalog.GetData(21,501)",
                                 "Beep",
                                 box(kPrompt, 276),
                                 "catalog.QueryFields(MYLIB,ORDERS,*,268435456)",
                                 "request.Describe()",
                                 "format.GetFieldLength(1)",
                                 "catalog.GetData(61,501)",
                                 "request.PrepareStatement(Insrt01,INSERT INTO MYLIB.ORDERS VALUES(?,?,?))",
                                 "request.SetParameterFormat()",
                                 "request.DescribeParameters(Insrt01)",
                                 "maintenance.Create()",
                                 "maintenance.ClearMember(MYLIB,ORDERS,ORDERS    )",
                                 "request.SetParameterData(AAA,501)",
                                 "request.Execute(Insrt01)",
                                 "request.SetParameterData(BBB,501)",
                                 "request.Execute(Insrt01)",
                                 "request.CloseRequest()",
                                 "connection.Disconnect()",
                                 "Pointer(Normal)",
                                 box("Upload completed Successfully!", 64),
                             };

// kSuccess up to and including the n-th call that is entry.
QStringList successUpTo(const QString &entry, int n = 1)
{
    // Each call is appended before it is tested, which is what makes the prefix include the match.
    // With n = 2, "request.Describe()" runs past the member query and stops at the describe of the
    // fields.
    QStringList prefix;
    for (const QString &call : kSuccess) {
        prefix << call;
        // The short circuit matters: n goes down only on a matching call, so other entries do not
        // use up the count.
        if (call == entry && --n == 0)
            return prefix;
    }
    // Reached when the entry is absent or occurs fewer than n times. The failure is recorded
    // without stopping the test, and the whole of kSuccess is returned.
    ADD_FAILURE() << "no " << entry.toStdString();
    return prefix;
}

// Puts a device in place of the PC file that delivers the good bytes and then fails, through the
// NewPcFile hook. A real file cannot easily be made to break off in the middle of reading.
class UploadFromFailingDevice : public Upload {
public:
    UploadFromFailingDevice(TransferContext &context, Diagnostics &diagnostics, QByteArray good)
        : Upload(context, diagnostics), good_(std::move(good))
    {}

protected:
    std::unique_ptr<QIODevice> NewPcFile(const QString &, QString &) override
    {
        // Path and error text are both ignored, so opening succeeds and the failure shows up
        // during reading. good_ is kept, so a further call would get the same bytes again.
        return std::make_unique<FailingDevice>(good_);
    }

private:
    QByteArray good_;
};

// Fixture with a complete, working upload: a test changes one input or one scripted result and
// compares the log. The scripted component and the desktop write to the same log, which is how
// host calls, boxes, beeps and pointer changes can be checked in one sequence.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // invalid directory.
        ASSERT_TRUE(dir.isValid());
        inputs.selectedIndex = 2;
        // Recording the index lets tests check both which system was looked up and whether the
        // lookup took place at all.
        inputs.systemName = [this](int32_t index) {
            askedFor << index;
            return QStringLiteral("SYS");
        };
        // Lower case on purpose: the expected calls name MYLIB and ORDERS, so every test also
        // passes through the upper-casing.
        inputs.hostFileText = QStringLiteral("mylib.orders");
        inputs.pcFilePath = pcFile("AAA\r\nBBB\r\n");
        // Members: a 10-byte member field in 20-byte rows; fields: three 20-byte rows.
        script->descriptions = {{{{10, "MEMBER"}, {10, "FILE"}}, 20}, {{{10, "NAME"}, {10, "TEXT"}}, 20}};
        // The member data is 20 bytes and is fetched with GetData(21,...), one more than its
        // length; the 60 bytes of field data likewise with 61. 60 bytes in 20-byte rows make three
        // fields, hence the three markers in the INSERT. The 'f' filler puts no 0 in the second
        // column, which would make a replace be refused.
        script->catalogResults = {{"ORDERS    ORDERS    "}, {QByteArray(60, 'f')}};
        storage.ReplaceExisting = true;
    }

    QString pcFile(const QByteArray &bytes)
    {
        // The same file name is used each time and truncated, so a test that calls this again
        // overwrites the content written by SetUp.
        QFile file(dir.filePath("upload.txt"));
        // An ASSERT would not compile here, since it returns without a value and this function
        // returns a QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return file.fileName();
    }

    void run()
    {
        // A new Upload for each run, while storage, messages and script live on in the fixture.
        // That is what lets a test look at what one transfer leaves for the next.
        Upload upload(context, diagnostics);
        upload.Upload_Click(inputs);
    }
    QStringList calls() const { return script->log->withoutProperties(); }
    // The confirmation names member, and the member cleared is it.
    void expectTheMemberReplaced(const QString &member) const
    {
        // value(0) yields an empty string if no box was shown, so a missing confirmation fails the
        // comparison instead of indexing past the end.
        EXPECT_EQ(script->log->only({"MsgBox"}).value(0),
                  box("Specified PC file will replace member " + member
                          + " in file ORDERS. Press No if you do not wish to proceed",
                      276));
        EXPECT_EQ(script->log->only({"maintenance.ClearMember"}),
                  QStringList{"maintenance.ClearMember(MYLIB,ORDERS," + member + ")"});
    }

    // The members below are initialised in declaration order and build on each other: component
    // and desktop need script, context needs the four before it, diagnostics needs context.
    // Reordering them would use objects before they are constructed.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    ScriptedComponent component{script};
    RecordingDesktop desktop{script->log};
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};
    QTemporaryDir dir;
    TransferInputs inputs;
    QList<int32_t> askedFor;
};

TEST_F(UploadTest, WholeSuccessfulUpload)
{
    run();
    // Property reads in their places: FieldCount before each GetFieldLength,
    // DataLength before GetData and DataLength, RowLength for the field count.
    QStringList expected = kSuccess;
    // Each insertion shifts what follows, so positions are looked up afresh by neighbouring call
    // instead of being written as numbers.
    expected.insert(expected.indexOf("connection.SetCommitMode(0)"), "connection.CodePageName");
    expected.insert(expected.indexOf("format.GetFieldLength(1)"), "format.FieldCount");
    expected.insert(expected.indexOf("catalog.GetData(21,501)"), "catalog.DataLength");
    // GetFieldLength(1) occurs twice: indexOf above finds the one for the members, lastIndexOf the
    // one for the fields.
    expected.insert(expected.lastIndexOf("format.GetFieldLength(1)"), "format.FieldCount");
    const qsizetype fields = expected.indexOf("catalog.GetData(61,501)");
    // Both reads go in at the same index, so the one inserted second comes first: the log must
    // show DataLength, RowLength, GetData(61,501).
    expected.insert(fields, "format.RowLength");
    expected.insert(fields, "catalog.DataLength");
    // The row image's width, for the lines the PC file reader reads whole.
    expected.insert(expected.indexOf("request.DescribeParameters(Insrt01)") + 1, "paramFormat.RowLength");
    EXPECT_EQ(lines(script->log->calls), lines(expected));

    EXPECT_EQ(askedFor, QList<int32_t>{2});
    // The length of 4 takes in the literal's closing zero, which is part of the row buffer sent to
    // the host.
    EXPECT_EQ(script->parameterRows, (std::vector<QByteArray>{QByteArray("AAA", 4), QByteArray("BBB", 4)}));
    // The replace wish holds for one transfer: once the member has been cleared, the next upload
    // appends unless it is set again.
    EXPECT_FALSE(storage.ReplaceExisting);
    EXPECT_EQ(messages.msgTitle, kTitle);
    // Still the style of the confirmation, although the completion box with style 64 came later:
    // that box does not go through these members.
    EXPECT_EQ(messages.msgStyle, 276);
}

TEST_F(UploadTest, ObjectsStayUntilTheNextTransferReplacesThem)
{
    run();
    // Success logs no releases at all; the objects remain in the shared storage.
    EXPECT_TRUE(storage.errors && storage.connection && storage.request && storage.format && storage.catalog
                && storage.sqlca && storage.paramFormat && storage.maintenance);
    script->log->calls.clear();
    // The script picks its descriptions and catalog results by these counters. Without the reset
    // the second upload would not start again with the member data.
    script->describes = script->catalogQueries = 0;
    run();
    // Each new object is created before it displaces the old one, so creations and releases
    // alternate.
    EXPECT_EQ(lines(calls().mid(0, 4)),
              lines({"new errors", "release errors", "new connection", "release connection"}));
}

// One failing host call and the ending it must lead to. Codes {0, 5} let the first call pass and
// fail the second, which goes with an occurrence of 2 when the prefix is cut from kSuccess.
struct EndingCase {
    const char *name;
    QString call;               // whose code is scripted
    std::deque<int32_t> codes;  // one a call, the last for all later ones
    QString failing;            // as logged
    int occurrence;
    QStringList ending;
};

void PrintTo(const EndingCase &c, std::ostream *out)
{
    *out << c.name;
}

class UploadEndings : public UploadTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(UploadEndings, EndAsTheFailedStepDemands)
{
    const EndingCase &c = GetParam();
    script->setCodes(c.call, c.codes);
    run();
    // The comparison covers the whole log, so it also proves that no further step is tried after
    // the failing one.
    EXPECT_EQ(lines(calls()), lines(successUpTo(c.failing, c.occurrence) + c.ending));
    // Unlike success, a failure empties the shared storage, here sampled by the first two objects
    // and the last.
    EXPECT_FALSE(storage.errors || storage.connection || storage.maintenance);
}

INSTANTIATE_TEST_SUITE_P(
    Upload, UploadEndings,
    ::testing::Values(
        EndingCase{"Open", "connection.Open", {5}, "connection.Open(SYS)", 1, kConnectionFailure},
        EndingCase{"Connect", "connection.Connect", {5}, "connection.Connect()", 1, kConnectionFailure},
        EndingCase{"SetSqlca", "request.SetSqlca", {5}, "request.SetSqlca()", 1, kConnectionFailure},
        EndingCase{"RequestCreate", "request.Create", {5}, "request.Create()", 1, kConnectionFailure},
        EndingCase{"CatalogCreate", "catalog.Create", {5}, "catalog.Create()", 1, kConnectionFailure},
        EndingCase{"QueryMembers",
                   "catalog.QueryMembers",
                   {5},
                   "catalog.QueryMembers(MYLIB,ORDERS,*,67108864)",
                   1,
                   kRequestFailure},
        EndingCase{"MemberDescribe", "request.Describe", {5}, "request.Describe()", 1, kRequestFailure},
        EndingCase{"MemberFieldLength",
                   "format.GetFieldLength",
                   {5},
                   "format.GetFieldLength(1)",
                   1,
                   kRequestFailure},
        EndingCase{"CatalogGetData",
                   "catalog.GetData",
                   {5},
                   "catalog.GetData(21,501)",
                   1,
                   QStringList{box("Data length 20", 16)} + kRequestFailure},
        EndingCase{
            "MaintenanceCreate", "maintenance.Create", {5}, "maintenance.Create()", 1, kConnectionFailure},
        EndingCase{"ClearMember",
                   "maintenance.ClearMember",
                   {5},
                   "maintenance.ClearMember(MYLIB,ORDERS,ORDERS    )",
                   1,
                   kRequestFailure},
        EndingCase{"QueryFields",
                   "catalog.QueryFields",
                   {5},
                   "catalog.QueryFields(MYLIB,ORDERS,*,268435456)",
                   1,
                   kRequestFailure},
        EndingCase{"FieldDescribe", "request.Describe", {0, 5}, "request.Describe()", 2, kRequestFailure},
        EndingCase{"FieldFieldLength",
                   "format.GetFieldLength",
                   {0, 5},
                   "format.GetFieldLength(1)",
                   2,
                   kRequestFailure},
        EndingCase{"PrepareStatement",
                   "request.PrepareStatement",
                   {5},
                   "request.PrepareStatement(Insrt01,INSERT INTO MYLIB.ORDERS VALUES(?,?,?))",
                   1,
                   kRequestFailure},
        EndingCase{"SetParameterFormat",
                   "request.SetParameterFormat",
                   {5},
                   "request.SetParameterFormat()",
                   1,
                   kRequestFailure},
        EndingCase{"DescribeParameters",
                   "request.DescribeParameters",
                   {5},
                   "request.DescribeParameters(Insrt01)",
                   1,
                   kRequestFailure},
        EndingCase{"SetParameterData",
                   "request.SetParameterData",
                   {5},
                   "request.SetParameterData(AAA,501)",
                   1,
                   kRequestFailure},
        EndingCase{
            "SecondExecute", "request.Execute", {0, 5}, "request.Execute(Insrt01)", 2, kRequestFailure},
        EndingCase{"CloseRequest", "request.CloseRequest", {5}, "request.CloseRequest()", 1, kRequestFailure},
        EndingCase{
            "Disconnect", "connection.Disconnect", {5}, "connection.Disconnect()", 1, kConnectionFailure}),
    [](const ::testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.name); });

TEST_F(UploadTest, FailureReportsSqlcaThenMessages)
{
    script->setCode("maintenance.ClearMember", -1);
    script->sqlCode = -803;
    script->messages = {"KEL0101 member is locked"};
    run();
    // Seven entries are expected: the hourglass and the confirmation at 0 and 1, closing the
    // request and the normal pointer at 2 and 3, the SQL code at 4, the host message at 5 and the
    // first release at 6. So the user sees the reports while the objects still exist.
    const QStringList reports =
        script->log->only({"request.CloseRequest", "Pointer", "MsgBox", "release errors"});
    // Fatal, because the checks below index into the list.
    ASSERT_EQ(reports.size(), 7) << lines(reports);
    EXPECT_EQ(lines(reports.mid(2, 2)), lines({"request.CloseRequest()", "Pointer(Normal)"}));
    EXPECT_TRUE(reports[4].startsWith("MsgBox \"SQLCode -803 ")) << reports[4].toStdString();
    EXPECT_TRUE(reports[5].startsWith("MsgBox \"KEL0101 member is locked ")) << reports[5].toStdString();
    EXPECT_EQ(reports[6], "release errors");
}

TEST_F(UploadTest, FailingClearMemberStillClearsReplaceExisting)
{
    script->setCode("maintenance.ClearMember", 5);
    run();
    // The flag goes down even when the clearing fails, so a repeated upload would append unless
    // replacing is chosen again.
    EXPECT_FALSE(storage.ReplaceExisting);
}

TEST_F(UploadTest, WithoutReplaceTheMemberIsNotClearedButStillNamedInThePrompt)
{
    storage.ReplaceExisting = false;
    run();
    QStringList expected = kSuccess;
    // The field rows themselves are fetched just for the check that a replace needs; the number of
    // fields comes from the lengths alone. maintenance.Create() stays in the expected calls, as
    // the object is made in either case.
    expected.removeOne("catalog.GetData(61,501)");
    expected.removeOne("maintenance.ClearMember(MYLIB,ORDERS,ORDERS    )");
    EXPECT_EQ(lines(calls()), lines(expected));
}

TEST_F(UploadTest, ReplaceIntoFieldsWithoutAnImageIsRefusedBeforeTheMemberIsCleared)
{
    // Three 20-byte rows, a name in the first 10 bytes and a number in the next 10: ID has 6, NOTE
    // and BODY have 0. The two with 0 are the ones the message must list.
    script->catalogResults[1] = {"ID        6         NOTE      0         BODY      0         "};
    run();
    const QString why =
        "PC file " + inputs.pcFilePath
        + " cannot replace the rows of MYLIB.ORDERS: a PC file does not carry its fields NOTE,"
          " BODY, which replacing would empty. Nothing was changed";
    // The refusal comes after the user has confirmed but before the INSERT is prepared and the
    // member cleared, and it leaves the replace wish standing.
    EXPECT_EQ(lines(calls()),
              lines(successUpTo("catalog.GetData(61,501)") + QStringList{box(why, 16)} + kRejected));
    EXPECT_TRUE(storage.ReplaceExisting);

    // An append adds rows and empties nothing.
    storage.ReplaceExisting = false;
    script->log->calls.clear();
    script->describes = script->catalogQueries = 0;
    run();
    EXPECT_TRUE(calls().endsWith(box("Upload completed Successfully!", 64)));
}

TEST_F(UploadTest, AnswerNoEndsRejectedWithoutAnotherHostCall)
{
    desktop.answers = {MsgAnswer::No};
    run();
    // After a No not even CloseRequest or Disconnect is called; the objects are simply released.
    EXPECT_EQ(lines(calls()), lines(successUpTo(box(kPrompt, 276)) + kRejected));
    EXPECT_TRUE(storage.ReplaceExisting);
}

TEST_F(UploadTest, NoSystemSelected)
{
    inputs.selectedIndex = -1;
    run();
    // The input checks run after the objects are created but before the hourglass and the first
    // host call, so neither appears here.
    EXPECT_EQ(lines(calls()),
              lines(kCreated + QStringList({"Beep", box("System name must be selected", 16)}) + kRejected));
    // With nothing selected, the name lookup must not be called with -1.
    EXPECT_TRUE(askedFor.isEmpty());
}

TEST_F(UploadTest, EmptyHostFileTextHasNoBeep)
{
    inputs.hostFileText.clear();
    run();
    EXPECT_EQ(
        lines(calls()),
        lines(kCreated + QStringList{box("Ombrix Library.file name must be specified", 16)} + kRejected));
    // The system name was already fetched, which shows that the system is checked before the host
    // file.
    EXPECT_EQ(askedFor, QList<int32_t>{2});
}

TEST_F(UploadTest, BlankHostFileTextPassesButAnEmptyPcFilePathDoesNot)
{
    // Only emptiness is tested for the host file, so three blanks get through and the next check,
    // the one for the PC file, ends the upload.
    inputs.hostFileText = "   ";
    inputs.pcFilePath.clear();
    run();
    EXPECT_EQ(lines(calls()),
              lines(kCreated + QStringList{box("PC file name must be specified", 16)} + kRejected));
}

TEST_F(UploadTest, FailedSetupIsReportedAndTheUploadGoesOn)
{
    script->setCode("errors.Setup", -3);
    run();
    QStringList expected = kSuccess;
    const qsizetype open = expected.indexOf("connection.Open(SYS)");
    // Inserted in reverse at one index: the pointer change, put in last, stands before the box.
    // The hourglass is not set again afterwards.
    expected.insert(open, box("hlxsvSetup failed; rc=-3", 16));
    expected.insert(open, "Pointer(Normal)");
    EXPECT_EQ(lines(calls()), lines(expected));
}

TEST_F(UploadTest, ProgressCountsTheRowsEveryHundredAndTwentyEight)
{
    QByteArray items;
    for (int i = 0; i < 300; ++i)
        items += "ITEM\r\n";
    inputs.pcFilePath = pcFile(items);
    run();
    // Of 300 rows, the multiples of 128 are reported; the next would be 384, and the remaining 44
    // rows bring no report of their own.
    EXPECT_EQ(desktop.progress, std::vector<qint64>({128, 256}));
    EXPECT_EQ(calls().last(), box("Upload completed Successfully!", 64));
}

TEST_F(UploadTest, EmptyPcFileInsertsNothingAndSucceeds)
{
    inputs.pcFilePath = pcFile("");
    run();
    const QStringList finish = {"request.CloseRequest()", "connection.Disconnect()", "Pointer(Normal)",
                                box("Upload completed Successfully!", 64)};
    EXPECT_EQ(lines(calls()),
              lines(successUpTo("maintenance.ClearMember(MYLIB,ORDERS,ORDERS    )") + finish));
}

// library and file are the names passed to the catalog and maintenance calls, target is the form
// used in the SQL text; the two differ in blanks and quoting.
struct SplitCase {
    const char *name;
    QString hostFileText;
    QString library;
    QString file;
    QString target;  // what the INSERT statement names
};

void PrintTo(const SplitCase &c, std::ostream *out)
{
    *out << c.name;
}

class UploadSplit : public UploadTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(UploadSplit, LibraryFileAndStatement)
{
    const SplitCase &c = GetParam();
    inputs.hostFileText = c.hostFileText;
    run();
    const QString names = c.library + "," + c.file;
    // The filter "catalog.Query" matches both queries. The order is checked too: the statement is
    // prepared before the member is cleared, so a statement the host refuses costs no data.
    EXPECT_EQ(
        lines(script->log->only({"catalog.Query", "maintenance.ClearMember", "request.PrepareStatement"})),
        lines({"catalog.QueryMembers(" + names + ",*,67108864)",
               "catalog.QueryFields(" + names + ",*,268435456)",
               "request.PrepareStatement(Insrt01,INSERT INTO " + c.target + " VALUES(?,?,?))",
               "maintenance.ClearMember(" + names + ",ORDERS    )"}));
    // The question names the file as split off, without its library.
    EXPECT_TRUE(script->log->calls.contains(box("Specified PC file will replace member ORDERS     in file "
                                                    + c.file + ". Press No if you do not wish to proceed",
                                                276)));
}

// The text is split at the first dot: A.B.C gives library A and file B.C. Host calls get the names
// with their blanks, while the statement trims them and quotes names holding a blank, dot or
// quote, doubling inner quotes. Without a library the statement names the file alone. Upper-casing
// leaves é as it is.
INSTANTIATE_TEST_SUITE_P(
    Upload, UploadSplit,
    ::testing::Values(SplitCase{"LibFile", "lib.file", "LIB", "FILE", "LIB.FILE"},
                      SplitCase{"FurtherDotsStayInTheFile", "A.B.C", "A", "B.C", "A.\"B.C\""},
                      SplitCase{"EmptyLibrary", ".F", "", "F", "F"},
                      SplitCase{"NoDotLeavesTheFileUnqualified", "orders", "", "ORDERS", "ORDERS"},
                      SplitCase{"NamesUntrimmedStatementWithoutBlanksAround", " my lib.x ", " MY LIB", "X ",
                                "\"MY LIB\".X"},
                      SplitCase{"DollarGoesUnquoted", "lib.t$1", "LIB", "T$1", "LIB.T$1"},
                      SplitCase{"OnlyAsciiUpperCased", "lib.café", "LIB", "CAFé", "LIB.CAFé"},
                      SplitCase{"TextCannotBecomeSql", "lib.t select * from pay --", "LIB",
                                "T SELECT * FROM PAY --", "LIB.\"T SELECT * FROM PAY --\""},
                      SplitCase{"QuotesDoubled", "lib.a\"b", "LIB", "A\"B", "LIB.\"A\"\"B\""}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// The number of markers is dataLength divided by rowLength, rounded with halves going to the even
// number: 250 / 100 = 2.5 gives 2, 350 / 100 = 3.5 gives 4. A row length of 0 must give no markers
// instead of a division by zero.
struct FieldCountCase {
    const char *name;
    int32_t dataLength;
    int32_t rowLength;
    QString values;
};

void PrintTo(const FieldCountCase &c, std::ostream *out)
{
    *out << c.name;
}

class UploadFieldCount : public UploadTest, public ::testing::WithParamInterface<FieldCountCase> {};

TEST_P(UploadFieldCount, OneMarkerPerField)
{
    // Index 1 is the field query; index 0, the member query, stays intact so that the upload gets
    // as far as the statement.
    script->catalogResults[1].dataLength = GetParam().dataLength;
    script->descriptions[1].rowLength = GetParam().rowLength;
    run();
    EXPECT_TRUE(script->log->calls.contains(
        "request.PrepareStatement(Insrt01,INSERT INTO MYLIB.ORDERS VALUES(" + GetParam().values + "))"));
}

INSTANTIATE_TEST_SUITE_P(Upload, UploadFieldCount,
                         ::testing::Values(FieldCountCase{"WholeRows", 60, 20, "?,?,?"},
                                           FieldCountCase{"HalfGoesDownToEven", 250, 100, "?,?"},
                                           FieldCountCase{"HalfGoesUpToEven", 350, 100, "?,?,?,?"},
                                           FieldCountCase{"NoFields", 0, 20, ""},
                                           FieldCountCase{"NoRowLength", 60, 0, ""}),
                         [](const ::testing::TestParamInfo<FieldCountCase> &info) {
                             return std::string(info.param.name);
                         });

struct RowsCase {
    const char *name;
    QByteArray file;
    std::vector<QByteArray> rows;  // each with its closing zero byte
};

void PrintTo(const RowsCase &c, std::ostream *out)
{
    *out << c.name;
}

class UploadRows : public UploadTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(UploadRows, EveryItemIsOneRowBuffer)
{
    inputs.pcFilePath = pcFile(GetParam().file);
    run();
    EXPECT_EQ(script->parameterRows, GetParam().rows);
    EXPECT_TRUE(calls().endsWith(box("Upload completed Successfully!", 64)));
}

// A comma ends an item just as CR, LF or CRLF does, so "A,B" makes two rows, not two columns.
// Leading blanks go, trailing ones stay. An open quote at the end of the file takes in the line
// end: AB, CR, LF and the zero make 5 bytes. The longest item, 32766 bytes, needs a buffer of
// 32767 with its zero.
INSTANTIATE_TEST_SUITE_P(
    Upload, UploadRows,
    ::testing::Values(
        RowsCase{"EmptyItem", ",", {QByteArray("", 1)}},
        RowsCase{"CommaGivesTwoRows", "A,B\r\n", {QByteArray("A", 2), QByteArray("B", 2)}},
        RowsCase{"QuotedKeepsCommas", "\"A,B\"\r\n", {QByteArray("A,B", 4)}},
        RowsCase{"LeadingBlanksDropped", "  AB \r\n", {QByteArray("AB ", 4)}},
        RowsCase{"LineEnds", "A\rB\nC\r\n", {QByteArray("A", 2), QByteArray("B", 2), QByteArray("C", 2)}},
        RowsCase{"EndOfFileInsideQuotes", "\"AB\r\n", {QByteArray("AB\r\n", 5)}},
        RowsCase{
            "BytesComeBackUnchanged", "\x80\x81\x9D\xE9\xFF\r\n", {QByteArray("\x80\x81\x9D\xE9\xFF", 6)}},
        RowsCase{"LongestItem", QByteArray(32766, 'x'), {QByteArray(32766, 'x') + '\0'}}),
    [](const ::testing::TestParamInfo<RowsCase> &info) { return std::string(info.param.name); });

TEST_F(UploadTest, UnreadablePcFileEndsBeforeTheMemberIsTouched)
{
    inputs.pcFilePath = dir.filePath("missing.txt");
    QFile missing(inputs.pcFilePath);
    // Opening the file here as well gets the system's own error text, so the expected message does
    // not depend on its wording.
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
    run();
    const QString why = "PC file " + inputs.pcFilePath + " cannot be read: " + missing.errorString();
    // The PC file is opened before the confirmation is asked, so the user is not questioned about
    // a file that cannot be used.
    EXPECT_EQ(lines(calls()),
              lines(successUpTo("catalog.GetData(21,501)") + QStringList{box(why, 16)} + kRequestFailure));
    EXPECT_TRUE(storage.ReplaceExisting);
}

TEST_F(UploadTest, ItemLongerThanARowBufferIsARowFailure)
{
    // One byte over the limit. The first item has already been inserted and the member cleared by
    // then; the upload stops at the second item, and CCC is never sent.
    inputs.pcFilePath = pcFile("AAA\r\n" + QByteArray(32767, 'x') + "\r\nCCC\r\n");
    run();
    EXPECT_EQ(lines(calls()),
              lines(successUpTo("request.Execute(Insrt01)")
                    + QStringList{box("Item 2 is longer than 32,766 characters", 16)} + kRequestFailure));
    EXPECT_EQ(script->parameterRows.size(), 1u);
}

TEST_F(UploadTest, ReadErrorInTheMiddleIsARowFailure)
{
    // BB has no line end when the error comes. At a normal end of file it would be a row, so the
    // error must be told apart from the end, or a cut-off item would reach the host.
    UploadFromFailingDevice upload(context, diagnostics, "AAA\r\nBB");
    upload.Upload_Click(inputs);
    const QString why = "Item 2 of PC file " + inputs.pcFilePath + " cannot be read: Input/output error";
    EXPECT_EQ(lines(calls()),
              lines(successUpTo("request.Execute(Insrt01)") + QStringList{box(why, 16)} + kRequestFailure));
}

// The codes of the whole text are written, then zeros up to and including index byteLen. "AB" with
// 4 gives zeros at 2, 3 and 4. "ABC" with 1 still writes all three codes but no zero, since index
// 1 is already passed, and the rest of the buffer keeps its content.
TEST(StringToBytesTest, FillsCodesThenZeros)
{
    struct Case {
        QString data;
        int16_t byteLen;
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"AB", 2, QByteArray(3, 'x'), QByteArray("AB\0", 3)},
        {"", 0, QByteArray(1, 'x'), QByteArray(1, '\0')},
        {"AB", 4, QByteArray(5, 'x'), QByteArray("AB\0\0\0", 5)},
        {"ABC", 1, QByteArray(5, 'x'), "ABCxx"},
        {QStringLiteral(u"\u00E9\u20AC"), 2, QByteArray(3, 'x'), QByteArray("\xE9\x80\0", 3)},
        // No code in Windows-1252: a character beyond it, a lone surrogate.
        {QStringLiteral(u"\u0100") + QChar(char16_t(0xD800)), 2, QByteArray(3, 'x'), QByteArray("??\0", 3)},
        {"ABC", 3, QByteArray(), QByteArray("ABC\0", 4)},  // a buffer too small grows
    };
    for (const Case &c : cases) {
        QByteArray buffer = c.before;
        Upload::StringToBytes(c.data, c.byteLen, buffer);
        EXPECT_EQ(buffer, c.after) << c.data.toStdString();
    }
}

// Covers the byte values to which Windows-1252 assigns no character as well: they must survive the
// way to text and back, or binary content in a PC file would change.
TEST(StringToBytesTest, EveryByteComesBackFromItsCharacter)
{
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    // The explicit length is needed because the first byte is zero; a view made from the pointer
    // alone would be empty.
    const QString text = keldor::CodePage::windows1252().toUnicode(std::string_view(all.constData(), 256));
    QByteArray buffer(257, 'x');
    Upload::StringToBytes(text, 256, buffer);
    EXPECT_EQ(buffer, all + '\0');
}

TEST_F(UploadTest, TheMemberNameIsDecodedWithTheHostsCodePage)
{
    script->codePageName = "ISO-8859-15";
    // Byte A4 is the euro sign in ISO-8859-15 but the currency sign in Windows-1252, so decoding
    // with the wrong code page shows up in the name.
    script->catalogResults[0].data = "\xa4URO      ORDERS    ";

    run();

    const QString member = QString::fromUtf8("\u20acURO      ");
    expectTheMemberReplaced(member);
}

// The member's field is 10 bytes wide: in UTF-8 fewer characters, and none of the next field's.
TEST_F(UploadTest, AUtf8MemberNameIsItsFieldsBytes)
{
    script->codePageName = "UTF-8";
    // The euro sign takes three bytes, URO three and the blanks four: 10 bytes but 8 characters.
    // Cutting 10 characters from the decoded row would add OR from the next field.
    script->catalogResults[0].data = "\xe2\x82\xacURO    ORDERS    ";

    run();

    const QString member = QString::fromUtf8("\u20acURO    ");
    expectTheMemberReplaced(member);
}

// Opening a pipe for reading normally blocks until somebody opens it for writing, so without the
// check on the kind of file this test would hang instead of failing.
TEST_F(UploadTest, APipeIsRefusedWithoutWaitingForAWriterBeforeAnythingIsCleared)
{
    inputs.pcFilePath = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(inputs.pcFilePath).constData(), 0600), 0);

    run();

    EXPECT_EQ(lines(calls()),
              lines(successUpTo("catalog.GetData(21,501)") << box(
                        "PC file " + inputs.pcFilePath
                            + " cannot be read: it is neither a regular file nor a character device",
                        16) << kRequestFailure));
}

TEST_F(UploadTest, DevNullIsAnEmptyFileAsBefore)
{
    // A character device, which the check on the kind of file lets through; it delivers no bytes
    // and so no rows.
    inputs.pcFilePath = "/dev/null";

    run();

    EXPECT_EQ(script->log->only({"MsgBox"}).last(), box("Upload completed Successfully!", 64));
    EXPECT_TRUE(script->parameterRows.empty());
}

}  // namespace

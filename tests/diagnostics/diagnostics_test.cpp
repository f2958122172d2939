// DisplayErrors, DisplaySQLCA and ReleaseObjects against scripted objects and
// the recording desktop, asserting whole call sequences.
#include "diagnostics.h"
#include "recordingdesktop.h"
#include "scriptedcomponent.h"

#include <gtest/gtest.h>

namespace {

// The order in which the eight references are let go. Tests compare it as a list, so a changed
// order fails as much as a missing release.
const QStringList kReleases = {"release errors",      "release connection", "release request",
                               "release format",      "release catalog",    "release sqlca",
                               "release paramFormat", "release maintenance"};

// The desktop and the component write to one log, so a test can assert how message boxes and
// object calls interleave.
class DiagnosticsTest : public ::testing::Test {
protected:
    DiagnosticsTest() : desktop(script->log), component(script) {}

    void createAll()
    {
        storage.errors = component.newErrorList();
        storage.connection = component.newConnection();
        storage.request = component.newRequest();
        storage.format = component.newDataFormat();
        storage.catalog = component.newCatalog();
        storage.sqlca = component.newSqlCa();
        storage.paramFormat = component.newParameterFormat();
        storage.maintenance = component.newFileMaintenance();
        // Drops whatever the creations logged, so that a test sees only the calls made by
        // diagnostics.
        script->log->calls.clear();
    }
    bool allEmpty() const
    {
        return !storage.errors && !storage.connection && !storage.request && !storage.format
               && !storage.catalog && !storage.sqlca && !storage.paramFormat && !storage.maintenance;
    }
    static QString box(const QString &message)
    {
        // Pads a short message with blanks and cuts a long one, both to exactly 100 characters; an
        // empty message becomes 100 blanks.
        return RecordingDesktop::box(message.leftJustified(100, ' ', true), 16, "Keldor OLE Automation");
    }

    // Comes first because members are built in the order of declaration, and the desktop and the
    // component both need it.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    RecordingDesktop desktop;
    ScriptedComponent component;
    SharedStorage storage;
    // Start values unlike those the displays set, so a test can tell a member that was changed
    // from one left alone.
    MessageMembers messages{"earlier title", 33};
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};
};

TEST_F(DiagnosticsTest, DisplayErrorsShowsEachMessageFittedTo100CharactersThenReleases)
{
    // 8 + 120 = 128 characters, so the box must lose the last 28.
    const QString longMessage = QString("HLX0042 ") + QString(120, 'x');
    script->messages = {"HLX0001 Host not reached", longMessage, ""};
    createAll();

    diagnostics.DisplayErrors();

    // Count is read once and index 0 is asked for each time; the three calls yield the three
    // messages in turn.
    QStringList expected = {"errors.Count",
                            "errors.GetMessage(0)",
                            box("HLX0001 Host not reached"),
                            "errors.GetMessage(0)",
                            box(longMessage.left(100)),
                            "errors.GetMessage(0)",
                            box("")};
    expected << kReleases;
    EXPECT_EQ(script->log->calls, expected);
    EXPECT_TRUE(allEmpty());
    EXPECT_EQ(messages.msgTitle, "Keldor OLE Automation");
    // The boxes show style 16, yet the stored style keeps its start value; only the title is
    // changed.
    EXPECT_EQ(messages.msgStyle, 33);
}

TEST_F(DiagnosticsTest, DisplayErrorsShowsMessagesBeyondTheFifth)
{
    for (int i = 1; i <= 7; ++i)
        script->messages << QString("HLX000%1 message %1").arg(i);
    createAll();

    diagnostics.DisplayErrors();

    QStringList boxes = script->log->only({"MsgBox"});
    ASSERT_EQ(boxes.size(), 7);
    EXPECT_EQ(boxes[6], box("HLX0007 message 7"));
    EXPECT_EQ(script->log->only({"errors.Count"}).size(), 1);
}

TEST_F(DiagnosticsTest, DisplayErrorsWithNoMessagesOnlyReleases)
{
    createAll();
    diagnostics.DisplayErrors();
    // A count of 0 means no GetMessage and no box, but the releases still happen.
    QStringList expected = {"errors.Count"};
    expected << kReleases;
    EXPECT_EQ(script->log->calls, expected);
}

TEST_F(DiagnosticsTest, EmptyReferencesAreNoFault)
{
    diagnostics.DisplayErrors();
    diagnostics.DisplaySQLCA();
    diagnostics.ReleaseObjects();
    EXPECT_TRUE(script->log->calls.isEmpty());
    EXPECT_TRUE(allEmpty());

    // Two of the eight are set: just these are released, in the usual order, and the empty ones
    // between them are skipped.
    storage.request = component.newRequest();
    storage.maintenance = component.newFileMaintenance();
    diagnostics.ReleaseObjects();
    EXPECT_EQ(script->log->only({"release"}), QStringList({"release request", "release maintenance"}));
    EXPECT_TRUE(allEmpty());
}

TEST_F(DiagnosticsTest, DisplaySQLCAJoinsTheFieldsOfTheCommunicationArea)
{
    script->sqlCode = -204;
    script->module = "QSQOPEN";
    script->sqlState = "42704";
    script->sqlErrml = 12;
    // Elements 2 to 4 are not set and appear as 0. The hyphen that joins the numbers stands beside
    // the minus sign, so 7 and -3 give "7--3".
    script->sqlErrd[0] = 7;
    script->sqlErrd[1] = -3;
    script->sqlErrd[5] = 2147483647;
    createAll();

    diagnostics.DisplaySQLCA();

    EXPECT_EQ(script->log->only({"MsgBox"}),
              QStringList({RecordingDesktop::box("SQLCode -204 Module QSQOPEN SQLSTATE 42704 SQLerrml 12 "
                                                 "Six digit SQLERRD 7--3-0-0-0-2147483647",
                                                 64, "Keldor OLE Automation - SQLCA information")}));
    EXPECT_EQ(messages.msgStyle, 64);
    // Unlike DisplayErrors, this display leaves the objects in storage.
    EXPECT_FALSE(allEmpty());
}

TEST_F(DiagnosticsTest, DisplaySQLCAWithSqlCodeZeroShowsNothingButSetsTheMembers)
{
    createAll();
    diagnostics.DisplaySQLCA();
    // The code alone is read: at 0 the other fields are not fetched and no box is shown.
    EXPECT_EQ(script->log->calls, QStringList({"sqlca.SqlCode"}));
    EXPECT_EQ(messages.msgTitle, "Keldor OLE Automation - SQLCA information");
    EXPECT_EQ(messages.msgStyle, 64);
}

}  // namespace

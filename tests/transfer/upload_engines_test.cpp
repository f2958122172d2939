// Upload into MariaDB tables of engines that cannot roll back (Aria,
// MyISAM, MEMORY), through its ODBC driver: refused before the confirmation
// box with a box naming the member and its engine, with or without replace,
// the table as it was; an InnoDB table of the same shape takes the rows.
#include "download.h"
#include "hostcomponent.h"
#include "recordingdesktop.h"
#include "testhosts.h"
#include "upload.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kUploaded =
    RecordingDesktop::box("Upload completed Successfully!", 64, QStringLiteral("Keldor OLE Automation"));

class UploadEngines : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        requireHost(*host);
        if (IsSkipped() || HasFatalFailure())
            return;
        library = host->library("ENGLIB");
        std::string sql = "CREATE TABLE SRC (K INTEGER PRIMARY KEY, V CHAR(4));"
                          "INSERT INTO SRC VALUES (1, 'new1'), (2, 'new2'), (3, 'new3');";
        for (const char *engine : {"Aria", "MyISAM", "MEMORY", "InnoDB"})
            sql += std::string("CREATE TABLE T_") + engine + " (K INTEGER PRIMARY KEY, V CHAR(4)) ENGINE="
                   + engine + "; INSERT INTO T_" + engine + " VALUES (1, 'old1'), (2, 'old2');";
        host->execute("ENGLIB", sql);
        inputs.selectedIndex = 0;
        inputs.systemName = [](int32_t) { return QStringLiteral("TEST"); };
        // Three rows whose first two keys are the tables' own.
        inputs.hostFileText = library + ".SRC";
        inputs.pcFilePath = tmp.filePath("rows.txt");
        Download(context, diagnostics).Download_Click(inputs);
        ASSERT_TRUE(log->calls.last().startsWith("MsgBox \"Successfully Downloaded 3 rows")) << lastCall();
    }

    void upload(const std::string &table, bool replace)
    {
        storage.ReplaceExisting = replace;
        inputs.hostFileText = library + "." + QString::fromStdString(table);
        log->calls.clear();
        Upload(context, diagnostics).Upload_Click(inputs);
    }

    std::string rows(const std::string &table)
    {
        return host->scalar("ENGLIB", "SELECT GROUP_CONCAT(K, V ORDER BY K) FROM " + table);
    }

    std::string lastCall() const
    {
        return log->calls.isEmpty() ? std::string() : log->calls.last().toStdString();
    }

    QTemporaryDir tmp;
    std::unique_ptr<TestHost> host = TestHostFactory::mariadb().make();  // outlives the sessions
    QString library;

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingDesktop desktop{log};
    keldor::HostComponent component;
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};
    TransferInputs inputs;
};

TEST_F(UploadEngines, ATableThatCannotRollBackIsRefusedBeforeTheConfirmation)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const std::string engine : {"Aria", "MyISAM", "MEMORY"}) {
        for (const bool replace : {true, false}) {
            SCOPED_TRACE(engine + (replace ? " with replace" : " without replace"));
            const std::string table = "T_" + engine;
            upload(table, replace);
            const QString calls = log->calls.join(u'\n');
            EXPECT_FALSE(calls.contains(QStringLiteral("Specified PC file will replace member")))
                << calls.toStdString();
            EXPECT_FALSE(log->calls.contains(kUploaded));
            EXPECT_TRUE(calls.contains(QString::fromStdString("engine " + engine + " cannot roll back")))
                << calls.toStdString();
            EXPECT_TRUE(calls.contains(QString::fromStdString("member " + table + " of file ")))
                << calls.toStdString();
            EXPECT_EQ(rows(table), "1old1,2old2") << calls.toStdString();
        }
    }
}

TEST_F(UploadEngines, ATableThatRollsBackTakesTheRows)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    upload("T_InnoDB", true);
    EXPECT_TRUE(log->calls.contains(kUploaded)) << log->calls.join(u'\n').toStdString();
    EXPECT_EQ(rows("T_InnoDB"), "1new1,2new2,3new3");
}

}  // namespace

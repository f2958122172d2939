// The tarnwell program's command line run as a user's script runs it: a child
// process without a display and without QT_QPA_PLATFORM, on every real host.
// Its download is compared byte for byte with the window's download, its
// layout with the lines, its uploads and refusals with the host's rows, and a
// stop signal in the middle of a long transfer with the member as before.
#include "download.h"
#include "hostcomponent.h"
#include "recordingdesktop.h"
#include "systemsfile.h"
#include "terminalrun.h"
#include "testhosts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QProcessEnvironment scriptEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    return env;
}

void start(QProcess &process, const QStringList &args)
{
    process.setProcessEnvironment(scriptEnvironment());
    // Progress and messages are on standard error: that is what is waited for.
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(TARNWELL_EXE), args);
    ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
}

// Sends signal to the running process alone: one already gone has the id 0,
// which kill() takes for the whole process group, the test run's servers too.
void signalRunning(QProcess &process, int signal)
{
    const pid_t pid = pid_t(process.processId());
    ASSERT_GT(pid, 0) << "the process ended before the signal";
    ::kill(pid, signal);
}

// Runs tarnwell with args, input on its standard input (none: closed at once).
Finished tarnwell(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess process;
    start(process, args);
    Finished run;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QList<QByteArray> linesOf(const QByteArray &pcFile)
{
    QList<QByteArray> lines = pcFile.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        EXPECT_TRUE(line.endsWith('\r'));
        line.chop(1);
    }
    return lines;
}

struct ItemRow {
    int id;
    QString name;
    QString amount;  // as the host takes it
    QString day;
};

const std::vector<ItemRow> kItems = {
    {1, "Anvil", "12.50", "2026-01-31"},
    {-2, "", "-0.01", "2000-02-29"},
    {300, "Twelve chars", "9999999.99", "1999-12-31"},
    {4, "  lead", "0.00", "2026-12-23"},
};

// A host of one kind whose LIB.ITEMS holds kItems.
class CommandLineEndToEnd : public ::testing::TestWithParam<TestHostFactory> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        host = GetParam().make();
        requireHost(*host);
        if (IsSkipped() || HasFatalFailure())
            return;
        host->execute("LIB", "CREATE TABLE ITEMS(ID INTEGER, NAME CHAR(12), AMOUNT DECIMAL(9,2), DAY DATE)");
        std::vector<TextRow> rows;
        for (const ItemRow &r : kItems)
            rows.push_back(
                {std::to_string(r.id), r.name.toStdString(), r.amount.toStdString(), r.day.toStdString()});
        host->insert("LIB", "ITEMS", rows);
        hostFile = host->library() + ".ITEMS";
    }

    // The window's engine downloading to a PC file, as the window does it.
    QByteArray windowDownload()
    {
        auto log = std::make_shared<CallLog>();
        RecordingDesktop desktop(log);
        keldor::HostComponent component;
        SharedStorage storage;
        MessageMembers messages;
        TransferContext context{desktop, component, storage, messages};
        Diagnostics diagnostics(context);
        TransferInputs inputs;
        inputs.selectedIndex = 0;
        inputs.systemName = [](int32_t) { return QStringLiteral("TEST"); };
        inputs.hostFileText = hostFile;
        inputs.pcFilePath = tmp.filePath("window.txt");
        Download(context, diagnostics).Download_Click(inputs);
        return readFile(inputs.pcFilePath);
    }

    std::string count() { return host->scalar("LIB", "SELECT count(*) FROM ITEMS"); }
    std::string digest()
    {
        return host->scalar("LIB", "SELECT sum(ID) || '/' || min(rtrim(NAME)) || '/' || max(DAY) FROM ITEMS");
    }

    QTemporaryDir tmp;
    std::unique_ptr<TestHost> host;
    QString hostFile;
};

INSTANTIATE_TEST_SUITE_P(Hosts, CommandLineEndToEnd, allHosts(), hostParamName);

TEST_P(CommandLineEndToEnd, DownloadIsTheWindowsDownloadToTheByteToAFileAndToStandardOutput)
{
    const QByteArray window = windowDownload();
    ASSERT_EQ(linesOf(window).size(), qsizetype(kItems.size()));

    const Finished toFile = tarnwell({"download", "TEST", hostFile, tmp.filePath("cli.txt")});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    EXPECT_EQ(toFile.err, QByteArray()) << "nothing but what --verbose asks for";
    EXPECT_EQ(toFile.out, QByteArray());
    EXPECT_TRUE(readFile(tmp.filePath("cli.txt")) == window);

    const Finished toStdout = tarnwell({"download", "TEST", hostFile, "-"});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
    EXPECT_TRUE(toStdout.out == window) << toStdout.out.toStdString();

    const Finished verbose = tarnwell({"download", "--verbose", "TEST", hostFile, tmp.filePath("v.txt")});
    // A progress line of the one block, then the success box.
    EXPECT_TRUE(verbose.err.startsWith("4 rows so far, ")
                && verbose.err.endsWith(" s\nKeldor OLE Automation: Successfully Downloaded 4 rows\n"))
        << verbose.err.toStdString();
}

TEST_P(CommandLineEndToEnd, DescribedColumnsCutEveryLineIntoItsFields)
{
    const QList<QByteArray> lines = linesOf(windowDownload());
    const Finished run = tarnwell({"describe", "--json", "TEST", hostFile});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject layout = QJsonDocument::fromJson(run.out).object();
    const QJsonArray fields = layout["fields"].toArray();
    ASSERT_EQ(fields.size(), 4) << run.out.toStdString();
    const QStringList names = {"ID", "NAME", "AMOUNT", "DAY"};
    const QList<int> types = {6, 1, 6, 7};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(fields[f]["name"].toString(), host->folded(names[f]));
        EXPECT_EQ(fields[f]["type"].toInt(), types[f]);
    }
    EXPECT_EQ(fields[2]["scale"].toInt(), 2);
    EXPECT_EQ(fields[2]["hostType"].toString(), "PACKED(9,2)");
    ASSERT_EQ(lines.size(), qsizetype(kItems.size()));
    for (std::size_t k = 0; k < kItems.size(); ++k) {
        const QByteArray &line = lines[qsizetype(k)];
        EXPECT_EQ(line.size(), layout["lineLength"].toInt());
        const auto cut = [&](int f) {
            return QString::fromLatin1(line.mid(fields[f]["start"].toInt() - 1, fields[f]["length"].toInt()));
        };
        const ItemRow &r = kItems[k];
        EXPECT_EQ(cut(0).trimmed().toInt(), r.id) << line.toStdString();
        EXPECT_EQ(cut(1), r.name.leftJustified(12));
        EXPECT_EQ(cut(2).toDouble(), r.amount.toDouble()) << cut(2).toStdString();
        EXPECT_EQ(cut(3), r.day);
    }

    const Finished text = tarnwell({"describe", "TEST", hostFile});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains("PACKED(9,2)")) << text.out.toStdString();
}

TEST_P(CommandLineEndToEnd, UploadAddsOrReplacesFromAFileAndFromStandardInput)
{
    const QByteArray pcFile = windowDownload();
    const QString path = tmp.filePath("window.txt");
    const std::string before = digest();

    const Finished adds = tarnwell({"upload", "--yes", "TEST", hostFile, path});
    EXPECT_EQ(adds.exitCode, 0) << adds.err.toStdString();
    EXPECT_EQ(adds.err, QByteArray());
    EXPECT_EQ(count(), "8");

    const Finished replaces = tarnwell({"upload", "--replace", "--yes", "TEST", hostFile, path});
    EXPECT_EQ(replaces.exitCode, 0) << replaces.err.toStdString();
    EXPECT_EQ(count(), "4");
    EXPECT_EQ(digest(), before);

    const Finished fromStdin =
        tarnwell({"upload", "--replace", "--yes", "TEST", hostFile, "-"}, pcFile + pcFile);
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err.toStdString();
    EXPECT_EQ(count(), "8");
    EXPECT_TRUE(windowDownload() == pcFile + pcFile);
}

TEST_P(CommandLineEndToEnd, UploadWithoutYesAndWithoutATerminalChangesNothing)
{
    const QString path = tmp.filePath("other.txt");
    windowDownload();
    ASSERT_TRUE(QFile::copy(tmp.filePath("window.txt"), path));
    const std::string before = digest();
    for (const QStringList &options : {QStringList{}, QStringList{"--replace"}}) {
        const Finished run = tarnwell(QStringList{"upload"} + options + QStringList{"TEST", hostFile, path});
        EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("--yes is needed without a terminal")) << run.err.toStdString();
        EXPECT_EQ(count(), "4");
        EXPECT_EQ(digest(), before);
    }
}

// On a terminal the upload asks, and only a yes goes on; the answer is read
// as it is typed, a line at a time.
TEST_P(CommandLineEndToEnd, UploadOnATerminalAsksAndOnlyAYesGoesOn)
{
    windowDownload();
    const QString path = tmp.filePath("window.txt");
    struct Answer {
        const char *typed;
        int exitCode;
        const char *count;
    };
    for (const Answer &answer : {Answer{"n", 3, "4"}, Answer{"", 3, "4"}, Answer{"y", 0, "8"}}) {
        const TerminalRun run = runOnTerminal(
            {"upload", "--quiet", "TEST", hostFile.toStdString(), QFile::encodeName(path).toStdString()},
            "[y/N] ", std::string(answer.typed));
        EXPECT_EQ(run.exitCode, answer.exitCode) << answer.typed << ": " << run.seen;
        EXPECT_EQ(count(), answer.count) << answer.typed;
    }
}

// Every failure box is one whole line, the SQLCA box too, past the window's
// 100 characters; the success box waits for --verbose.
TEST_P(CommandLineEndToEnd, EveryFailureBoxIsOneWholeLineTheSqlcaBoxToo)
{
    // The longest name PostgreSQL keeps whole: its message runs past 100 characters.
    const QByteArray file = "NOSUCHFILE_" + QByteArray(50, 'X');
    const Finished run = tarnwell({"download", "TEST", host->library() + "." + file, tmp.filePath("x.txt")});
    EXPECT_EQ(run.exitCode, 1);
    const QList<QByteArray> lines = run.err.split('\n');
    ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Keldor OLE Automation - SQLCA information: SQLCode -"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Keldor OLE Automation: KLD0204 ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].toUpper().contains(file)) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QByteArray());
}

TEST_P(CommandLineEndToEnd, EveryExitCode)
{
    windowDownload();
    const QString pcFile = tmp.filePath("window.txt");
    const QString missing = tmp.filePath("missing.txt");
    const struct {
        QStringList args;
        int exitCode;
        const char *message;  // in standard error
    } cases[] = {
        {{"download", "TEST", hostFile, tmp.filePath("ok.txt")}, 0, ""},
        {{"download", "TEST", host->library() + ".NOSUCHFILE", tmp.filePath("x.txt")},
         1,
         "Keldor OLE Automation: "},
        {{"describe", "TEST", host->library() + ".NOSUCHFILE"}, 1, "Keldor OLE Automation: "},
        {{"download", "NOSUCHSYSTEM", hostFile, tmp.filePath("x.txt")},
         2,
         "no host system named NOSUCHSYSTEM"},
        {{"upload", "--yes", "NOSUCHSYSTEM", hostFile, pcFile}, 2, "no host system named NOSUCHSYSTEM"},
        {{"download", "TEST", "", tmp.filePath("x.txt")}, 2, "You must enter LIBRARY.FILE name"},
        {{"upload", "--yes", "TEST", "", pcFile}, 2, "Ombrix Library.file name must be specified"},
        {{"upload", "--yes", "TEST", hostFile, missing}, 2, "cannot be read"},
        {{"upload", "--yes", "TEST", hostFile, ""}, 2, "PC file name must be specified"},
        {{"download", "TEST", hostFile, ""}, 2, "PC file name must be given"},
        {{"download", "TEST", hostFile}, 2, "3 arguments expected"},
        {{"download", "--bogus", "TEST", hostFile, pcFile}, 2, "bogus"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"upload", "TEST", hostFile, pcFile}, 3, "not confirmed"},
        {{"--help"}, 0, ""},
        {{"upload", "--help"}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Finished run = tarnwell(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, QByteArray());
        }
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath("x.txt")));
    EXPECT_EQ(count(), "4");
}

TEST_P(CommandLineEndToEnd, SigintInAMillionRowUploadWithReplaceLeavesTheMemberAsBefore)
{
    const QList<QByteArray> lines = linesOf(windowDownload());
    QByteArray big;
    big.reserve(1000000 * (lines[0].size() + 2));
    for (int k = 0; k < 1000000; ++k)
        big += lines[k % lines.size()] + "\r\n";
    writeFile(tmp.filePath("big.txt"), big);
    big.clear();
    const std::string before = digest();

    QProcess process;
    start(process, {"upload", "--replace", "--yes", "--verbose", "TEST", hostFile, tmp.filePath("big.txt")});
    // The first progress line comes after the member was cleared and rows went in.
    QByteArray err;
    while (!err.contains("rows so far") && process.waitForReadyRead(-1))
        err += process.readAllStandardError();
    ASSERT_TRUE(err.contains("rows so far")) << err.toStdString();
    signalRunning(process, SIGINT);
    ASSERT_TRUE(process.waitForFinished(-1));
    err += process.readAllStandardError();

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.contains("Upload stopped after ")) << err.toStdString();
    EXPECT_FALSE(err.contains("Upload completed Successfully!"));
    EXPECT_EQ(count(), "4");
    EXPECT_EQ(digest(), before);
}

TEST_P(CommandLineEndToEnd, SigtermInADownloadClosesThePcFileWithWholeLines)
{
    host->execute(
        "LIB", host->pick(PerHost<std::string>{
                   "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1000000)"
                   " INSERT INTO ITEMS SELECT k, 'row', k / 100.0, '2026-12-23' FROM n",
                   "INSERT INTO ITEMS SELECT k, 'row', k / 100.0, '2026-12-23'"
                   " FROM generate_series(1, 1000000) AS k",
                   "INSERT INTO ITEMS SELECT seq, 'row', seq / 100.0, '2026-12-23' FROM seq_1_to_1000000"}));
    const QByteArray pcFile = windowDownload();
    const qsizetype lineSize = pcFile.indexOf('\n') + 1;

    QProcess process;
    const QString path = tmp.filePath("stopped.txt");
    start(process, {"download", "--verbose", "TEST", hostFile, path});
    QByteArray err;
    while (!err.contains("rows so far") && process.waitForReadyRead(-1))
        err += process.readAllStandardError();
    ASSERT_TRUE(err.contains("rows so far")) << err.toStdString();
    signalRunning(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(-1));
    err += process.readAllStandardError();

    EXPECT_EQ(process.exitCode(), 143) << err.toStdString();
    const qsizetype at = err.indexOf("Download stopped after ");
    ASSERT_GE(at, 0) << err.toStdString();
    const qint64 rows = err.mid(at + 23).split(' ').value(0).toLongLong();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 1000004);
    EXPECT_EQ(QFile(path).size(), rows * lineSize);
}

// Host-free: the configuration as the systems subcommand reads it.
class SystemsCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QTemporaryDir tmp;
    SystemsFile systems{tmp.filePath("systems.conf")};
};

TEST_F(SystemsCommand, ListsTheSystemsInTheListsOrder)
{
    systems.write("[ZULU]\ndriver = sqlite\npath = /tmp/z\n\n"
                  "[ALPHA]\ndriver = sqlite\npath = /tmp/a\n");
    const Finished run = tarnwell({"systems"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray("ZULU\nALPHA\nLOCAL\n"));
    EXPECT_EQ(run.err, QByteArray());
}

// The listing still names the usable systems, but fails on the faulty one.
TEST_F(SystemsCommand, AConfigurationFaultNamesItsFileAndLine)
{
    systems.write("[GOOD]\ndriver = sqlite\npath = /tmp/g\nthis is not a setting\n");
    struct Case {
        QStringList args;
        QByteArray out;
    };
    for (const Case &c : {Case{{"systems"}, "LOCAL\n"}, Case{{"download", "GOOD", "A.B", "x.txt"}, ""}}) {
        const Finished run = tarnwell(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(tmp.filePath("systems.conf").toLocal8Bit())) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("line 4")) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
    }
    systems.write("\nnot a setting before any section\n[GOOD]\ndriver = sqlite\npath = /tmp/g\n");
    const Finished run = tarnwell({"systems"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("line 2")) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
}

TEST(CommandLineHelp, VersionAndHelpNeedNoDisplayAndListTheExitCodes)
{
    const Finished version = tarnwell({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("Tarnwell 2.0\n"));
    for (const char *command : {"download", "upload", "systems", "describe"}) {
        const Finished help = tarnwell({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        for (const char *code :
             {"0 success", "1 the transfer failed", "2 bad usage", "3 the upload was not confirmed"})
            EXPECT_TRUE(help.out.contains(code)) << command << ": " << code;
    }
}

}  // namespace

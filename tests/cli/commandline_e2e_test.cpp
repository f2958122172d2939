// The tarnwell program's command line run as a user's script runs it: a child
// process without a display and without QT_QPA_PLATFORM, on every real host.
// Its download is compared byte for byte with the window's download, its
// layout with the lines, its uploads and refusals with the host's rows, and a
// stop signal in the middle of a long transfer with the member as before.
#include "download.h"
#include "hostcomponent.h"
#include "hostfilename.h"
#include "recordingdesktop.h"
#include "systemsfile.h"
#include "terminalrun.h"
#include "testhosts.h"
#include "throwawaypooler.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one finished run left behind. The exit code starts at -1, which no case here expects, so a
// run that never got going cannot pass for a success.
struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The test run itself may have a display or a Qt platform set; both are taken out so that the
// child has to manage without them.
QProcessEnvironment scriptEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The assertion returns from this helper only, so a caller goes on after a failed start, with the
// failure recorded. The environment and the read channel are set before the start;
// waitForReadyRead in the signal tests then wakes for standard error, not standard output.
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
    // A fatal assertion, so that the kill below is not reached with an id of 0.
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
    // Closes once the queued input is written. An upload from "-" needs this end of file to know
    // that its input is complete.
    process.closeWriteChannel();
    // No time limit, as a transfer may take long. While waiting, QProcess also drains both output
    // pipes, so a large download to standard output cannot block the child on a full pipe.
    EXPECT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A job's replace of hostFile by the PC file big and, once it has cleared
// the member and sent rows, a user's replace by small: both runs, the job's
// exit code -1 where it never said it had sent rows.
struct Replaces {
    Finished job;
    Finished user;
};

Replaces replaceDuringAJob(const QString &hostFile, const QString &big, const QString &small)
{
    Replaces runs;
    QProcess job;
    start(job, {"upload", "--replace", "--yes", "--verbose", "TEST", hostFile, big});
    // The first progress line comes after the member was cleared and rows went in.
    while (!runs.job.err.contains("rows so far") && job.waitForReadyRead(-1))
        runs.job.err += job.readAllStandardError();
    if (!runs.job.err.contains("rows so far"))
        return runs;
    runs.user = tarnwell({"upload", "--replace", "--yes", "TEST", hostFile, small});
    EXPECT_TRUE(job.waitForFinished(-1));
    runs.job.err += job.readAllStandardError();
    runs.job.exitCode = job.exitCode();
    return runs;
}

struct Peak {
    int exitCode = -1;
    long kib = 0;  // the most resident memory it held
};

// Runs tarnwell with args as tarnwell() does, its output kept in errPath,
// and reports its own peak memory, as the wait for it gives it.
Peak peakOf(const QStringList &args, const QString &errPath)
{
    std::vector<std::string> words{TARNWELL_EXE};
    for (const QString &arg : args)
        words.push_back(QFile::encodeName(arg).toStdString());
    // Under AddressSanitizer freed memory waits in its quarantine, which
    // would count as the program's own: the sanitizer build measures without.
    QProcessEnvironment environment = scriptEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS"))
                                                           + QStringLiteral(":quarantine_size_mb=0"));
    std::vector<std::string> variables;
    for (const QString &variable : environment.toStringList())
        variables.push_back(QFile::encodeName(variable).toStdString());
    const auto pointers = [](std::vector<std::string> &texts) {
        std::vector<char *> result;
        for (std::string &text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    std::vector<char *> argv = pointers(words), envp = pointers(variables);
    const std::string err = QFile::encodeName(errPath).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TARNWELL_EXE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Peak peak;
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned != 0)
        return peak;
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
    peak.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    peak.kib = usage.ru_maxrss;
    return peak;
}

// EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
// value; a file that does not open gives empty bytes and a recorded failure.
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

// Splits a PC file into lines without their CR LF. "a\r\nb\r\n" splits at the line feeds into
// "a\r", "b\r" and an empty rest; the rest is dropped and the CR of each line is checked, then
// cut.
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

// Rows at the edges of their columns: a negative id and amount, an empty name, one that fills all
// 12 characters, one with leading blanks, the largest amount DECIMAL(9,2) holds, and a leap day.
// The tests rely on there being four rows, so a new row changes the counts they expect.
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
        // A skip or fatal failure inside requireHost returns from that function only, so it has to
        // be looked for here before the table is created.
        if (IsSkipped() || HasFatalFailure())
            return;
        host->execute("LIB", "CREATE TABLE ITEMS(ID INTEGER, NAME CHAR(12), AMOUNT DECIMAL(9,2), DAY DATE)");
        std::vector<TextRow> rows;
        for (const ItemRow &r : kItems)
            rows.push_back(
                {std::to_string(r.id), r.name.toStdString(), r.amount.toStdString(), r.day.toStdString()});
        host->insert("LIB", "ITEMS", rows);
        // Every test names the table through this, as the library the host really uses may differ
        // from "LIB".
        hostFile = host->library() + ".ITEMS";
    }

    // The window's engine downloading to a PC file, as the window does it.
    QByteArray windowDownload()
    {
        // Each call builds a fresh engine and writes window.txt in the test's own directory.
        // Several tests call this just to have that file for an upload, and a later call replaces
        // its content.
        auto log = std::make_shared<CallLog>();
        RecordingDesktop desktop(log);
        keldor::HostComponent component;
        SharedStorage storage;
        MessageMembers messages;
        TransferContext context{desktop, component, storage, messages};
        Diagnostics diagnostics(context);
        TransferInputs inputs;
        inputs.selectedIndex = 0;
        // Answers TEST for any index, the same system name the command line is given, so both
        // sides read the same host.
        inputs.systemName = [](int32_t) { return QStringLiteral("TEST"); };
        inputs.hostFileText = hostFile;
        inputs.pcFilePath = tmp.filePath("window.txt");
        Download(context, diagnostics).Download_Click(inputs);
        return readFile(inputs.pcFilePath);
    }

    // The number comes back as text, hence the comparisons with "4" and "8".
    std::string count() { return host->scalar("LIB", "SELECT count(*) FROM ITEMS"); }
    // A short fingerprint of the rows, compared before and after a run. For kItems the ids add up
    // to 303 and the latest day is 2026-12-23. A second copy of the rows would make the sum 606.
    std::string digest()
    {
        return host->scalar("LIB", "SELECT sum(ID) || '/' || min(rtrim(NAME)) || '/' || max(DAY) FROM ITEMS");
    }

    QTemporaryDir tmp;
    std::unique_ptr<TestHost> host;
    QString hostFile;
};

// Runs every TEST_P below once for each host that allHosts() gives.
INSTANTIATE_TEST_SUITE_P(Hosts, CommandLineEndToEnd, allHosts(), hostParamName);

TEST_P(CommandLineEndToEnd, DownloadIsTheWindowsDownloadToTheByteToAFileAndToStandardOutput)
{
    const QByteArray window = windowDownload();
    // Makes sure the reference has its four lines, since two empty downloads would also be equal
    // to each other.
    ASSERT_EQ(linesOf(window).size(), qsizetype(kItems.size()));

    const Finished toFile = tarnwell({"download", "TEST", hostFile, tmp.filePath("cli.txt")});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    EXPECT_EQ(toFile.err, QByteArray()) << "nothing but what --verbose asks for";
    EXPECT_EQ(toFile.out, QByteArray());
    EXPECT_TRUE(readFile(tmp.filePath("cli.txt")) == window);

    // A file name of "-" sends the rows to standard output, which must then hold the file's bytes
    // and nothing else.
    const Finished toStdout = tarnwell({"download", "TEST", hostFile, "-"});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
    EXPECT_TRUE(toStdout.out == window) << toStdout.out.toStdString();

    const Finished verbose = tarnwell({"download", "--verbose", "TEST", hostFile, tmp.filePath("v.txt")});
    // A progress line of the one block, then the success box.
    EXPECT_TRUE(verbose.err.startsWith("4 rows so far, ")
                && verbose.err.endsWith(" s\nKeldor OLE Automation: Successfully Downloaded 4 rows\n"))
        << verbose.err.toStdString();
}

// Checks that the layout from describe is enough to cut the window's PC file: every field is cut
// by its start and length and compared with the row that was inserted.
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
        // Hosts differ in how they fold the case of unquoted names, so the expected name is folded
        // the host's way.
        EXPECT_EQ(fields[f]["name"].toString(), host->folded(names[f]));
        EXPECT_EQ(fields[f]["type"].toInt(), types[f]);
    }
    EXPECT_EQ(fields[2]["scale"].toInt(), 2);
    EXPECT_EQ(fields[2]["hostType"].toString(), "PACKED(9,2)");
    ASSERT_EQ(lines.size(), qsizetype(kItems.size()));
    for (std::size_t k = 0; k < kItems.size(); ++k) {
        const QByteArray &line = lines[qsizetype(k)];
        // The line length leaves out the CR LF, which linesOf has already removed.
        EXPECT_EQ(line.size(), layout["lineLength"].toInt());
        const auto cut = [&](int f) {
            // Start is counted from 1, mid() from 0, hence the - 1. Latin-1 turns each byte into
            // one character, so byte positions stay character positions.
            return QString::fromLatin1(line.mid(fields[f]["start"].toInt() - 1, fields[f]["length"].toInt()));
        };
        const ItemRow &r = kItems[k];
        EXPECT_EQ(cut(0).trimmed().toInt(), r.id) << line.toStdString();
        // A CHAR(12) field comes padded: "Anvil" is followed by seven blanks, and the empty name
        // is twelve blanks.
        EXPECT_EQ(cut(1), r.name.leftJustified(12));
        // Compared as numbers, because the file writes the amount in its own form and not as the
        // text in kItems.
        EXPECT_EQ(cut(2).toDouble(), r.amount.toDouble()) << cut(2).toStdString();
        EXPECT_EQ(cut(3), r.day);
    }

    const Finished text = tarnwell({"describe", "TEST", hostFile});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains("PACKED(9,2)")) << text.out.toStdString();
}

// The steps build on each other. Adding the four downloaded rows gives 4 + 4 = 8, replacing brings
// back 4 with the first digest, and replacing with the file twice over from standard input gives 8
// again.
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
    // The same digest after a download and a replacing upload shows that ids, names and days
    // survive the round trip.
    EXPECT_EQ(digest(), before);

    const Finished fromStdin =
        tarnwell({"upload", "--replace", "--yes", "TEST", hostFile, "-"}, pcFile + pcFile);
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err.toStdString();
    EXPECT_EQ(count(), "8");
    // pcFile still holds the first download, although this call writes window.txt anew. Equality
    // also needs the rows to come back in the order they were uploaded.
    EXPECT_TRUE(windowDownload() == pcFile + pcFile);
}

// The child's standard input is a closed pipe, so there is nobody to ask. Both adding and
// replacing must be refused with exit code 3 before the table is touched; for --replace that means
// before the old rows are cleared.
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
    // One round: what is typed at the prompt, the exit code, and the rows in the table afterwards.
    struct Answer {
        const char *typed;
        int exitCode;
        const char *count;
    };
    // The order matters, as all rounds share one table. The two refusals come first and must leave
    // 4 rows; the yes comes last and adds four more, giving 8.
    for (const Answer &answer : {Answer{"n", 3, "4"}, Answer{"", 3, "4"}, Answer{"y", 0, "8"}}) {
        // The prompt still appears under --quiet; the text given here is what the helper looks for
        // in the terminal's output.
        const TerminalRun run = runOnTerminal(
            {"upload", "--quiet", "TEST", hostFile.toStdString(), QFile::encodeName(path).toStdString()},
            "[y/N] ", std::string(answer.typed));
        EXPECT_EQ(run.exitCode, answer.exitCode) << answer.typed << ": " << run.seen;
        EXPECT_EQ(count(), answer.count) << answer.typed;
    }
}

// Before the question, whose text speaks of a replace even for an append,
// one line says what a yes does.
TEST_P(CommandLineEndToEnd, UploadOnATerminalSaysWhatAYesDoes)
{
    windowDownload();
    const std::string path = QFile::encodeName(tmp.filePath("window.txt")).toStdString();
    const HostFileName name(hostFile);
    const std::string member = host->folded("ITEMS").toStdString();
    struct Case {
        std::vector<std::string> options;
        std::string line;
    };
    for (const Case &c : {Case{{},
                               "append 4 lines to member " + member + " of "
                                   + (name.library() + "." + name.file()).toStdString() + " on TEST\r\n"},
                          Case{{"--replace"}, "empty member " + member + " and fill it with 4 lines\r\n"}}) {
        std::vector<std::string> args = {"upload", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"TEST", hostFile.toStdString(), path});
        const TerminalRun run = runOnTerminal(args, "[y/N] ", std::string("n"));
        EXPECT_EQ(run.exitCode, 3) << run.seen;
        const std::size_t at = run.seen.find(c.line);
        EXPECT_NE(at, std::string::npos) << run.seen;
        EXPECT_LT(at, run.seen.find("[y/N] ")) << run.seen;
        EXPECT_EQ(count(), "4");
    }
}

// On a terminal the progress shows the share done and the time left where
// the whole is known: an upload's PC file size, a PostgreSQL download's
// planner estimate (said to be one); nowhere else a share.
TEST_P(CommandLineEndToEnd, ProgressOnATerminalShowsTheShareWhereTheWholeIsKnown)
{
    QByteArray lines;
    for (const QByteArray &line : linesOf(windowDownload()))
        lines += line + "\r\n";
    writeFile(tmp.filePath("big.txt"), lines.repeated(250));
    const std::string big = QFile::encodeName(tmp.filePath("big.txt")).toStdString();
    const TerminalRun upload =
        runOnTerminal({"upload", "--yes", "TEST", hostFile.toStdString(), big}, "rows so far", std::string());
    EXPECT_EQ(upload.exitCode, 0) << upload.seen;
    EXPECT_TRUE(QRegularExpression(
                    "128 rows so far, \\d+ rows/s, [\\d.]+ s; \\d+% of [\\d.]+ KiB read, [\\d.]+ s left")
                    .match(QString::fromStdString(upload.seen))
                    .hasMatch())
        << upload.seen;

    host->execute("LIB", host->pick(PerHost<std::string>{"", "ANALYZE ITEMS", ""}));
    const std::string out = QFile::encodeName(tmp.filePath("out.txt")).toStdString();
    const TerminalRun download =
        runOnTerminal({"download", "TEST", hostFile.toStdString(), out}, "rows so far", std::string());
    EXPECT_EQ(download.exitCode, 0) << download.seen;
    const bool estimated = host->pick(PerHost<bool>{false, true, false, false});
    EXPECT_EQ(QRegularExpression(
                  "128 rows so far, \\d+ rows/s, [\\d.]+ s; 12% of about 1004 rows \\(an estimate\\), "
                  "[\\d.]+ s left")
                  .match(QString::fromStdString(download.seen))
                  .hasMatch(),
              estimated)
        << download.seen;
    EXPECT_EQ(download.seen.find("% of") != std::string::npos, estimated) << download.seen;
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

// Goes through the codes that the help lists: 0 for success, 1 for a failure from the host, 2 for
// bad usage or configuration, 3 for an upload not confirmed. All cases share one table, and none
// of them may change it.
TEST_P(CommandLineEndToEnd, EveryExitCode)
{
    windowDownload();
    const QString pcFile = tmp.filePath("window.txt");
    const QString missing = tmp.filePath("missing.txt");
    // An empty message is contained in any output, so for those cases the message check says
    // nothing; the check for exit code 0 below demands an empty standard error instead.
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
        // Puts the arguments of the current case into every failure message, since all cases fail
        // on the same lines.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Finished run = tarnwell(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, QByteArray());
        }
    }
    // x.txt is the target of the downloads that fail, so a failed download must not leave even an
    // empty file.
    EXPECT_FALSE(QFile::exists(tmp.filePath("x.txt")));
    // Still four rows: none of the uploads in the table got through.
    EXPECT_EQ(count(), "4");
}

// Each usable system is connected to and named by its host's version, or
// by why it cannot be; one that fails fails the check.
TEST_P(CommandLineEndToEnd, SystemsCheckConnectsToEachSystem)
{
    const QString conf = qEnvironmentVariable("KELDOR_SYSTEMS");
    const QByteArray test = readFile(conf);
    // LOCAL in a folder of the test's own, not the user's.
    const QByteArray local = "[LOCAL]\ndriver = sqlite\npath = " + QFile::encodeName(tmp.path()) + "\n";
    writeFile(conf, test + "[DOWN]\ndriver = postgresql\nconninfo = host=" + QFile::encodeName(tmp.path())
                        + " port=1\n" + local);
    const Finished run = tarnwell({"systems", "--check"});
    writeFile(conf, test);
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_EQ(run.err, QByteArray());
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n');
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    // Through ODBC as the driver gives it: psqlODBC's 15.0.18 is libpq's 15.18.
    const QString version = QString::fromStdString(
        host->pick(PerHost<std::string>{"SQLite 3\\.\\d+\\.\\d+", "PostgreSQL \\d+\\.\\d+",
                                        "MariaDB \\d+\\.\\d+\\.\\d+", "PostgreSQL \\d+\\.\\d+\\.\\d+"}));
    EXPECT_TRUE(QRegularExpression("^TEST  ok  " + version + "$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("DOWN  failed  KLD0102 ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("(host system DOWN)")) << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^LOCAL  ok  SQLite 3\\.\\d+\\.\\d+$").match(lines[2]).hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], "");

    writeFile(conf, test + local);
    const Finished good = tarnwell({"systems", "--check"});
    EXPECT_EQ(good.exitCode, 0) << good.out.toStdString() << good.err.toStdString();
}

// A replacing upload clears the old rows first, so stopping it midway must bring them back. The
// input has a million rows so that the transfer is still running when the signal arrives.
TEST_P(CommandLineEndToEnd, SigintInAMillionRowUploadWithReplaceLeavesTheMemberAsBefore)
{
    const QList<QByteArray> lines = linesOf(windowDownload());
    QByteArray big;
    // Room for a million lines, each with the two bytes of CR LF that linesOf cut off; the loop
    // then repeats the four lines in turn.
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
    // Output comes in pieces, so it is collected until the words are complete. waitForReadyRead
    // also returns false when the process ends, which leaves the loop and lets the assertion below
    // report it.
    while (!err.contains("rows so far") && process.waitForReadyRead(-1))
        err += process.readAllStandardError();
    ASSERT_TRUE(err.contains("rows so far")) << err.toStdString();
    signalRunning(process, SIGINT);
    ASSERT_TRUE(process.waitForFinished(-1));
    err += process.readAllStandardError();

    // A process killed by the signal itself would count as a crash exit. A normal exit with 130,
    // which is 128 + 2 for SIGINT, shows that the program handled the signal and ended on its own.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.contains("Upload stopped after ")) << err.toStdString();
    EXPECT_FALSE(err.contains("Upload completed Successfully!"));
    // The count and digest from before the upload together show that the old rows are back and
    // none of the new ones stayed.
    EXPECT_EQ(count(), "4");
    EXPECT_EQ(digest(), before);
}

// A scheduled job and a user replace one member at the same time: the
// member ends as exactly one of the two files, whichever order the host
// gives them, however it tells the other. The member is empty to begin
// with, where the second clear has no row of the first to wait for.
TEST_P(CommandLineEndToEnd, TwoReplacesAtOnceLeaveExactlyOneOfTheFiles)
{
    const QList<QByteArray> lines = linesOf(windowDownload());
    host->execute("LIB", "DELETE FROM ITEMS");
    constexpr int kBigRows = 200000;
    QByteArray big;
    for (int k = 0; k < kBigRows; ++k)
        big += lines[k % lines.size()] + "\r\n";
    writeFile(tmp.filePath("big.txt"), big);
    writeFile(tmp.filePath("small.txt"), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");

    const auto [job, user] = replaceDuringAJob(hostFile, tmp.filePath("big.txt"), tmp.filePath("small.txt"));
    ASSERT_TRUE(job.err.contains("rows so far")) << job.err.toStdString();

    const std::string rows = count();
    EXPECT_TRUE(rows == std::to_string(kBigRows) || rows == "3")
        << rows << " rows; the job: " << job.err.toStdString() << "; the user: " << user.err.toStdString();
    EXPECT_TRUE(job.exitCode == 0 || user.exitCode == 0) << job.err.toStdString() << user.err.toStdString();
    EXPECT_EQ(rows == "3", user.exitCode == 0) << user.err.toStdString();
}

TEST_P(CommandLineEndToEnd, SigtermInADownloadClosesThePcFileWithWholeLines)
{
    // Adds a million rows on the server, with each kind of host counting to 1000000 its own way: a
    // recursive query, generate_series, or a sequence table. The largest amount is 1000000 / 100 =
    // 10000.00, well within DECIMAL(9,2).
    host->execute(
        "LIB", host->pick(PerHost<std::string>{
                   "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1000000)"
                   " INSERT INTO ITEMS SELECT k, 'row', k / 100.0, '2026-12-23' FROM n",
                   "INSERT INTO ITEMS SELECT k, 'row', k / 100.0, '2026-12-23'"
                   " FROM generate_series(1, 1000000) AS k",
                   "INSERT INTO ITEMS SELECT seq, 'row', seq / 100.0, '2026-12-23' FROM seq_1_to_1000000"}));
    const QByteArray pcFile = windowDownload();
    // The size of a line including its CR LF. Fields have fixed widths, so one line gives the size
    // of all.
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
    // "Download stopped after " is 23 characters long, so the number starts there and runs to the
    // next blank.
    const qint64 rows = err.mid(at + 23).split(' ').value(0).toLongLong();
    EXPECT_GT(rows, 0);
    // The table holds 4 + 1000000 rows, so a smaller number proves that the signal came before the
    // end.
    EXPECT_LT(rows, 1000004);
    // The size must be exactly the reported rows times the line size: no half line at the end, and
    // no row counted that was not written.
    EXPECT_EQ(QFile(path).size(), rows * lineSize);
}

// Behind a pooler of two server connections, which the download's session
// and the first part of its split take, the second part would wait for
// ever: the download still ends, whole, and the first SIGINT while the
// part waits stops it.
TEST(CommandLineBehindAPooler, ASplitDownloadThatCannotHaveItsPartsEnds)
{
    QTemporaryDir tmp;
    TestHost host(TestHostFactory::postgresql());
    requireHost(host);
    if (IsSkipped() || HasFatalFailure())
        return;
    constexpr int kRows = 300000;
    host.execute("LIB", "CREATE TABLE BIG AS SELECT g AS K, repeat('x', 200)::char(200) AS PAD"
                        " FROM generate_series(1, "
                            + std::to_string(kRows) + ") g");
    ThrowawayPooler pooler(sharedConninfo(), 2, 0);
    requireServer(pooler.start());
    if (IsSkipped() || HasFatalFailure())
        return;
    host.writeSystem(QByteArray("driver = postgresql\nconninfo = ") + pooler.conninfo().c_str() + "\n");
    const std::string firstPart =
        "SELECT pg_catalog.count(*) FROM pg_catalog.pg_stat_activity"
        " WHERE query NOT LIKE '%pg_stat_activity%' AND query LIKE '%COPY (SELECT * FROM "
        + host.library().toLower().toStdString() + ".big %'";

    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "SIGINT" : "no signal");
        QProcess process;
        start(process, {"download", "TEST", host.library() + ".BIG", tmp.filePath("big.txt")});
        if (stopped) {
            // Once the first part copies, the second waits for the pooler.
            for (int tries = 0; tries < 500 && host.scalar("LIB", firstPart) == "0"; ++tries)
                process.waitForFinished(20);
            signalRunning(process, SIGINT);
        }
        const bool ended = process.waitForFinished(60000);
        if (!ended) {
            process.kill();
            process.waitForFinished(10000);
        }
        ASSERT_TRUE(ended) << "still running after a minute";
        const QByteArray err = process.readAllStandardError();
        if (stopped) {
            EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
            EXPECT_TRUE(err.contains("Download stopped after ")) << err.toStdString();
        } else {
            EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
            // K as the text of 6 packed bytes, PAD, the line end.
            EXPECT_EQ(QFile(tmp.filePath("big.txt")).size(), qint64(kRows) * (13 + 200 + 2));
        }
    }
}

// What a shell completes LIB.FILE with: the catalog's names as the window's
// host file box offers them, the library as typed, case ignored; quiet.
TEST_P(CommandLineEndToEnd, CompletePrintsTheLibrariesThenTheFilesOfTheTypedLibrary)
{
    const QString library = host->library();
    QString typed = library.toLower();
    typed[0] = typed[0].toUpper();  // as no host holds it
    const Finished libraries = tarnwell({"complete", "TEST", typed.left(typed.size() - 1)});
    EXPECT_EQ(libraries.exitCode, 0) << libraries.err.toStdString();
    EXPECT_TRUE(libraries.out.split('\n').contains((library + u'.').toUtf8())) << libraries.out.toStdString();
    // The file's name is the host's own, in the case its catalog holds it.
    struct Case {
        QStringList args;
        int exitCode;
        QString out;
    };
    const std::vector<Case> cases = {
        {{"complete", "TEST", typed + ".it"}, 0, typed + ".items\n"},
        {{"complete", "TEST", typed + "."}, 0, typed + ".items\n"},
        {{"complete", "TEST", typed + ".nosuch"}, 0, ""},
        {{"complete", "NOSUCH", typed}, 1, ""},
        {{"complete", "TEST"}, 2, ""},
    };
    for (const Case &c : cases) {
        const Finished run = tarnwell(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        if (!c.out.isEmpty())
            EXPECT_TRUE(run.out.startsWith((typed + u'.').toUtf8())) << run.out.toStdString();
        EXPECT_EQ(QString::fromUtf8(run.out).toLower().toStdString(), c.out.toLower().toStdString()) << what;
        if (c.exitCode != 2)
            EXPECT_EQ(run.err, QByteArray()) << what;
    }
}

// Every host, MariaDB's through a table with a primary key, which its ODBC
// driver (3.1.15, which holds a whole result before its first row) reads in
// chunks of that key.
class DownloadMemory : public CommandLineEndToEnd {
protected:
    static constexpr int kRows = 300000;

    // 300,000 rows of 200 bytes of text are 60 MB: held whole they would
    // show in the program's peak, which stays that of a download of four rows.
    void expectPeakOfAFew()
    {
        host->execute("LIB", "CREATE TABLE WIDE(K INTEGER PRIMARY KEY, T CHAR(200))");
        host->execute("LIB", host->pick(PerHost<std::string>{
                                 "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < "
                                     + std::to_string(kRows)
                                     + ") INSERT INTO WIDE SELECT k, hex(zeroblob(90)) || k FROM n",
                                 "INSERT INTO WIDE SELECT k, repeat('0', 180) || k FROM generate_series(1, "
                                     + std::to_string(kRows) + ") AS k",
                                 "INSERT INTO WIDE SELECT seq, concat(repeat('0', 180), seq) FROM seq_1_to_"
                                     + std::to_string(kRows)}));
        const Peak few =
            peakOf({"download", "TEST", hostFile, tmp.filePath("few.txt")}, tmp.filePath("few.err"));
        const Peak many = peakOf({"download", "TEST", host->library() + ".WIDE", tmp.filePath("many.txt")},
                                 tmp.filePath("many.err"));
        ASSERT_EQ(few.exitCode, 0) << readFile(tmp.filePath("few.err")).toStdString();
        ASSERT_EQ(many.exitCode, 0) << readFile(tmp.filePath("many.err")).toStdString();
        EXPECT_EQ(QFileInfo(tmp.filePath("many.txt")).size(), qint64(kRows) * (13 + 200 + 2));
        EXPECT_LT(many.kib - few.kib, 24 * 1024)
            << "4 rows: " << few.kib << " KiB, " << kRows << " rows: " << many.kib << " KiB";
    }
};

INSTANTIATE_TEST_SUITE_P(Hosts, DownloadMemory, allHosts(), hostParamName);

TEST_P(DownloadMemory, ManyWideRowsTakeTheMemoryOfAFew)
{
    expectPeakOfAFew();
}

// psqlODBC reached through a data source of odbc.ini that turns its
// declare/fetch off and asks for a cache of a million rows.
class PsqlOdbcDataSourceMemory : public DownloadMemory {
protected:
    void SetUp() override
    {
        DownloadMemory::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QByteArray source =
            "[tarnwell_memory]\nDriver = PostgreSQL Unicode\nUseDeclareFetch = 0\nFetch = 1000000\n";
        const std::vector<std::pair<QByteArray, QByteArray>> keys{
            {"host", "Servername"}, {"port", "Port"}, {"dbname", "Database"}, {"user", "Username"}};
        for (const QByteArray &option : QByteArray::fromStdString(sharedConninfo()).split(' ')) {
            const qsizetype equals = option.indexOf('=');
            for (const auto &[keyword, name] : keys) {
                if (option.left(equals) == keyword)
                    source += name + " = " + option.mid(equals + 1) + "\n";
            }
        }
        writeFile(tmp.filePath("odbc.ini"), source);
        savedOdbcIni = qgetenv("ODBCINI");
        hadOdbcIni = qEnvironmentVariableIsSet("ODBCINI");
        qputenv("ODBCINI", QFile::encodeName(tmp.filePath("odbc.ini")));
        host->writeSystem("driver = odbc\nconnection = DSN=tarnwell_memory\n");
    }
    void TearDown() override
    {
        if (hadOdbcIni)
            qputenv("ODBCINI", savedOdbcIni);
        else
            qunsetenv("ODBCINI");
    }

    QByteArray savedOdbcIni;
    bool hadOdbcIni = false;
};

INSTANTIATE_TEST_SUITE_P(PsqlOdbc, PsqlOdbcDataSourceMemory,
                         ::testing::Values(TestHostFactory::postgresqlOdbc()), hostParamName);

TEST_P(PsqlOdbcDataSourceMemory, ThatHoldsWholeResultsStillStreams)
{
    expectPeakOfAFew();
}

// MariaDB at READ COMMITTED, as many servers run: a clear that waits for
// the other replace's rows reads on from where it waited, past the keys
// that the other wrote before it in the meantime.
TEST(MariadbReplaces, TwoAtOnceAtReadCommittedLeaveExactlyOneOfTheFiles)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::unique_ptr<TestHost> host = TestHostFactory::mariadb().make();
    requireHost(*host);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    host->execute("LIB",
                  "CREATE TABLE P (K INTEGER PRIMARY KEY, N CHAR(4)); INSERT INTO P VALUES (5, 'OLD')");
    host->writeSystem("driver = odbc\nconnection = " + QByteArray::fromStdString(sharedMariadbConnection())
                      + ";InitStmt=SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED\n");
    const QString hostFile = host->library("LIB") + ".P";
    // The job's keys fall, so that most come below the one the user's clear waits at.
    constexpr int kBigRows = 200000;
    QByteArray big;
    for (int k = kBigRows; k >= 1; --k)
        big += "+" + QByteArray::number(k).rightJustified(11, '0') + " BIG \r\n";
    writeFile(tmp.filePath("big.txt"), big);
    writeFile(tmp.filePath("small.txt"), "+00000900001 USR \r\n+00000900002 USR \r\n");

    const auto [job, user] = replaceDuringAJob(hostFile, tmp.filePath("big.txt"), tmp.filePath("small.txt"));
    ASSERT_TRUE(job.err.contains("rows so far")) << job.err.toStdString();

    const std::string files = host->scalar("LIB", "SELECT concat(count(*), ' ', min(N), ' ', max(N)) FROM P");
    EXPECT_TRUE(files == std::to_string(kBigRows) + " BIG BIG" || files == "2 USR USR")
        << files << "; the job: " << job.err.toStdString() << "; the user: " << user.err.toStdString();
    EXPECT_EQ(files == "2 USR USR", user.exitCode == 0) << user.err.toStdString();
}

// Host-free: the configuration as the systems subcommand reads it.
class SystemsCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QTemporaryDir tmp;
    // Declared after tmp because its initializer takes a path from it; members are built in the
    // order they are declared.
    SystemsFile systems{tmp.filePath("systems.conf")};
};

// ZULU stands before ALPHA in the file and must do so in the output, which shows that the names
// are not sorted. LOCAL comes last, though the file does not name it.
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

TEST_F(SystemsCommand, AFileOthersMayWriteIsRefused)
{
    systems.write("[GOOD]\ndriver = sqlite\npath = /tmp/g\n");
    const QByteArray path = QFile::encodeName(tmp.filePath("systems.conf"));
    ASSERT_EQ(::chmod(path.constData(), 0666), 0);
    const Finished run = tarnwell({"systems"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(
        run.err.contains("host systems file refused: other users may write it (mode 0666) (" + path + ")"))
        << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
}

// Needs no host and no configuration of its own. Each command's help has to repeat the whole list
// of exit codes, so a new code or a changed wording must be carried into every one of them.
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

// The help as a terminal shows it: the program by its name, only the options
// the command takes, examples, and the same text through tarnwell help.
TEST(CommandLineHelp, EachCommandsHelpShowsItsUsageOptionsAndExamples)
{
    struct Case {
        QString command;
        QByteArray usage;
        std::vector<QByteArray> options;
    };
    const std::vector<Case> cases = {
        {"download", "Usage: tarnwell download [options] SYSTEM LIB.FILE PCFILE\n", {"--quiet", "--verbose"}},
        {"upload", "Usage: tarnwell upload [options] SYSTEM LIB.FILE PCFILE\n", {"--replace", "--yes"}},
        {"describe", "Usage: tarnwell describe [options] SYSTEM LIB.FILE\n", {"--json"}},
        {"systems", "Usage: tarnwell systems [options]\n", {}},
    };
    for (const Case &c : cases) {
        const std::string name = c.command.toStdString();
        const Finished help = tarnwell({c.command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << name;
        EXPECT_TRUE(help.out.startsWith(c.usage)) << help.out.toStdString();
        for (const QByteArray &option : c.options)
            EXPECT_TRUE(help.out.contains("\n  " + option + ' ')) << name << ": " << option.toStdString();
        EXPECT_TRUE(help.out.contains("\nExamples:\n  tarnwell " + c.command.toUtf8())) << name;
        EXPECT_FALSE(help.out.contains("--help-all")) << name;
        EXPECT_FALSE(help.out.contains(QByteArray(TARNWELL_EXE))) << name;
        EXPECT_FALSE(help.out.contains("\n  " + c.command.toUtf8() + '\n')) << name;
        for (const QByteArray &line : help.out.split('\n'))
            EXPECT_LE(line.size(), 79) << name << ": " << line.toStdString();
        const Finished viaHelp = tarnwell({"help", c.command});
        EXPECT_EQ(viaHelp.exitCode, 0) << name;
        EXPECT_EQ(viaHelp.out, help.out) << name;
    }
}

TEST(CommandLineHelp, TheProgramsHelpListsTheCommandsAndRefusesQtsOptions)
{
    const Finished help = tarnwell({"help"});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith("Usage: tarnwell\n")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("\n       tarnwell help [COMMAND]\n")) << help.out.toStdString();
    for (const char *command : {"download", "upload", "describe", "systems", "help"})
        EXPECT_TRUE(help.out.contains(QByteArray("\n  ") + command + ' ')) << command;
    EXPECT_TRUE(help.out.contains("\nExamples:\n")) << help.out.toStdString();
    EXPECT_EQ(tarnwell({"--help"}).out, help.out);
    struct Refused {
        QStringList args;
        QByteArray says;
    };
    for (const Refused &c :
         {Refused{{"--help-all"}, "'help-all'"}, Refused{{"download", "--help-all"}, "'help-all'"},
          Refused{{"help", "nosuch"}, "nosuch"}}) {
        const Finished run = tarnwell(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.out, QByteArray()) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
}

}  // namespace

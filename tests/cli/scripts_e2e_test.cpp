// The tarnwell program run by a shell as scripts, services and job runners
// run it: names that are not UTF-8, standard output that cannot be written
// and no display. The embedded LOCAL host in a folder of the test's own
// serves as the host.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "KELDOR_SYSTEMS", "LC_ALL"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", tmp.filePath("home"));
        env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
        env.insert("XDG_DATA_HOME", tmp.filePath("data"));
        ASSERT_TRUE(QDir().mkpath(tmp.filePath("pc")));
    }

    // Runs script in bash, in the folder pc, with "$0" the program.
    Finished shell(const QString &script) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(tmp.filePath("pc"));
        process.start("bash", {"-c", script, TARNWELL_EXE});
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // The names in pc, escaped by ls: Qt cannot list a name that is not UTF-8.
    QByteArray pcFiles() const { return shell("ls -b").out; }

    QTemporaryDir tmp;
    QProcessEnvironment env;
};

// A name is its bytes: a Latin-1 one is refused, never taken for another
// file, under the C locale as under a UTF-8 one; a UTF-8 one is taken.
TEST_F(ScriptRun, AFileNameIsItsBytesOrRefused)
{
    for (const char *locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        env.insert("LANG", locale);
        const Finished prepared = shell("rm -f ./*; printf 'old\\n' > \"$(printf 'r\\351sum\\351.txt')\"");
        ASSERT_EQ(prepared.exitCode, 0) << prepared.err.toStdString();
        ASSERT_EQ(pcFiles(), "r\\351sum\\351.txt\n");
        for (const char *command : {"download", "upload --yes"}) {
            SCOPED_TRACE(command);
            const Finished run = shell(QStringLiteral("\"$0\" %1 LOCAL SAMPLE.CUSTOMERS \"$(printf "
                                                      "'r\\351sum\\351.txt')\"")
                                           .arg(command));
            EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains("is not UTF-8 text: r\\xE9sum\\xE9.txt")) << run.err.toStdString();
            EXPECT_EQ(pcFiles(), "r\\351sum\\351.txt\n");
            EXPECT_EQ(shell("cat r*").out, "old\n");
        }
        const Finished utf8 =
            shell("\"$0\" download LOCAL SAMPLE.CUSTOMERS \"$(printf 'r\\303\\251sum\\303\\251.txt')\"");
        EXPECT_EQ(utf8.exitCode, 0) << utf8.err.toStdString();
        EXPECT_EQ(readFile(tmp.filePath("pc/r\u00e9sum\u00e9.txt")).count('\n'), 12);
        shell("rm -f ./*");  // nor can it remove one
    }
}

// Output that cannot be written fails the subcommand: a full device or a
// closed standard output.
TEST_F(ScriptRun, WhatCannotBeWrittenFails)
{
    for (const char *command : {"systems", "describe LOCAL SAMPLE.CUSTOMERS",
                                "describe --json LOCAL SAMPLE.CUSTOMERS", "--version"}) {
        for (const char *output : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(std::string(command) + " " + output);
            const Finished run = shell(QStringLiteral("\"$0\" %1 %2").arg(command, output));
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.startsWith("tarnwell: cannot write to standard output: "))
                << run.err.toStdString();
        }
        const Finished written = shell(QStringLiteral("\"$0\" %1").arg(command));
        EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
        EXPECT_FALSE(written.out.isEmpty());
    }
}

// Without a subcommand and without a display: one line, no abort.
TEST_F(ScriptRun, NoDisplayIsOneLine)
{
    const Finished run = shell("\"$0\"");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tarnwell: no display to open the window on; `tarnwell --help` lists the commands "
                       "that need none\n");
}

}  // namespace

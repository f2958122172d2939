// The tarnwell program run by a shell as scripts, services and job runners
// run it: names that are not UTF-8, standard output that cannot be written,
// no HOME, Windows PC files, no display and a systems file that is not there.
// The embedded LOCAL host in a folder of the test's own serves as the host.
#include "testhosts.h"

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

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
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

// Without HOME the home folder is the user's entry in the password database
// (here a file of the test's own, through nss_wrapper), as shells take it.
TEST_F(ScriptRun, WithoutHomeTheHomeFolderIsThePasswordDatabases)
{
    QString wrapper;
    QStringList folders = QDir("/usr/lib").entryList({"*-linux-gnu*"}, QDir::Dirs);
    folders << ".";
    for (const QString &folder : folders) {
        if (QFile::exists("/usr/lib/" + folder + "/libnss_wrapper.so"))
            wrapper = "/usr/lib/" + folder + "/libnss_wrapper.so";
    }
    if (wrapper.isEmpty()) {
        if (qEnvironmentVariable("CI") == "true")
            FAIL() << "libnss_wrapper.so is not installed (scripts/setup --test)";
        GTEST_SKIP() << "libnss_wrapper.so is not installed";
    }
    const QString home = tmp.filePath("pwhome");
    writeFile(tmp.filePath("group"), QByteArray("users:x:") + QByteArray::number(::getgid()) + ":\n");
    writeFile(home + "/.config/keldor/systems.conf", "[EXTRA]\ndriver = sqlite\npath = ~/extra\n");
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        env.remove(name);
    env.insert("LD_PRELOAD", wrapper);
    env.insert("NSS_WRAPPER_GROUP", tmp.filePath("group"));
    env.insert("NSS_WRAPPER_PASSWD", tmp.filePath("passwd"));
    env.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
    const QByteArray ids = QByteArray::number(::getuid()) + ":" + QByteArray::number(::getgid());

    writeFile(tmp.filePath("passwd"), "clerk:x:" + ids + ":Clerk:" + QFile::encodeName(home) + ":/bin/sh\n");
    const Finished listed = shell("\"$0\" systems");
    ASSERT_EQ(listed.out, "EXTRA\nLOCAL\n") << listed.err.toStdString();
    const Finished described = shell("\"$0\" describe LOCAL SAMPLE.CUSTOMERS");
    EXPECT_EQ(described.exitCode, 0) << described.err.toStdString();
    EXPECT_TRUE(QFile::exists(home + "/.local/share/keldor/LOCAL/SAMPLE.db"));

    // No entry either: LOCAL cannot be kept anywhere, and says so.
    writeFile(tmp.filePath("passwd"),
              "other:x:" + QByteArray::number(::getuid() + 1) + ":1::/nonexistent:\n");
    const Finished nowhere = shell("\"$0\" systems");
    EXPECT_EQ(nowhere.exitCode, 2);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_TRUE(nowhere.err.contains("no folder for LOCAL: HOME is not set")) << nowhere.err.toStdString();
}

// A UTF-8 file with a byte order mark and a Ctrl+Z after its last line, as
// Notepad and COPY /A leave it, uploads its lines as they are.
TEST_F(ScriptRun, AWindowsFileUploadsItsLines)
{
    const QString folder = tmp.filePath("u8");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::string why;
    ASSERT_TRUE(sqliteJob(folder + "/LIB.db")->execute("CREATE TABLE NAMES(NAME CHAR(6))", why)) << why;
    writeFile(tmp.filePath("systems.conf"),
              "[U8]\ndriver = sqlite\npath = " + QFile::encodeName(folder) + "\ncodepage = UTF-8\n");
    env.insert("KELDOR_SYSTEMS", tmp.filePath("systems.conf"));
    writeFile(tmp.filePath("pc/notepad.txt"), "\xEF\xBB\xBF"
                                              "caf\xC3\xA9 \r\nplain \r\n\x1A");

    const Finished run =
        shell("\"$0\" upload --yes U8 LIB.NAMES notepad.txt && \"$0\" download U8 LIB.NAMES -");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "caf\xC3\xA9 \r\nplain \r\n");
}

// Without a subcommand and without a display: one line, no abort.
TEST_F(ScriptRun, NoDisplayIsOneLine)
{
    const Finished run = shell("\"$0\"");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tarnwell: no display to open the window on; `tarnwell --help` lists the commands "
                       "that need none\n");
}

// A systems file named on purpose must be there; the default one need not.
TEST_F(ScriptRun, ANamedSystemsFileThatIsNotThereIsAFault)
{
    const Finished named = shell("KELDOR_SYSTEMS=/nonexistent/systems.conf \"$0\" systems");
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.err, "tarnwell: cannot read the host systems file: it does not exist "
                         "(/nonexistent/systems.conf)\n");
    const Finished unnamed = shell("\"$0\" systems");
    EXPECT_EQ(unnamed.exitCode, 0) << unnamed.err.toStdString();
    EXPECT_EQ(unnamed.out, "LOCAL\n");
}

}  // namespace

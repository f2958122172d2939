// The command line against a server that logs its user in only with a
// password: run as a script runs it, without a terminal, it fails clearly
// and at once; run on a terminal (a pseudo-terminal of the test's), it asks
// with the echo off, downloads with the right password, and leaves the
// terminal's echo on again.
#include "passwordserver.h"
#include "systemsfile.h"
#include "terminalrun.h"
#include "testhosts.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

namespace {

// Guards the test against a child that hangs; never a measure of speed.
constexpr int kGuardMilliseconds = 60000;

class CliPasswordTest : public PasswordServerTest {
protected:
    QString pcFile() const { return dir_.filePath(QStringLiteral("items.txt")); }
    QByteArray downloaded() const
    {
        QFile file(pcFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A download of SHOP.ITEMS on a pseudo-terminal, with answer typed at
    // the prompt (none: SIGINT at the prompt).
    TerminalRun onTerminal(const std::optional<std::string> &answer) const
    {
        return runOnTerminal(
            {"download", "--quiet", "PGPW", "SHOP.ITEMS", QFile::encodeName(pcFile()).toStdString()},
            "Password of user clerk on host system PGPW: ", answer);
    }
};

TEST_F(CliPasswordTest, WithoutATerminalItFailsAtOnceSayingSo)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    // A session of its own has no controlling terminal, as under cron.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(TARNWELL_EXE), {QStringLiteral("download"), QStringLiteral("PGPW"),
                                                 QStringLiteral("SHOP.ITEMS"), pcFile()});
    ASSERT_TRUE(process.waitForStarted());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(kGuardMilliseconds)) << "tarnwell waits for a password";
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("KLD0102"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("there is no terminal to ask it on"))) << err.toStdString();
    EXPECT_TRUE(downloaded().isEmpty());
}

TEST_F(CliPasswordTest, OnATerminalTheRightPasswordDownloadsUnseen)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const TerminalRun run = onTerminal(server_->password());
    EXPECT_EQ(run.exitCode, 0) << run.seen;
    EXPECT_EQ(downloaded(), QByteArray("+00000000001 APPLE     \r\n+00000000002 PEAR      \r\n"));
    EXPECT_EQ(run.seen.find(server_->password()), std::string::npos) << "the password was echoed";
    EXPECT_TRUE(run.echoOnAfter) << "the terminal's echo stays off";
}

TEST_F(CliPasswordTest, OnATerminalAWrongPasswordFailsAsAConnectionFailure)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string wrong = server_->password() + "x";
    const TerminalRun run = onTerminal(wrong);
    EXPECT_EQ(run.exitCode, 1) << run.seen;
    EXPECT_NE(run.seen.find("KLD0102"), std::string::npos) << run.seen;
    // The server's reason first, within the 100 characters of a message.
    EXPECT_NE(run.seen.find("password authentication failed for user \"clerk\""), std::string::npos)
        << run.seen;
    EXPECT_EQ(run.seen.find(server_->password()), std::string::npos) << "the password is shown";
    EXPECT_TRUE(run.echoOnAfter) << "the terminal's echo stays off";
    EXPECT_TRUE(downloaded().isEmpty());
}

TEST_F(CliPasswordTest, StoppedAtThePromptItEndsAsStoppedWithTheEchoOnAgain)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const TerminalRun run = onTerminal(std::nullopt);
    EXPECT_EQ(run.exitCode, 130) << run.seen;
    EXPECT_TRUE(run.echoOnAfter) << "the terminal's echo stays off";
    EXPECT_TRUE(downloaded().isEmpty());
}

}  // namespace

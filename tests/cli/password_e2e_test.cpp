// The command line against a server that logs its user in only with a
// password: run as a script runs it, without a terminal, it fails clearly
// and at once; run on a terminal (a pseudo-terminal of the test's), it asks
// with the echo off, downloads with the right password, and leaves the
// terminal's echo on again.
#include "passwordserver.h"
#include "systemsfile.h"
#include "testhosts.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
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

    // What a download of SHOP.ITEMS on a pseudo-terminal wrote there, with
    // answer typed at the prompt (none: SIGINT at the prompt); exitCode its exit code.
    std::string onTerminal(const std::optional<std::string> &answer, int &exitCode, bool &echoOnAfter)
    {
        exitCode = -1;
        echoOnAfter = false;
        const QByteArray file = QFile::encodeName(pcFile());
        int master = -1;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                ::unsetenv(name);
            ::execl(TARNWELL_EXE, TARNWELL_EXE, "download", "--quiet", "PGPW", "SHOP.ITEMS", file.constData(),
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        EXPECT_GT(child, 0);
        if (child <= 0)
            return {};
        std::string seen;
        bool answered = false;
        for (;;) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, kGuardMilliseconds) <= 0) {
                ADD_FAILURE() << "tarnwell hangs on the terminal; it wrote: " << seen;
                ::kill(child, SIGKILL);
                break;
            }
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;  // the child is gone and the terminal closed
            seen.append(buffer, size_t(n));
            if (!answered && seen.find("Password of user clerk on host system PGPW: ") != std::string::npos) {
                if (answer) {
                    const std::string line = *answer + "\n";
                    EXPECT_EQ(::write(master, line.data(), line.size()), ssize_t(line.size()));
                } else {
                    ::kill(child, SIGINT);
                }
                answered = true;
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        termios after{};
        echoOnAfter = ::tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO) != 0;
        ::close(master);
        EXPECT_TRUE(answered) << "no prompt; it wrote: " << seen;
        return seen;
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
    int exitCode = -1;
    bool echoOn = false;
    const std::string seen = onTerminal(server_->password(), exitCode, echoOn);
    EXPECT_EQ(exitCode, 0) << seen;
    EXPECT_EQ(downloaded(), QByteArray("+00000000001 APPLE     \r\n+00000000002 PEAR      \r\n"));
    EXPECT_EQ(seen.find(server_->password()), std::string::npos) << "the password was echoed";
    EXPECT_TRUE(echoOn) << "the terminal's echo stays off";
}

TEST_F(CliPasswordTest, OnATerminalAWrongPasswordFailsAsAConnectionFailure)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    int exitCode = -1;
    bool echoOn = false;
    const std::string wrong = server_->password() + "x";
    const std::string seen = onTerminal(wrong, exitCode, echoOn);
    EXPECT_EQ(exitCode, 1) << seen;
    EXPECT_NE(seen.find("KLD0102"), std::string::npos) << seen;
    // The server's reason first, within the 100 characters of a message.
    EXPECT_NE(seen.find("password authentication failed for user \"clerk\""), std::string::npos) << seen;
    EXPECT_EQ(seen.find(server_->password()), std::string::npos) << "the password is shown";
    EXPECT_TRUE(echoOn) << "the terminal's echo stays off";
    EXPECT_TRUE(downloaded().isEmpty());
}

TEST_F(CliPasswordTest, StoppedAtThePromptItEndsAsStoppedWithTheEchoOnAgain)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    int exitCode = -1;
    bool echoOn = false;
    const std::string seen = onTerminal(std::nullopt, exitCode, echoOn);
    EXPECT_EQ(exitCode, 130) << seen;
    EXPECT_TRUE(echoOn) << "the terminal's echo stays off";
    EXPECT_TRUE(downloaded().isEmpty());
}

}  // namespace

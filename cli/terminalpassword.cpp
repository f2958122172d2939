// The password asked on the terminal.
#include "terminalpassword.h"

#include "typedline.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxPassword = 1023;

// The terminal, open while the prompt runs.
class Terminal {
public:
    // O_NOCTTY keeps the open from giving the process a controlling terminal it did not have. A
    // failed open leaves fd_ negative, which askPassword checks before any use.
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    int fd() const { return fd_; }
    void write(const QByteArray &text) const
    {
        // A write may take only part of the text, so the loop goes on from the bytes already done.
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t n = ::write(fd_, text.constData() + done, size_t(text.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += n;
        }
    }

private:
    int fd_;
};

// Echo off while it lives; the terminal's settings as they were after.
class EchoOff {
public:
    EchoOff(int fd, const termios &saved) : fd_(fd), saved_(saved)
    {
        termios quiet = saved;
        // Only the echo flags are cleared. Line mode stays as it was, so the terminal's own erase
        // keys still work if they did before.
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt
        // do not become part of the password.
        on_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        // Restored only if the change succeeded.
        if (on_)
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;
    bool on() const { return on_; }

private:
    int fd_;
    termios saved_;
    bool on_ = false;
};

enum class Reading { Line, End, Stopped, TooLong, Failed };

// One line into line (without its end), waiting also for a stop signal.
// The line is read to its end even when too long, so that nothing typed is
// taken as a command.
Reading readLine(int fd, char (&line)[kMaxPassword + 1], size_t &size)
{
    size = 0;
    switch (readTypedLine(fd, [&](char c) {
        // Bytes past the limit are counted but not stored. With 1024 bytes typed, 1023 are in line
        // and size is 1024, which gives TooLong below. So size may be used as a length only after
        // Reading::Line, and line gets no terminating zero.
        if (size < kMaxPassword)
            line[size] = c;
        ++size;
    })) {
    case TypedLine::Line:
        return size <= kMaxPassword ? Reading::Line : Reading::TooLong;
    case TypedLine::End:
        return Reading::End;
    case TypedLine::Stopped:
        return Reading::Stopped;
    case TypedLine::Failed:
        break;
    }
    return Reading::Failed;
}

}  // namespace

bool TerminalPasswordPrompt::askPassword(const QString &system, const QString &user, keldor::Secret &password,
                                         QString &why)
{
    const QString whom = user.isEmpty() ? QString() : QStringLiteral(" for user %1").arg(user);
    Terminal terminal;
    termios saved{};
    // The settings are read before anything is changed, as EchoOff needs them both to derive the
    // quiet mode and to restore the old one.
    if (terminal.fd() < 0 || ::tcgetattr(terminal.fd(), &saved) != 0) {
        why = QStringLiteral("a password is needed%1 and there is no terminal to ask it on").arg(whom);
        return false;
    }
    char line[kMaxPassword + 1];
    size_t size = 0;
    Reading reading = Reading::Failed;
    {
        // The inner block ends the echo-off state as soon as the line is read. On the early return
        // too, echoOff is destroyed before terminal, so the settings are restored while the
        // descriptor is still open.
        const EchoOff echoOff(terminal.fd(), saved);
        if (!echoOff.on()) {
            why = QStringLiteral("a password is needed%1 and the terminal cannot hide it").arg(whom);
            return false;
        }
        // Prompted only once echo is off, since the flush in EchoOff would drop an answer begun
        // earlier.
        terminal.write((user.isEmpty()
                            ? QStringLiteral("Password on host system %1: ").arg(system)
                            : QStringLiteral("Password of user %1 on host system %2: ").arg(user, system))
                           .toLocal8Bit());
        reading = readLine(terminal.fd(), line, size);
        // The line end typed was not echoed.
        terminal.write("\n");
    }
    if (reading == Reading::Line)
        password.assign(line, size);
    // Wiped after the copy into password and on every outcome, as a stopped or overlong entry
    // leaves bytes here too. The whole array is cleared because size can exceed it.
    keldor::wipeBytes(line, sizeof line);
    switch (reading) {
    case Reading::Line:
        return true;
    case Reading::Stopped:
        why = QStringLiteral("stopped while the password%1 was asked").arg(whom);
        break;
    case Reading::TooLong:
        why = QStringLiteral("the password%1 is longer than %2 bytes").arg(whom).arg(kMaxPassword);
        break;
    case Reading::End:
    case Reading::Failed:
        why = QStringLiteral("the password%1 was not given").arg(whom);
        break;
    }
    return false;
}

// The command line on a pseudo-terminal.
#include "terminalrun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Guards the test against a child that hangs; never a measure of speed.
constexpr int kGuardMilliseconds = 60000;

}  // namespace

// Starts the program on a fresh pseudo-terminal, collects its output until the terminal closes,
// acts once on the prompt, then reaps the child before it samples the echo. Trouble goes to gtest
// as a failure, and the caller gets a TerminalRun in either case.
TerminalRun runOnTerminal(const std::vector<std::string> &args, const std::string &prompt,
                          const std::optional<std::string> &answer)
{
    TerminalRun run;
    // The pointers borrow from args and must stay valid until execv in the child.
    std::vector<char *> argv{const_cast<char *>(TARNWELL_EXE)};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            ::unsetenv(name);
        ::execv(TARNWELL_EXE, argv.data());
        ::_exit(127);
    }
    EXPECT_GT(child, 0);
    if (child <= 0)
        return run;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, kGuardMilliseconds) <= 0) {
            ADD_FAILURE() << "tarnwell hangs on the terminal; it wrote: " << run.seen;
            ::kill(child, SIGKILL);
            // The killed child still has to be reaped by the waitpid below.
            break;
        }
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // the child is gone and the terminal closed
        run.seen.append(buffer, size_t(n));
        // Searches all the output so far, since a prompt may be split between two reads.
        if (!run.prompted && run.seen.find(prompt) != std::string::npos) {
            if (answer) {
                const std::string line = *answer + "\n";
                EXPECT_EQ(::write(master, line.data(), line.size()), ssize_t(line.size()));
            } else {
                ::kill(child, SIGINT);
            }
            run.prompted = true;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 stands for an end by a signal; 127 means execv failed.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    termios after{};
    // Must come before close, as the terminal is asked through master.
    run.echoOnAfter = ::tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO) != 0;
    ::close(master);
    EXPECT_TRUE(run.prompted) << "no prompt; it wrote: " << run.seen;
    return run;
}

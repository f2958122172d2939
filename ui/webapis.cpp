// Starts xdg-open for a web address and maps its outcome to shell codes.
#include "webapis.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace WebApis {

namespace {

constexpr auto kStartWait = std::chrono::milliseconds(1000);
constexpr auto kPollStep = std::chrono::milliseconds(10);

int32_t fromSpawnError(int error)
{
    switch (error) {
    case ENOENT:
        return kNoAssociation;
    case EAGAIN:
    case ENOMEM:
        return kOutOfMemory;
    default:
        return kGeneralFailure;
    }
}

int32_t fromExitStatus(int status)
{
    if (!WIFEXITED(status))
        return kGeneralFailure;  // killed by a signal
    const int code = WEXITSTATUS(status);
    switch (code) {
    case 0:
        return kStarted;
    case 2:
        return kFileNotFound;
    case 3:
        return kNoAssociation;  // xdg-open: no tool to open the address
    default:
        return code >= 1 && code <= 32 ? code : kGeneralFailure;
    }
}

// A browser that xdg-open stays attached to may run for hours; someone has
// to wait for it so that it leaves no zombie behind.
void reapLater(pid_t pid)
{
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }).detach();
}

}  // namespace

int32_t ShellExecuteOpen(const QString &url)
{
    QByteArray address = url.toLocal8Bit();
    char program[] = "xdg-open";
    char *argv[] = {program, address.data(), nullptr};

    // The child must not inherit signals that Qt or a caller blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return fromSpawnError(error);

    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return fromExitStatus(status);
        if (done < 0 && errno != EINTR)
            return kGeneralFailure;  // the outcome is lost; do not claim success
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kPollStep);
    }
    reapLater(pid);
    return kStarted;
}

}  // namespace WebApis

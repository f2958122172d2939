// The stop signals of the command line.
#include "stopsignal.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> receivedSignal{0};
int wakePipe[2] = {-1, -1};

void onSignal(int signal)
{
    receivedSignal.store(signal);
    const char byte = char(signal);
    // Async-signal-safe; a full pipe already wakes its reader.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

}  // namespace

bool StopSignal::install()
{
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Host calls go on after the signal; the transfer stops at its next block
    // or row. The second signal gets the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

int StopSignal::received()
{
    return receivedSignal.load();
}

int StopSignal::wakeFd()
{
    return wakePipe[0];
}

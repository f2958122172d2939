// A typed line that a stop signal can cut short.
#include "typedline.h"

#include "stopsignal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

TypedLine readTypedLine(int fd, const std::function<void(char)> &keep)
{
    for (;;) {
        // poll skips a negative descriptor, so while StopSignal has no pipe yet, only fd is waited
        // for.
        pollfd fds[2] = {{fd, POLLIN, 0}, {StopSignal::wakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return TypedLine::Failed;
        }
        // Tested before the read, so a stop wins over a byte that is ready at the same time.
        if (fds[1].revents != 0 || StopSignal::received() != 0)
            return TypedLine::Stopped;
        char c = 0;
        // Reading single bytes leaves whatever follows the line end unread in fd.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return TypedLine::Failed;
        if (n == 0)
            return TypedLine::End;
        if (c == '\n' || c == '\r')
            return TypedLine::Line;
        keep(c);
        c = 0;  // a password's byte is not left behind
    }
}

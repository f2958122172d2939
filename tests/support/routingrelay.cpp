// The routing relay: one thread accepts, two more a connection copy its bytes.
#include "routingrelay.h"

#include "loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// Relays each accepted connection to the unix socket that the caller's route names, with one pump
// thread for each direction. sockets_ and pumps_ need no lock: the acceptor alone fills them, and
// the destructor touches them after joining it. Shutting the sockets down then wakes pumps blocked
// in a read or send. The descriptors are closed after the pumps are joined, so no pump can use a
// number that has been given out again.
RoutingRelay::RoutingRelay(Route route) : route_(std::move(route))
{
    int port = 0;
    listener_ = listenOnLoopback(port);
    if (listener_ < 0 || pipe(wake_) != 0)
        return;
    port_ = port;
    acceptor_ = std::thread([this] { acceptAll(); });
}

RoutingRelay::~RoutingRelay()
{
    if (acceptor_.joinable()) {
        const char stop = 0;
        (void)!write(wake_[1], &stop, 1);
        acceptor_.join();
    }
    // Each pump ends once its sockets are shut down.
    for (const int fd : sockets_)
        shutdown(fd, SHUT_RDWR);
    for (std::thread &pump : pumps_)
        pump.join();
    for (const int fd : sockets_)
        close(fd);
    for (const int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

void RoutingRelay::acceptAll()
{
    for (;;) {
        pollfd fds[] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        // The count before the increment is the argument: the first connection asks for route 0,
        // and accepted() then gives 1.
        const std::string path = route_(accepted_++);
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // Listed before the steps below can fail, so the destructor closes it whatever they do.
        sockets_.push_back(client);
        if (server < 0)
            continue;
        sockets_.push_back(server);
        // A server that cannot be reached closes the client's connection.
        if (connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            shutdown(client, SHUT_RDWR);
            continue;
        }
        pumps_.emplace_back([this, client, server] { pump(client, server); });
        pumps_.emplace_back([this, client, server] { pump(server, client); });
    }
}

void RoutingRelay::pump(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        bool alive = got > 0;
        for (ssize_t sent = 0; alive && sent < got;) {
            // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise
            // SIGPIPE and end the test program.
            const ssize_t wrote = send(to, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
            alive = wrote > 0;
            sent += wrote > 0 ? wrote : 0;
        }
        if (!alive) {
            // The other direction ends with it, as a connection closed does.
            shutdown(from, SHUT_RDWR);
            shutdown(to, SHUT_RDWR);
            return;
        }
    }
}

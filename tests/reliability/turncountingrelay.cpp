// The turn-counting relay.
#include "turncountingrelay.h"

#include "loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// One thread, started by the constructor, polls a wake pipe, the listening socket and both ends of
// each connection, and copies what it reads to the opposite end. Each connection remembers which
// side spoke last, so a server read that follows a client read adds one to turns_. The destructor
// writes to the pipe, joins the thread and then closes the constructor's descriptors, while run()
// closes those of the connections. turns_ is atomic because the test reads and resets it while the
// thread counts.
struct Pair {
    int client;
    int server;
    bool clientSpokeLast = false;
};

}  // namespace

TurnCountingRelay::TurnCountingRelay(std::string socketPath) : socketPath_(std::move(socketPath))
{
    int port = 0;
    listener_ = listenOnLoopback(port);
    if (listener_ < 0 || pipe(wake_) != 0)
        return;
    // Set once the socket and the pipe both exist, so after a failure port() stays 0 and no thread
    // starts.
    port_ = port;
    thread_ = std::thread([this] { run(); });
}

TurnCountingRelay::~TurnCountingRelay()
{
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (const int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

void TurnCountingRelay::run()
{
    std::vector<Pair> pairs;
    char buffer[65536];
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair &pair : pairs) {
            fds.push_back({pair.client, POLLIN, 0});
            fds.push_back({pair.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        // Relayed with blocking writes: the test's amounts fit the sockets.
        std::vector<Pair> open;
        // The pair at i has its client at 2 + 2 * i and its server one place later: for i = 1 that
        // is 4 and 5.
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair &pair = pairs[i];
            bool alive = true;
            for (const bool fromClient : {true, false}) {
                const pollfd &fd = fds[2 + 2 * i + (fromClient ? 0 : 1)];
                if (!alive || !(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = read(fd.fd, buffer, sizeof buffer);
                // An end of stream or an error on either side ends the whole pair, and alive keeps
                // the loop from reading its other socket.
                if (got <= 0) {
                    alive = false;
                    continue;
                }
                // An answer that arrives in three reads counts once, since the first read clears
                // clientSpokeLast below. What a server sends before its client has spoken counts
                // nothing.
                if (!fromClient && pair.clientSpokeLast)
                    ++turns_;
                pair.clientSpokeLast = fromClient;
                const int to = fromClient ? pair.server : pair.client;
                for (ssize_t sent = 0; sent < got && alive;) {
                    const ssize_t wrote = write(to, buffer + sent, size_t(got - sent));
                    alive = wrote > 0;
                    sent += wrote > 0 ? wrote : 0;
                }
            }
            if (alive) {
                open.push_back(pair);
            } else {
                close(pair.client);
                close(pair.server);
            }
        }
        pairs = std::move(open);
        // After the pairs polled, whose places in fds are known.
        if (fds[1].revents & POLLIN) {
            const int client = accept(listener_, nullptr, nullptr);
            const int server = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
            if (client >= 0 && server >= 0
                && connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                pairs.push_back({client, server});
            } else {
                if (client >= 0)
                    close(client);
                if (server >= 0)
                    close(server);
            }
        }
    }
    for (const Pair &pair : pairs) {
        close(pair.client);
        close(pair.server);
    }
}

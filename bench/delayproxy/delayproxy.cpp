// tarnwell-delayproxy: a TCP proxy on the loopback for bench/run that holds
// back every byte, in each direction, for a fixed one-way delay before it
// passes it on to a PostgreSQL server's unix socket (or back): a server a
// network away. Prints the port it listens on, then runs until killed.
//
//   tarnwell-delayproxy UNIX_SOCKET [DELAY_MS]      DELAY_MS defaults to 5
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One direction of one connection: a reader stamps what arrives, a writer
// sends it on once its delay is over, so that the link's throughput is not
// cut by the delay, only its latency.
class Direction {
public:
    Direction(int from, int to, Clock::duration delay) : from_(from), to_(to), delay_(delay) {}

    void run()
    {
        std::thread writer([this] { write(); });
        read();
        writer.join();
        shutdown(to_, SHUT_WR);
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };

    void read()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(from_, buffer, sizeof buffer);
            std::lock_guard lock(mutex_);
            if (got <= 0) {
                ended_ = true;
                ready_.notify_one();
                return;
            }
            chunks_.push_back({Clock::now() + delay_, std::string(buffer, size_t(got))});
            ready_.notify_one();
        }
    }

    void write()
    {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return ended_ || !chunks_.empty(); });
                if (chunks_.empty())
                    return;
                chunk = std::move(chunks_.front());
                chunks_.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            for (size_t sent = 0; sent < chunk.bytes.size();) {
                const ssize_t wrote = ::write(to_, chunk.bytes.data() + sent, chunk.bytes.size() - sent);
                if (wrote <= 0)
                    return;
                sent += size_t(wrote);
            }
        }
    }

    int from_;
    int to_;
    Clock::duration delay_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk> chunks_;
    bool ended_ = false;
};

void relay(int client, std::string socketPath, Clock::duration delay)
{
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (server >= 0 && connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        Direction up(client, server, delay);
        Direction down(server, client, delay);
        std::thread upward([&] { up.run(); });
        down.run();
        upward.join();
    }
    if (server >= 0)
        close(server);
    close(client);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tarnwell-delayproxy UNIX_SOCKET [DELAY_MS]\n");
        return 2;
    }
    const std::string socketPath = argv[1];
    const double delayMs = argc == 3 ? std::atof(argv[2]) : 5.0;
    const auto delay =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(delayMs));

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // traffic stays on this machine
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(listener, 16) != 0
        || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("tarnwell-delayproxy");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread(relay, client, socketPath, delay).detach();
    }
}

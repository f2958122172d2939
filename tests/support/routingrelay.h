// A stand-in on the loopback for what may sit between the program and its
// PostgreSQL servers: a TCP balancer that sends each connection it accepts
// to a server of its choice, relayed to that server's unix socket.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class RoutingRelay {
public:
    // The n-th connection accepted (from 0) goes to the socket route(n) names.
    using Route = std::function<std::string(int n)>;
    explicit RoutingRelay(Route route);
    ~RoutingRelay();
    RoutingRelay(const RoutingRelay &) = delete;
    RoutingRelay &operator=(const RoutingRelay &) = delete;

    // 0 when it cannot listen.
    int port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    void acceptAll();
    void pump(int from, int to);

    Route route_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    // Every socket of a relayed connection: the acceptor's until it ends.
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
};

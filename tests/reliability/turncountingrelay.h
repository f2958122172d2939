// A relay on the loopback between the client and a PostgreSQL server's unix
// socket that counts the round trips of what passes: each time the server
// answers after the client has spoken is one (what the client sends last,
// waiting for nothing, is none). A client that sends again without waiting
// while an answer arrives is counted twice, so the count is never less than
// the client's waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class TurnCountingRelay {
public:
    // Relays to the unix socket at socketPath; port() is 0 when it cannot listen.
    explicit TurnCountingRelay(std::string socketPath);
    ~TurnCountingRelay();
    TurnCountingRelay(const TurnCountingRelay &) = delete;
    TurnCountingRelay &operator=(const TurnCountingRelay &) = delete;

    int port() const { return port_; }
    // Round trips since the last reset, over every connection relayed.
    int64_t turns() const { return turns_; }
    void reset() { turns_ = 0; }

private:
    void run();

    std::string socketPath_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int64_t> turns_{0};
    std::thread thread_;
};

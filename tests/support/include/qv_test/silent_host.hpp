#pragma once
// A host on this machine that takes connections, counts them and never answers: whatever reaches
// it, a request or only a connection made ahead of one, shows in the count, and a client that
// waits for its answer waits for good.

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "qv_test/loopback_host.hpp"

namespace qv_test {

class SilentHost {
public:
    // `host`: an IPv4 address of this machine (any of 127.0.0.0/8).
    explicit SilentHost(const char* host = "127.0.0.1")
        : host_(host, [this](int connection) {
              ++connections_;
              std::lock_guard lock(mutex_);
              open_.push_back(connection);
          }) {}
    ~SilentHost() {
        host_.stop();
        for (int connection : open_) ::close(connection);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    // On the host it was made for.
    int port() const { return host_.port(); }
    int connections() const { return connections_; }
    // Closes the connections it holds, so that a later request cannot wait behind one of them.
    void hang_up() {
        std::lock_guard lock(mutex_);
        for (int connection : open_) ::close(connection);
        open_.clear();
    }

private:
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<int> open_;
    LoopbackHost host_;  // last: its thread stops before what it fills goes
};

} // namespace qv_test

#pragma once
// A host on this machine that takes connections, counts them and never answers: whatever reaches
// it, a request or only a connection made ahead of one, shows in the count, and a client that
// waits for its answer waits for good.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qv_test {

class SilentHost {
public:
    // `host`: an IPv4 address of this machine (any of 127.0.0.0/8).
    explicit SilentHost(const char* host = "127.0.0.1") {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, host, &address.sin_addr);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd wait{listener_, POLLIN, 0};
                if (::poll(&wait, 1, 50) <= 0) continue;
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                ++connections_;
                std::lock_guard lock(mutex_);
                open_.push_back(connection);
            }
        });
    }
    ~SilentHost() {
        stop_ = true;
        thread_.join();
        for (int connection : open_) ::close(connection);
        ::close(listener_);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    // On the host it was made for.
    int port() const { return port_; }
    int connections() const { return connections_; }
    // Closes the connections it holds, so that a later request cannot wait behind one of them.
    void hang_up() {
        std::lock_guard lock(mutex_);
        for (int connection : open_) ::close(connection);
        open_.clear();
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<int> open_;
    std::thread thread_;
};

} // namespace qv_test

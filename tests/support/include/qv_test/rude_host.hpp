#pragma once
// A host on this machine that takes each request and then, instead of answering it, closes the
// connection, resets it or sends bytes that are not HTTP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace qv_test {

class RudeHost {
public:
    enum class Manner { Close, Reset, NotHttp };
    explicit RudeHost(Manner manner) : manner_(manner) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
                char request[4096];
                pollfd readable{connection, POLLIN, 0};
                if (::poll(&readable, 1, 2000) > 0) (void)::recv(connection, request, sizeof request, 0);
                if (manner_ == Manner::Reset) {
                    const linger abort{1, 0};
                    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                } else if (manner_ == Manner::NotHttp) {
                    static constexpr char garbage[] = "\x01\x02 no answer of a web server\r\n\r\n";
                    (void)::send(connection, garbage, sizeof garbage - 1, MSG_NOSIGNAL);
                }
                ::close(connection);
            }
        });
    }
    ~RudeHost() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    RudeHost(const RudeHost&) = delete;
    RudeHost& operator=(const RudeHost&) = delete;

    std::string origin() const { return "http://localhost:" + std::to_string(port_); }

private:
    Manner manner_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace qv_test

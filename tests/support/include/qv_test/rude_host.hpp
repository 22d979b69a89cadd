#pragma once
// A host on this machine that takes each request and then, instead of answering it, closes the
// connection, resets it or sends bytes that are not HTTP.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "qv_test/loopback_host.hpp"

namespace qv_test {

class RudeHost {
public:
    enum class Manner { Close, Reset, NotHttp };
    explicit RudeHost(Manner manner)
        : manner_(manner), host_("127.0.0.1", [this](int connection) { refuse(connection); }) {}

    std::string origin() const { return "http://localhost:" + std::to_string(host_.port()); }

private:
    void refuse(int connection) const {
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

    Manner manner_;
    LoopbackHost host_;
};

} // namespace qv_test

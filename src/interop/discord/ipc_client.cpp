/*
 * Announces an activity to a chat program over a local stream socket. connect finds a listening
 * socket, sends the handshake through send_frame and waits in read_frame for the answer;
 * set_activity then builds one JSON command per call and sends it the same way. The methods share
 * fd_, where -1 means unconnected. send_frame and drain reset it themselves when they find the
 * connection unusable, so code that runs after either must test it again.
 */
#include "interop/discord/ipc_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "qv_config/json.hpp"

namespace quorvex::interop::discord {
namespace {

constexpr std::uint32_t op_handshake = 0;
constexpr std::uint32_t op_frame = 1;
constexpr std::uint32_t op_close = 2;

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// Gives a connected or still connecting descriptor that the caller must close, or -1. The length
// test uses >= because the terminating zero has to fit too: a sun_path of 108 bytes takes a path
// of at most 107.
int connect_socket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one whole frame, waiting until `deadline`.
std::expected<std::pair<std::uint32_t, std::string>, std::string> read_frame(
    int fd, std::chrono::steady_clock::time_point deadline) {
    std::string data;
    // The count is the total wanted in data, not the amount to add. For a 5-byte body the first
    // call fills data to 8 bytes and the second to 13, and substr(8) then leaves the body.
    auto read_exactly = [&](std::size_t count) -> bool {
        while (data.size() < count) {
            // Worked out anew each round, so a peer that answers in small pieces cannot stretch
            // the wait. The cast drops fractions: with 0.6 ms left the count is 0 and the read
            // gives up.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            std::array<char, 4096> buffer{};
            // Asks for no more than is still missing, which leaves the bytes of a following frame
            // in the socket.
            const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), count - data.size()), 0);
            if (n <= 0) return false;
            data.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return true;
    };
    if (!read_exactly(8)) return fail("no answer");
    std::uint32_t header[2];
    std::memcpy(header, data.data(), 8);
    // An answer to a handshake is small; anything larger is not this protocol.
    if (header[1] > 64 * 1024) return fail("oversized answer");
    // The limit above also keeps this 32-bit sum from wrapping: it is at most 65544.
    if (!read_exactly(8 + header[1])) return fail("short answer");
    return std::pair{header[0], data.substr(8)};
}

} // namespace

std::expected<IpcClient, std::string> IpcClient::create(std::string application_id) {
    // The search finds no wrong character in an empty text, so that case needs its own test.
    if (application_id.empty() ||
        application_id.find_first_not_of("0123456789") != std::string::npos) {
        return fail("not an application id");
    }
    return IpcClient(std::move(application_id));
}

// Leaves -1 behind, so that the descriptor has one owner and the other object's destructor does
// not close it.
IpcClient::IpcClient(IpcClient&& other) noexcept
    : application_id_(std::move(other.application_id_)), fd_(std::exchange(other.fd_, -1)), nonce_(other.nonce_) {}

IpcClient& IpcClient::operator=(IpcClient&& other) noexcept {
    if (this != &other) {
        // The socket held so far is closed without a goodbye frame, as in the destructor; only
        // close() sends one.
        if (fd_ >= 0) ::close(fd_);
        application_id_ = std::move(other.application_id_);
        fd_ = std::exchange(other.fd_, -1);
        nonce_ = other.nonce_;
    }
    return *this;
}

IpcClient::~IpcClient() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> IpcClient::connect(std::filesystem::path folder, std::chrono::milliseconds limit) {
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') return fail("no runtime folder");
        folder = runtime;
    }
    // Stops at the first socket that connects. If that one then refuses the handshake, connect
    // fails without trying the higher numbers.
    for (int i = 0; i < 10 && fd_ < 0; ++i) fd_ = connect_socket(folder / ("discord-ipc-" + std::to_string(i)));
    if (fd_ < 0) return fail("nothing listens");
    qv_config::json::Writer hello;
    hello.begin_object();
    hello.key("v");
    hello.integer(1);
    hello.key("client_id");
    hello.string(application_id_);
    hello.end_object();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The socket is fresh: a handshake this small fits its buffer unless the connect is still
    // pending, in which case it fails here and the client stays unconnected.
    if (auto sent = send_frame(op_handshake, std::move(hello).take()); !sent) {
        close();
        return sent;
    }
    auto answer = read_frame(fd_, deadline);
    // The handshake is answered with an ordinary frame, so any other opcode, such as op_close,
    // counts as a refusal.
    if (!answer || answer->first != op_frame) {
        close();
        return fail(answer ? std::string("handshake refused") : answer.error());
    }
    auto ready = qv_config::json::parse(answer->second);
    if (!ready || !(*ready)["evt"].is_string() || (*ready)["evt"].as_string() != "READY") {
        close();
        return fail("handshake refused");
    }
    return {};
}

std::expected<void, std::string> IpcClient::send_frame(std::uint32_t opcode, std::string_view json) {
    if (fd_ < 0) return fail("not connected");
    std::string frame(8, '\0');
    // The length counts the JSON alone: the goodbye "{}" has length 2 and makes a frame of 10
    // bytes.
    const std::uint32_t header[2] = {opcode, static_cast<std::uint32_t>(json.size())};
    std::memcpy(frame.data(), header, 8);
    frame += json;
    // One attempt without waiting. MSG_NOSIGNAL turns a vanished peer into an error here instead
    // of a SIGPIPE, which would end the process by default.
    const ssize_t n = ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(frame.size())) return {};
    if (n > 0) {
        // Half a frame would garble every later one: the connection is of no further use.
        ::close(fd_);
        fd_ = -1;
        return fail("the peer stopped reading");
    }
    // Nothing was written in this case, so the stream still stands between two frames and the
    // connection is kept for a later call.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("the peer is not reading");
    ::close(fd_);
    fd_ = -1;
    return fail("the peer is gone");
}

void IpcClient::drain() {
    std::array<char, 4096> buffer{};
    while (fd_ >= 0) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) continue;
        // Zero means the peer has closed its end. Resetting fd_ makes the next send_frame report
        // "not connected".
        if (n == 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return;
    }
}

std::expected<void, std::string> IpcClient::set_activity(std::string_view details, std::string_view state) {
    // Nothing else reads after the handshake, so the peer's replies would pile up in the socket.
    // This also notices a closed peer before the frame is sent.
    drain();
    qv_config::json::Writer w;
    w.begin_object();
    w.key("cmd");
    w.string("SET_ACTIVITY");
    w.key("args");
    w.begin_object();
    w.key("pid");
    w.integer(::getpid());
    w.key("activity");
    w.begin_object();
    w.key("details");
    w.string(details);
    // The chat program refuses an activity whose state is an empty text; none shows the same.
    if (!state.empty()) {
        w.key("state");
        w.string(state);
    }
    w.key("assets");
    w.begin_object();
    w.key("large_image");
    w.string("logo");
    w.key("large_text");
    w.string("Quorvex");
    w.key("small_text");
    w.string("Quorvex");
    // Closes assets, activity and args in turn, which puts nonce beside cmd and args in the
    // outermost object.
    w.end_object();
    w.end_object();
    w.end_object();
    w.key("nonce");
    // Counted up before use, so the first command carries "1". A number is used up even when the
    // send fails.
    w.string(std::to_string(++nonce_));
    w.end_object();
    return send_frame(op_frame, std::move(w).take());
}

void IpcClient::close() {
    if (fd_ < 0) return;
    (void)send_frame(op_close, "{}");
    // The goodbye may have failed and closed the socket already; closing the old number again
    // could hit a descriptor opened since.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace quorvex::interop::discord

#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/error.hpp"

namespace engine::platform {

// Called on the main thread with a later launch's arguments (program path first) and its working
// directory.
using InstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& working_dir)>;

// The hand-over text: a marker byte (0x1e), then the working directory and each argument as
// "<decimal byte length>:<bytes>", so any path or link comes through whole. Decoding also reads
// the bar-joined form of earlier versions; a malformed text gives nothing.
std::string encode_instance_message(std::string_view working_dir,
                                    std::span<const std::string> args);
struct InstanceMessage {
    std::string working_dir;
    std::vector<std::string> args;
};
std::optional<InstanceMessage> decode_instance_message(std::string_view text);

// The longest hand-over text an instance takes. A launch with a longer one is turned away before
// it sends anything, rather than being cut off by the instance.
inline constexpr std::size_t max_instance_message_size = 64 * 1024;

// The listening end held by the first instance: a Unix-domain socket, mode 0600, that serves only
// peers running as `allowed_uid`. Never blocks the caller.
class InstanceServer {
public:
    static std::expected<InstanceServer, Error> bind(const std::filesystem::path& socket_path,
                                                     uid_t allowed_uid);

    InstanceServer(InstanceServer&&) noexcept;
    InstanceServer& operator=(InstanceServer&&) noexcept;
    ~InstanceServer();

    // Takes waiting connections and whatever they have sent; calls `handler` for each complete
    // message. Connections that stay silent past their deadline, send too much or send what does
    // not read are dropped, each with one byte of answer that says so (a message taken is
    // answered by closing the connection), and with one log line per launch.
    void poll(const InstanceHandler& handler);

    // Keeps `fd` (the lock that made this process the first) open for as long as the server lives.
    void hold_lock(int fd);

    // Connections turned away because the peer was another user.
    std::size_t refused() const;
    const std::filesystem::path& path() const;

private:
    struct State;
    explicit InstanceServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Sends `message` to the instance listening on `socket_path`, after checking that it runs as the
// same user, and waits up to `patience` for it to take the message: to read it whole and close the
// connection. Fails when nobody listens there, and when the instance ends without having read it.
// A message longer than max_instance_message_size fails at once with std::errc::message_size, one
// the instance turned away with std::errc::operation_canceled, one still unread once `patience` is
// over (the instance is stopped or stuck) with std::errc::timed_out; none is worth sending again,
// and the last may still be taken when the instance goes on.
std::expected<void, Error> send_to_instance(const std::filesystem::path& socket_path,
                                            std::string_view message,
                                            std::chrono::milliseconds patience = std::chrono::seconds(5));

// How a launch settled who runs.
struct InstanceClaim {
    // Failed: another instance runs, and this launch could not be handed over to it. Alone: there
    // is no lock to be had (it cannot be made, or something that is not a file stands at its
    // name), so nothing tells whether another instance runs.
    enum class Role { Primary, HandedOver, Failed, Alone };
    Role role = Role::Alone;
    std::optional<InstanceServer> server; // set for Primary
    std::string note;                      // why this launch failed or runs alone
};

// The lock file "<identifier>-sim.lock" in `dir` decides which launch is the first; the first
// listens on "<identifier>-sic.sock", every later one hands `message` over to it. A launch whose
// message the first drops as it ends takes the lock once it is free. A launch fails when the lock
// is held and its message is too long, is turned away, or is not taken within `patience`.
InstanceClaim claim_instance(const std::filesystem::path& dir, std::string_view identifier,
                             std::string_view message,
                             std::chrono::milliseconds patience = std::chrono::seconds(5));

// The process-wide facility: `prepare` once with the program's identifier, then register its URL
// scheme, then `listen`. A later launch hands its arguments over and the process exits with 0
// inside `listen`; one that could not be handed over says why on standard error and exits with 1
// there. `poll_instance` delivers hand-overs to the handler; call it once per frame.
void prepare(std::string_view identifier);
std::expected<void, Error> register_scheme(std::string_view scheme);
void listen(InstanceHandler handler);
void poll_instance();
// Closes the socket and lets go of the lock, so that a launch made from now on is the first
// instance: for a process that is ending and starts its successor itself.
void release_instance();

} // namespace engine::platform

#pragma once
// A client of the chat program's local presence socket: framed JSON (a little-endian opcode and
// length before each JSON text) over $XDG_RUNTIME_DIR/discord-ipc-N. Sends never block: what
// the socket cannot take at once is dropped.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex::interop::discord {

class IpcClient {
public:
    // Fails for an application id that is not all decimal digits.
    static std::expected<IpcClient, std::string> create(std::string application_id);

    IpcClient(IpcClient&& other) noexcept;
    IpcClient& operator=(IpcClient&& other) noexcept;
    ~IpcClient();

    // Tries discord-ipc-0 to -9 in `folder` ($XDG_RUNTIME_DIR when empty) and performs the
    // handshake with the first that listens, waiting at most `limit` for its answer.
    std::expected<void, std::string> connect(std::filesystem::path folder = {},
                                             std::chrono::milliseconds limit = std::chrono::milliseconds(500));

    // Shows the activity: `details` and `state` (left out when empty) with the program's logo.
    std::expected<void, std::string> set_activity(std::string_view details, std::string_view state);

    // Says goodbye and closes the socket.
    void close();

    bool connected() const { return fd_ >= 0; }

private:
    explicit IpcClient(std::string application_id) : application_id_(std::move(application_id)) {}
    std::expected<void, std::string> send_frame(std::uint32_t opcode, std::string_view json);
    // Reads and throws away whatever the peer has sent, without waiting.
    void drain();

    std::string application_id_;
    int fd_ = -1;
    std::uint64_t nonce_ = 0;
};

} // namespace quorvex::interop::discord

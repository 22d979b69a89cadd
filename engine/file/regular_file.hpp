#pragma once

// Files from the user's folders, where anything may stand in for a file: a folder, a FIFO that
// would block the opening thread for good, a link to a device that never ends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine::file {

// Why a file was not used; `message` names the path and is fit for the log.
struct Refusal {
    enum class Kind : std::uint8_t {
        Missing,   // nothing at the path
        NotAFile,  // a folder, FIFO, device or socket
        TooLarge,  // larger than the cap the caller gave
        Failed,    // there, but it could not be opened or read
    };
    Kind kind = Kind::Failed;
    std::string message;
    // The system's error number behind a Failed refusal (EEXIST: the name is taken), else 0.
    int error = 0;
};

// Closes on destruction.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor over (to fdopen, say); it is no longer closed here.
    int release();

private:
    int fd_;
};

// Opens `path` with `flags` (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT and the like) only if it
// is a regular file of at most `max_size` bytes. What stands there is looked at first, through a
// descriptor that opens nothing, and only that same file is then opened: a FIFO, a device or a
// folder is never opened, so whoever waits at the other end of a FIFO goes on waiting. With
// O_CREAT a missing file is made new, never through a link. With O_NOFOLLOW a link at `path` is
// refused as not a file; without it, so is a link that leads round in a circle. The descriptor
// given back is close-on-exec and blocking.
std::expected<Descriptor, Refusal> open_regular(const std::filesystem::path& path, int flags,
                                                std::uintmax_t max_size);

// Writes all of `bytes` to `fd`, again after an interruption; 0, or the errno of the failure.
int write_all(int fd, std::string_view bytes);

// The whole of a regular file of at most `max_size` bytes, bounded even if it grows while read.
std::expected<std::string, Refusal> read_regular(const std::filesystem::path& path,
                                                 std::uintmax_t max_size);

} // namespace engine::file

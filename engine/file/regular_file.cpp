#include "engine/file/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/file/messages.hpp"

namespace engine::file {

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int Descriptor::release() { return std::exchange(fd_, -1); }

std::expected<Descriptor, Refusal> open_regular(const std::filesystem::path& path, int flags,
                                                std::uintmax_t max_size) {
    Descriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT) return std::unexpected(messages::missing(path));
        struct stat link{};
        if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return std::unexpected((flags & O_NOFOLLOW) != 0 ? messages::a_link(path)
                                                             : messages::link_in_a_circle(path));
        }
        // A folder opened for writing, or a FIFO without a reader, fails before it can be looked
        // at through a descriptor.
        struct stat info{};
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            return std::unexpected(messages::not_a_file(path));
        }
        return std::unexpected(messages::failed("open", path, error));
    }
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(messages::failed("open", path, errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(messages::not_a_file(path));
    if (static_cast<std::uintmax_t>(info.st_size) > max_size) {
        return std::unexpected(messages::too_large(path, max_size));
    }
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        return std::unexpected(messages::failed("open", path, errno));
    }
    return fd;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::expected<std::string, Refusal> read_regular(const std::filesystem::path& path, std::uintmax_t max_size) {
    auto fd = open_regular(path, O_RDONLY, max_size);
    if (!fd) return std::unexpected(std::move(fd.error()));
    struct stat info{};
    std::string text;
    if (::fstat(fd->get(), &info) == 0) text.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd->get(), chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(messages::failed("read", path, errno));
        }
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > max_size) return std::unexpected(messages::too_large(path, max_size));
    }
    return text;
}

} // namespace engine::file

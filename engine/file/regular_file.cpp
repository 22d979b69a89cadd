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

namespace {

int without_nonblocking(int fd) {
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0 ? 0 : errno;
}

// Opens the very file `look` stands for. Without /proc its name is opened instead, without
// waiting, and kept only if it is still the file that was looked at.
std::expected<Descriptor, Refusal> reopen(const Descriptor& look, const struct stat& looked,
                                          const std::filesystem::path& path, int flags, bool follow) {
    Descriptor fd(::open(("/proc/self/fd/" + std::to_string(look.get())).c_str(), flags));
    if (fd) return fd;
    if (errno != ENOENT) return std::unexpected(messages::failed("open", path, errno));
    fd = Descriptor(::open(path.c_str(), flags | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
    if (!fd) return std::unexpected(messages::failed("open", path, errno));
    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino) {
        return std::unexpected(messages::not_a_file(path));
    }
    if (const int error = without_nonblocking(fd.get()); error != 0) {
        return std::unexpected(messages::failed("open", path, error));
    }
    return fd;
}

} // namespace

std::expected<Descriptor, Refusal> open_regular(const std::filesystem::path& path, int flags,
                                                std::uintmax_t max_size) {
    const bool follow = (flags & O_NOFOLLOW) == 0;
    // The file is made apart from opening what stands there, and reopened through /proc, which
    // is a link of its own.
    const int open_flags = (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK)) | O_NOCTTY | O_CLOEXEC;
    // Again when something takes the name between the look and the making of the file.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Opens nothing: a FIFO's other end is not released, a device not started.
        const Descriptor look(::open(path.c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
        if (!look) {
            const int error = errno;
            if (error == ENOENT && (flags & O_CREAT) != 0) {
                // Exclusive: a new regular file, never anything that stands at the name.
                Descriptor made(::open(path.c_str(), open_flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
                if (made) return made;
                if (errno == EEXIST) continue;
                return std::unexpected(messages::failed("open", path, errno));
            }
            if (error == ENOENT) return std::unexpected(messages::missing(path));
            struct stat link{};
            if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                return std::unexpected(messages::link_in_a_circle(path));
            }
            return std::unexpected(messages::failed("open", path, error));
        }
        struct stat info{};
        if (::fstat(look.get(), &info) != 0) return std::unexpected(messages::failed("open", path, errno));
        if (S_ISLNK(info.st_mode)) return std::unexpected(messages::a_link(path));
        if (!S_ISREG(info.st_mode)) return std::unexpected(messages::not_a_file(path));
        if (static_cast<std::uintmax_t>(info.st_size) > max_size) {
            return std::unexpected(messages::too_large(path, max_size));
        }
        return reopen(look, info, path, open_flags, follow);
    }
    // What keeps standing in the way of a new file: a link that leads to no file, say.
    struct stat link{};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return std::unexpected(messages::a_link(path));
    return std::unexpected(messages::failed("open", path, EEXIST));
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

#include "engine/file/replacement.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/file/messages.hpp"

namespace engine::file {
namespace {

// Where a replacement of `path` writes, or why it may not.
std::expected<std::filesystem::path, Refusal> replaced_file(const std::filesystem::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return path;
        return std::unexpected(messages::failed("look at", path, errno));
    }
    if (S_ISREG(info.st_mode)) return path;
    if (!S_ISLNK(info.st_mode)) return std::unexpected(messages::kept_not_a_file(path));
    // The user's link, a dotfile manager's say: the file it leads to is the one to keep current.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return std::unexpected(messages::kept_link_to_nothing(path));
        if (error == ELOOP) return std::unexpected(messages::kept_link_in_a_circle(path));
        return std::unexpected(messages::failed("follow the link", path, error));
    }
    std::filesystem::path target(resolved.get());
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(messages::kept_link_to_not_a_file(path, target));
    }
    return target;
}

// Six letters or digits; uniqueness comes from the exclusive creation, which is retried.
std::string random_suffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Only before the system's entropy is ready; any spread of names serves then.
        static std::atomic<std::uint64_t> counter{0};
        std::uint64_t mix = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                            (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(::getpid());
        for (auto& byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix = (mix >> 8) | (mix << 56);
        }
    }
    std::string suffix;
    for (unsigned char byte : bytes) suffix += letters[byte % (sizeof letters - 1)];
    return suffix;
}

constexpr int max_name_attempts = 100;

} // namespace

std::expected<Replacement, Refusal> Replacement::begin(const std::filesystem::path& path, mode_t mode) {
    auto target = replaced_file(path);
    if (!target) return std::unexpected(std::move(target.error()));
    Replacement replacement;
    replacement.target_ = std::move(*target);
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        auto temporary = replacement.target_;
        temporary += ".tmp-" + random_suffix();
        // Exclusive: nothing that stands at the name is opened, followed or waited on.
        const int fd = ::open(temporary.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(messages::failed("create a file beside", replacement.target_, errno));
        }
        replacement.file_ = Descriptor(fd);
        replacement.temporary_ = std::move(temporary);
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            return std::unexpected(messages::failed("create a file beside", replacement.target_, errno));
        }
        return replacement;
    }
    return std::unexpected(messages::failed("create a file beside", replacement.target_, EEXIST));
}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})),
      file_(std::move(other.file_)) {}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        file_ = std::move(other.file_);
    }
    return *this;
}

Replacement::~Replacement() { discard(); }

void Replacement::discard() {
    file_ = Descriptor();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

std::expected<void, Refusal> Replacement::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(messages::failed("write", target_, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, Refusal> Replacement::commit() {
    if (::fsync(file_.get()) != 0) return std::unexpected(messages::failed("write", target_, errno));
    // Closing can report a delayed write error; it must not be lost.
    if (::close(file_.release()) != 0) return std::unexpected(messages::failed("write", target_, errno));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return std::unexpected(messages::failed("replace", target_, errno));
    }
    temporary_.clear();
    Descriptor folder(::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return {};
}

std::expected<void, Refusal> replace_file(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    auto replacement = Replacement::begin(path, mode);
    if (!replacement) return std::unexpected(std::move(replacement.error()));
    if (auto written = replacement->write(contents); !written) return written;
    return replacement->commit();
}

} // namespace engine::file

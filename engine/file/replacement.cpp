#include "engine/file/replacement.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
constexpr std::size_t suffix_length = 6;

constexpr std::string_view neutral_word = "replacement";
std::mutex marker_mutex;
std::string marker_word(neutral_word);

// Hidden, in the program's own word, with a random part: no name a person gives a file.
std::string temporary_marker() {
    std::lock_guard lock(marker_mutex);
    return "." + marker_word + "-tmp-";
}

bool is_suffix_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Exactly the names this writer gives its temporary files for `file`, nothing that merely looks
// like one.
bool is_temporary_name(std::string_view name, std::string_view file, std::string_view temporary_marker) {
    if (name.size() != 1 + file.size() + temporary_marker.size() + suffix_length || !name.starts_with('.')) {
        return false;
    }
    name.remove_prefix(1);
    if (!name.starts_with(file)) return false;
    name.remove_prefix(file.size());
    if (!name.starts_with(temporary_marker)) return false;
    name.remove_prefix(temporary_marker.size());
    return std::all_of(name.begin(), name.end(), is_suffix_letter);
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// A writer holds a lock on its temporary file from its creation to the rename, so a file of the
// pattern that can be locked is one whose writer is gone: killed, or crashed, before the rename.
void remove_left_temporaries(const std::filesystem::path& target) {
    const std::string file = target.filename().string();
    const std::string marker = temporary_marker();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_of(target), ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_name(it->path().filename().string(), file, marker)) continue;
        const auto& path = it->path();
        const auto left = open_regular(path, O_RDONLY | O_NOFOLLOW, std::numeric_limits<std::uintmax_t>::max());
        if (left && ::flock(left->get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    }
}

// A file without a name in `folder`, or nothing where the file system or the kernel has no such
// files, or the system's /proc cannot give it a name later.
std::optional<Descriptor> unnamed_file(const std::filesystem::path& folder, mode_t mode) {
    Descriptor fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!fd) return std::nullopt;
    if (::access(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), F_OK) != 0) return std::nullopt;
    return fd;
}

std::filesystem::path temporary_name(const std::filesystem::path& target) {
    return folder_of(target) / ("." + target.filename().string() + temporary_marker() + random_suffix());
}

} // namespace

void name_temporaries_after(std::string_view program) {
    const bool word =
        std::all_of(program.begin(), program.end(), [](char c) { return is_suffix_letter(c) || c == '-' || c == '_'; });
    if (!word) {
        std::fprintf(stderr, "name_temporaries_after() takes letters, digits, \"-\" and \"_\" only\n");
        std::abort();
    }
    std::lock_guard lock(marker_mutex);
    marker_word = program.empty() ? neutral_word : program;
}

std::expected<Replacement, Refusal> Replacement::begin(const std::filesystem::path& path, mode_t mode) {
    auto target = replaced_file(path);
    if (!target) return std::unexpected(std::move(target.error()));
    return start(std::move(*target), mode, true);
}

std::expected<Replacement, Refusal> Replacement::begin_new(const std::filesystem::path& path, mode_t mode) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) == 0) return std::unexpected(messages::failed("create", path, EEXIST));
    if (errno != ENOENT) return std::unexpected(messages::failed("create", path, errno));
    return start(path, mode, false);
}

std::expected<Replacement, Refusal> Replacement::start(std::filesystem::path target, mode_t mode, bool replace) {
    Replacement replacement;
    replacement.target_ = std::move(target);
    replacement.replace_ = replace;
    if (auto unnamed = unnamed_file(folder_of(replacement.target_), mode)) {
        replacement.file_ = std::move(*unnamed);
    } else {
        for (int attempt = 0; attempt < max_name_attempts && !replacement.file_; ++attempt) {
            auto temporary = temporary_name(replacement.target_);
            // Exclusive: nothing that stands at the name is opened, followed or waited on.
            replacement.file_ = Descriptor(::open(
                temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
            if (replacement.file_) {
                replacement.temporary_ = std::move(temporary);
            } else if (errno != EEXIST) {
                return std::unexpected(messages::failed("create a file beside", replacement.target_, errno));
            }
        }
        if (!replacement.file_) {
            return std::unexpected(messages::failed("create a file beside", replacement.target_, EEXIST));
        }
        const int status = ::fcntl(replacement.file_.get(), F_GETFL);
        if (status < 0 || ::fcntl(replacement.file_.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
            return std::unexpected(messages::failed("create a file beside", replacement.target_, errno));
        }
    }
    // Nobody else has the file yet, so the lock is there at once; without it, the next writer's
    // clean-up could take the file for one left by a crash.
    if (::flock(replacement.file_.get(), LOCK_EX | LOCK_NB) != 0) {
        return std::unexpected(messages::failed("lock a file beside", replacement.target_, errno));
    }
    return replacement;
}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})),
      file_(std::move(other.file_)), mode_(other.mode_), replace_(other.replace_) {}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        file_ = std::move(other.file_);
        mode_ = other.mode_;
        replace_ = other.replace_;
    }
    return *this;
}

Replacement::~Replacement() { discard(); }

void Replacement::discard() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    file_ = Descriptor();
}

std::expected<void, Refusal> Replacement::write(std::string_view bytes) {
    if (const int error = write_all(file_.get(), bytes); error != 0) {
        return std::unexpected(messages::failed("write", target_, error));
    }
    return {};
}

std::expected<void, Refusal> Replacement::commit() {
    // The permissions of the file as it is now, not as it was when the writing began.
    std::optional<mode_t> mode = mode_;
    struct stat replaced{};
    if (!mode && replace_ && ::stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
        mode = replaced.st_mode & 07777;
    }
    if (mode && ::fchmod(file_.get(), *mode) != 0) return std::unexpected(messages::failed("write", target_, errno));
    if (::fsync(file_.get()) != 0) return std::unexpected(messages::failed("write", target_, errno));
    // Only a save that is really made clears what a crash of an earlier one left.
    remove_left_temporaries(target_);
    // A name is needed for the rename; it lives only until the rename, under the lock.
    const std::string unnamed = "/proc/self/fd/" + std::to_string(file_.get());
    for (int attempt = 0; replace_ && temporary_.empty(); ++attempt) {
        auto temporary = temporary_name(target_);
        if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = std::move(temporary);
        } else if (errno != EEXIST || attempt + 1 == max_name_attempts) {
            return std::unexpected(messages::failed("replace", target_, errno));
        }
    }
    // The copy keeps the lock while the descriptor written through is closed.
    const Descriptor lock(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock) return std::unexpected(messages::failed("write", target_, errno));
    // Closing can report a delayed write error; it must not be lost.
    if (::close(file_.release()) != 0) return std::unexpected(messages::failed("write", target_, errno));
    if (replace_) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            return std::unexpected(messages::failed("replace", target_, errno));
        }
    } else if (const int error = put_new(lock.get()); error != 0) {
        return std::unexpected(messages::failed("create", target_, error));
    }
    temporary_.clear();
    Descriptor folder(::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
    return {};
}

// Gives the file its name only where nothing has it: 0, or the errno (EEXIST: taken).
int Replacement::put_new(int fd) {
    if (temporary_.empty()) {
        const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
        return ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system without the no-replace rename: a second name, which is never given over a file.
    if (::link(temporary_.c_str(), target_.c_str()) != 0) return errno;
    ::unlink(temporary_.c_str());
    return 0;
}

std::expected<void, Refusal> replace_file(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    auto replacement = Replacement::begin(path, mode);
    if (!replacement) return std::unexpected(std::move(replacement.error()));
    if (auto written = replacement->write(contents); !written) return written;
    return replacement->commit();
}

} // namespace engine::file

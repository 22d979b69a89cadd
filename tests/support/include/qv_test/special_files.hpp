#pragma once

// What may stand where the program expects one of its files in the user's folders.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qv_test {

enum class SpecialFile { Fifo, DeviceLink, Folder, Oversized };

struct SpecialFileCase {
    SpecialFile kind;
    const char* name;
    // What the refusal says after the quoted path.
    const char* reason;
};

// Oversized files are far above every cap the program has; they are sparse, so cost no disk.
inline constexpr std::uintmax_t oversized_bytes = std::uintmax_t{1} << 30;

inline constexpr SpecialFileCase special_files[] = {
    {SpecialFile::Fifo, "a FIFO", "is not a file"},
    {SpecialFile::DeviceLink, "a link to /dev/zero", "is not a file"},
    {SpecialFile::Folder, "a folder", "is not a file"},
    {SpecialFile::Oversized, "an oversized file", "is larger than"},
};

// Puts `kind` at `path`, making the folders above it.
inline bool make_special_file(SpecialFile kind, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    switch (kind) {
    case SpecialFile::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case SpecialFile::DeviceLink:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case SpecialFile::Folder:
        return std::filesystem::create_directory(path, ec);
    case SpecialFile::Oversized: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool made = fd >= 0 && ::write(fd, "{", 1) == 1 &&
                          ::ftruncate(fd, static_cast<off_t>(oversized_bytes)) == 0;
        if (fd >= 0) ::close(fd);
        return made;
    }
    }
    return false;
}

// Turns a test that would wait on a FIFO for good into a failing one: if the scope is still open
// after `limit`, the FIFO at `fifo` is opened from both ends every 100 ms, which releases whoever
// waits in open() on it, and `blocked()` is true.
class FifoWatchdog {
public:
    FifoWatchdog(std::filesystem::path fifo, std::chrono::seconds limit = std::chrono::seconds(10))
        : fifo_(std::move(fifo)), thread_([this, limit] { watch(limit); }) {}
    ~FifoWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool blocked() {
        std::lock_guard lock(mutex_);
        return blocked_;
    }

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, limit, [this] { return done_; })) return;
        blocked_ = true;
        // A writer released here later writes into a FIFO nobody reads.
        ::signal(SIGPIPE, SIG_IGN);
        // Again and again: whoever was released may open it once more.
        do {
            const int fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
    }

    std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool blocked_ = false;
    std::thread thread_;
};

// A process of the player's that waits in open() on the FIFO at `fifo`, from one end: a writer
// waits there for a reader, a reader for a writer. Whoever opens the other end releases it, so
// while it still waits nobody has; `untouched()` tells, and then opens the other end itself to
// see the peer's text pass whole.
class FifoPeer {
public:
    enum class End { Writer, Reader };
    static constexpr std::string_view text = "the player's own text\n";

    FifoPeer(const std::filesystem::path& fifo, End end) : fifo_(fifo), end_(end) {
        const int flags = (end == End::Writer ? O_WRONLY : O_RDONLY) | O_CLOEXEC;
        pid_ = ::fork();
        if (pid_ != 0) return;
        // Nothing but system calls between the fork and the end: the test's threads may hold locks.
        const int fd = ::open(fifo_.c_str(), flags);
        if (fd < 0) ::_exit(2);
        if (end == End::Writer) {
            ::_exit(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
        }
        char got[256];
        std::size_t size = 0;
        for (ssize_t n; size < sizeof got && (n = ::read(fd, got + size, sizeof got - size)) > 0;) {
            size += static_cast<std::size_t>(n);
        }
        ::_exit(size == text.size() && std::memcmp(got, text.data(), size) == 0 ? 0 : 4);
    }
    ~FifoPeer() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FifoPeer(const FifoPeer&) = delete;
    FifoPeer& operator=(const FifoPeer&) = delete;

    // Waits until the peer is in its open(), before the program under test is let near the FIFO.
    bool waiting() {
        for (int i = 0; i < 1000; ++i) {
            if (in_open()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Still in its open() a while after the program looked (a peer released wrongly has time to go
    // on), and the text passes whole once this side opens the other end.
    bool untouched() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!in_open()) return false;
        const int fd = ::open(fifo_.c_str(), (end_ == End::Writer ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const int status = ::fcntl(fd, F_GETFL);
        bool passed = status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
        if (end_ == End::Writer) {
            std::string got;
            char chunk[256];
            for (ssize_t n; passed && (n = ::read(fd, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
            passed = passed && got == text;
        } else {
            passed = passed && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        }
        ::close(fd);
        return exited_well() && passed;
    }

private:
    bool in_open() {
        const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
        reaped_ = reaped_ || done == pid_;
        if (done != 0) return false;
        std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
        std::string number;
        in >> number;
        return number == std::to_string(SYS_openat) || number == std::to_string(SYS_open);
    }

    bool exited_well() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (done < 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::filesystem::path fifo_;
    End end_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

} // namespace qv_test

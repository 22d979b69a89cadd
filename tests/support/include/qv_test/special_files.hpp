#pragma once

// What may stand where the program expects one of its files in the user's folders.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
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

} // namespace qv_test

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace engine::asset {

// A fixed set of threads running queued jobs in order of submission. Jobs still queued when the
// pool is destroyed are dropped; running ones are asked to stop (current_stop) and waited for.
class IoTaskPool {
public:
    explicit IoTaskPool(unsigned threads);
    ~IoTaskPool();
    IoTaskPool(const IoTaskPool&) = delete;
    IoTaskPool& operator=(const IoTaskPool&) = delete;

    void spawn(std::function<void()> job);

    // Asked to stop once the pool that runs the calling job is being destroyed; never, outside a
    // pool's job. A job that waits (on the network) ends soon after.
    static std::stop_token current_stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::stop_source stop_;
    std::vector<std::thread> threads_;
};

} // namespace engine::asset

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::asset {

// A fixed set of threads running queued jobs in order of submission. Jobs still queued when the
// pool is destroyed are dropped; running ones are waited for.
class IoTaskPool {
public:
    explicit IoTaskPool(unsigned threads);
    ~IoTaskPool();
    IoTaskPool(const IoTaskPool&) = delete;
    IoTaskPool& operator=(const IoTaskPool&) = delete;

    void spawn(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace engine::asset

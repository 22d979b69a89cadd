/*
 * Worker threads sleep until a job or the shutdown wakes them, and each exposes its pool's stop
 * token to the job it runs.
 */
#include "engine/asset/task_pool.hpp"

#include <algorithm>

namespace engine::asset {
namespace {

thread_local std::stop_token running_stop;

} // namespace

IoTaskPool::IoTaskPool(unsigned threads)
{
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        threads_.emplace_back([this] { run(); });
}

IoTaskPool::~IoTaskPool()
{
    {
        // Set under the lock, so a worker cannot miss it between testing the condition and going
        // to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    stop_.request_stop();
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void IoTaskPool::spawn(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

std::stop_token IoTaskPool::current_stop()
{
    return running_stop;
}

void IoTaskPool::run()
{
    running_stop = stop_.get_token();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            // Moved out of the queue so that the job runs unlocked and may itself call spawn.
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace engine::asset

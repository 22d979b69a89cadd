#pragma once
// Blocking work (network calls) runs on the input/output task pool; systems poll its result once
// per frame and never wait for it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvex::interop {

// Queues `job` on the process's input/output pool. The pool lives as long as the process, so a
// job still waiting on the network never holds up the program's exit.
void spawn_io_job(std::function<void()> job);
// Runs `job` on a thread of its own, started now, for work that must not queue behind the pool's
// long downloads (a bounded call the player is waiting on). Like the pool's, the thread never
// holds up the program's exit. Where no thread can be started, queued on the pool.
void spawn_own_job(std::function<void()> job);

// The handle of one job's result.
template <class T>
class Task {
public:
    Task() = default;

    bool is_finished() const {
        if (!shared_) return false;
        std::lock_guard lock(shared_->mutex);
        return shared_->done;
    }
    // Blocks until the job has finished or `bound` has passed; true once it has finished, and at
    // once for a handle of no job.
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> bound) const {
        if (!shared_) return true;
        std::unique_lock lock(shared_->mutex);
        return shared_->finished.wait_for(lock, bound, [this] { return shared_->done; });
    }
    // The result, once, after the job has finished; nothing before and after.
    std::optional<T> poll() {
        if (!shared_) return std::nullopt;
        std::lock_guard lock(shared_->mutex);
        if (!shared_->result) return std::nullopt;
        std::optional<T> out = std::move(shared_->result);
        shared_->result.reset();
        return out;
    }

    template <class F>
    friend Task<std::invoke_result_t<F>> spawn_task(F job, void (*start)(std::function<void()>));

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<T> result;
        bool done = false;
    };
    std::shared_ptr<Shared> shared_;
};

template <class F>
Task<std::invoke_result_t<F>> spawn_task(F job, void (*start)(std::function<void()>)) {
    using T = std::invoke_result_t<F>;
    Task<T> task;
    task.shared_ = std::make_shared<typename Task<T>::Shared>();
    start([shared = task.shared_, job = std::move(job)]() mutable {
        T result = job();
        {
            std::lock_guard lock(shared->mutex);
            shared->result.emplace(std::move(result));
            shared->done = true;
        }
        shared->finished.notify_all();
    });
    return task;
}

template <class F>
Task<std::invoke_result_t<F>> spawn_io(F job) {
    return spawn_task(std::move(job), spawn_io_job);
}

// The job on a thread of its own (spawn_own_job).
template <class F>
Task<std::invoke_result_t<F>> spawn_own(F job) {
    return spawn_task(std::move(job), spawn_own_job);
}

} // namespace quorvex::interop

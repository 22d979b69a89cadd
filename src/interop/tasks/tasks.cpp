#include "interop/tasks/tasks.hpp"

#include "engine/asset/task_pool.hpp"

#include <system_error>
#include <thread>

namespace quorvex::interop {

void spawn_io_job(std::function<void()> job) {
    // Never destroyed: destroying would wait for requests that may still be waiting on a time-out.
    static auto* pool = new engine::asset::IoTaskPool(2);
    pool->spawn(std::move(job));
}

void spawn_own_job(std::function<void()> job) {
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    try {
        std::thread([shared] { (*shared)(); }).detach();
    } catch (const std::system_error&) {
        spawn_io_job([shared] { (*shared)(); });
    }
}

} // namespace quorvex::interop

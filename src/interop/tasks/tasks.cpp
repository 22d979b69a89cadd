#include "interop/tasks/tasks.hpp"

#include "engine/asset/task_pool.hpp"

namespace quorvex::interop {

void spawn_io_job(std::function<void()> job) {
    // Never destroyed: destroying would wait for requests that may still be waiting on a time-out.
    static auto* pool = new engine::asset::IoTaskPool(2);
    pool->spawn(std::move(job));
}

} // namespace quorvex::interop

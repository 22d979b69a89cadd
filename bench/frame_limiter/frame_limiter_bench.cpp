// How far the frame limiter's frames land from the requested frame time: 144 frames at 144 per
// second per iteration; the counters are the median, 90th percentile and worst error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "engine/window/frame_limiter.hpp"

namespace {

void BM_FrameLimiter144(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto limit = engine::window::FramerateLimit::per_second(144);
    std::vector<double> errors_us;
    for (auto _ : state) {
        engine::window::FrameLimiter limiter;
        limiter.wait(limit);
        auto previous = Clock::now();
        for (int i = 0; i < 144; ++i) {
            limiter.wait(limit);
            auto now = Clock::now();
            errors_us.push_back(std::abs(
                std::chrono::duration<double, std::micro>(now - previous).count() - 1e6 / 144));
            previous = now;
        }
    }
    std::sort(errors_us.begin(), errors_us.end());
    state.counters["median_error_us"] = errors_us[errors_us.size() / 2];
    state.counters["p90_error_us"] = errors_us[errors_us.size() * 9 / 10];
    state.counters["max_error_us"] = errors_us.back();
}
BENCHMARK(BM_FrameLimiter144)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

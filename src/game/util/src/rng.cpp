/*
 * Keeps one lazily seeded generator per thread and hands out new generators seeded from it. Each
 * owned_rng call advances the shared state by one draw, so with a fixed seed the order in which
 * owners are created decides what they get.
 */
#include "quorvex/game/util/rng.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace quorvex::game::util::rng {
namespace {

thread_local std::optional<qv_config::rand::WyRand> shared;

std::uint64_t clock_and_thread_seed() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    // One step of the generator mixes the two so that close clocks give distant seeds.
    qv_config::rand::WyRand mix(static_cast<std::uint64_t>(now) ^ (std::uint64_t(thread) << 1));
    return mix.next_u64();
}

}  // namespace

qv_config::rand::WyRand& thread_rng() {
    if (!shared) shared.emplace(clock_and_thread_seed());
    return *shared;
}

void seed_thread_rng(std::uint64_t seed) { shared.emplace(seed); }

qv_config::rand::WyRand owned_rng() { return qv_config::rand::WyRand(thread_rng().next_u64()); }

bool coin_flip(qv_config::rand::WyRand& rng) { return rng.next_u64() % 2 == 0; }

std::uint64_t below(qv_config::rand::WyRand& rng, std::uint64_t n) {
    if (n == 0) return 0;
    // This is 2^64 mod n, computed in 64 bits by wrap-around. Draws whose low product word falls
    // below it are repeated, which leaves the same number of draws for each result. For n = 3 it
    // is 1, so just the draw 0 is rejected.
    const std::uint64_t threshold = (0 - n) % n;
    while (true) {
        const unsigned __int128 product = static_cast<unsigned __int128>(rng.next_u64()) * n;
        if (static_cast<std::uint64_t>(product) >= threshold) {
            return static_cast<std::uint64_t>(product >> 64);
        }
    }
}

}  // namespace quorvex::game::util::rng

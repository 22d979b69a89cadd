#pragma once
// The thread's shared generator, from which every owner of random choices (the drill start, each
// spawner, each target) draws the seed of its own generator. It seeds itself from the clock and
// the thread on first use, so drills differ from run to run; tests fix every draw by seeding it.

#include <cstdint>

#include "qv_config/rand.hpp"

namespace quorvex::game::util::rng {

// This thread's generator.
qv_config::rand::WyRand& thread_rng();
// Replaces this thread's generator state; later seeds follow from it deterministically.
void seed_thread_rng(std::uint64_t seed);
// A new owner's generator: one draw of the thread's generator is its state.
qv_config::rand::WyRand owned_rng();

// True when the draw is even.
bool coin_flip(qv_config::rand::WyRand& rng);
// Uniform in [0, n) without modulo bias; 0 when n is 0.
std::uint64_t below(qv_config::rand::WyRand& rng, std::uint64_t n);

}  // namespace quorvex::game::util::rng

/*
 * Computes how far shots stray from the aim and draws the random offset. apply_shot stores the
 * spread built up by firing, built_up lets it decay with time, and update combines it with
 * movement into the two inaccuracies that random_offset reads, so update has to run before the
 * offset is drawn. Randomness comes from a WyRand generator, which fork seeds from a per-thread
 * one.
 */
#include "quorvex/game/weapon/spread.hpp"

#include <bit>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <random>

namespace quorvex::game::weapon::spread {

std::uint64_t WyRand::next_u64() {
  state_ += 0x2d358dccaa6c78a5ull;
  const auto product =
      static_cast<unsigned __int128>(state_) * (state_ ^ 0x8bb84b93962eacc9ull);
  return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
}

float WyRand::next_f32() {
  const auto low = static_cast<std::uint32_t>(next_u64());
  // The top 23 bits become the mantissa of a float in [1, 2), and subtracting 1 gives [0, 1): low
  // = 0x80000000 yields 0.5.
  return std::bit_cast<float>((low >> 9) | 0x3F800000u) - 1.0f;
}

WyRand& thread_rng() {
  // Seeded once per thread on first use, so drawing from it needs no lock.
  thread_local WyRand shared = [] {
    std::random_device entropy;
    return WyRand((std::uint64_t{entropy()} << 32) ^ entropy());
  }();
  return shared;
}

WyRand WyRand::fork() { return WyRand(thread_rng().next_u64()); }

Spread Spread::from_config(const qv_config::game_config::weapon::SpreadConfig& config) {
  Spread spread;
  spread.spread_min = config.spread_min * deg_to_rad;
  spread.spread_max = config.spread_max * deg_to_rad;
  spread.spread_decay_speed = config.spread_decay_speed * deg_to_rad;
  spread.spread_increment = config.spread_increment * deg_to_rad;
  spread.walking_inaccuracy = config.walking_inaccuracy * deg_to_rad;
  spread.running_inaccuracy = config.running_inaccuracy * deg_to_rad;
  return spread;
}

// Linear decay: 0.04 built up, decaying at 0.1 per second, leaves 0.02 after 0.2 s and nothing
// from 0.4 s on.
float Spread::built_up(float since_last_shot) const {
  // With nothing built up the ratio is 0/0 or x/0; both mean "all of it has decayed".
  const float ratio = since_last_shot * spread_decay_speed / last_firing_spread;
  const float decayed = std::isnan(ratio) ? 1.0f : std::fmin(ratio, 1.0f);
  return (1.0f - decayed) * last_firing_spread;
}

void Spread::apply_shot(float since_last_shot) {
  const float added = built_up(since_last_shot) + spread_increment;
  // Leaves room for spread_min, which update adds back, so the sum stops at spread_max.
  const float cap = spread_max - spread_min;
  last_firing_spread = std::isnan(added) ? cap : std::fmin(added, cap);
}

void Spread::random_offset(glm::vec3& direction, const glm::vec3& up, const glm::vec3& right) {
  const float u1 = rng.next_f32();
  const float u2 = rng.next_f32();
  const float r = std::fmax(u1, u2);
  const float n = std::fmin(u1, u2);
  // Avoids 0 / 0 below; the direction stays as it is.
  if (r == 0.0f) return;
  // r = max of two uniforms has density 2r and n / r is uniform given r: a uniform point of the
  // disc without a square root.
  const float theta = n * 6.2831855f / r;
  const float radius = firing_inaccuracy + movement_inaccuracy;
  const glm::vec3 turned = glm::angleAxis(std::sin(theta) * r * radius, up) * direction;
  direction = glm::angleAxis(std::cos(theta) * r * radius, right) * turned;
}

void Spread::update(float since_last_shot, bool zoomed,
                    const qv_config::game_config::weapon::WeaponConfigAds* ads,
                    float moved_speed) {
  const float firing = built_up(since_last_shot) + spread_min;
  // Speeds are absolute (world units per second); a NaN speed counts as running.
  const auto movement = [&](float walking, float running) {
    if (moved_speed <= 0.0f) return 0.0f;
    // A speed of 0.3 is walking; 0.5 itself already counts as running.
    return moved_speed < 0.5f ? walking : running;
  };
  if (ads != nullptr && zoomed) {
    firing_inaccuracy = firing * (ads->firing_inaccuracy * deg_to_rad);
    movement_inaccuracy = movement(ads->walking_inaccuracy * deg_to_rad,
                                   ads->running_inaccuracy * deg_to_rad);
  } else {
    firing_inaccuracy = firing;
    movement_inaccuracy = movement(walking_inaccuracy, running_inaccuracy);
  }
}

}  // namespace quorvex::game::weapon::spread

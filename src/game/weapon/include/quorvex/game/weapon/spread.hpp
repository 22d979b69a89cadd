#pragma once

#include <cstdint>
#include <glm/vec3.hpp>

#include "engine/reflect/schema.hpp"
#include "qv_config/game_config/weapon.hpp"

namespace quorvex::game::weapon::spread {

// Degrees to radians in single precision; every angle of the weapon records is in degrees.
inline constexpr float deg_to_rad = 0.017453292f;

// A small, fast 64-bit generator. Each weapon keeps its own so that its spread sequence depends on
// nothing else that draws numbers.
class WyRand {
 public:
  explicit WyRand(std::uint64_t seed = 0) : state_(seed) {}
  // A generator seeded with the next output of this thread's shared one.
  static WyRand fork();

  std::uint64_t next_u64();
  // Uniform in [0, 1) with 23 random bits; 1.0 is never drawn.
  float next_f32();
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

// The generator shared by the thread, seeded once from the system's entropy at first use.
WyRand& thread_rng();

// Live bullet spread of one weapon; every angle in radians.
struct Spread {
  // Spread above `spread_min` that the shots had built up at the last recorded shot.
  float last_firing_spread = 0.0f;
  float firing_inaccuracy = 0.0f;
  float movement_inaccuracy = 0.0f;
  WyRand rng = WyRand::fork();
  float spread_min = 0.0f;
  float spread_max = 0.0f;
  // Radians per second.
  float spread_decay_speed = 0.0f;
  float spread_increment = 0.0f;
  float walking_inaccuracy = 0.0f;
  float running_inaccuracy = 0.0f;

  static Spread from_config(const qv_config::game_config::weapon::SpreadConfig& config);

  // What is left of `last_firing_spread` this many seconds after the last recorded shot.
  float built_up(float since_last_shot) const;
  // One shot: the built-up spread decayed until now plus the increment, held below the cap.
  void apply_shot(float since_last_shot);
  // Turns `direction` by a uniform random point of the disc whose radius is the current firing
  // plus movement inaccuracy, on the shot's fixed up and right axes.
  void random_offset(glm::vec3& direction, const glm::vec3& up, const glm::vec3& right);
  // The per-frame inaccuracies: `since_last_shot` seconds after the last shot, sights fully up or
  // not, at `moved_speed` world units per second.
  void update(float since_last_shot, bool zoomed,
              const qv_config::game_config::weapon::WeaponConfigAds* ads, float moved_speed);

  friend bool operator==(const Spread& a, const Spread& b) {
    return a.last_firing_spread == b.last_firing_spread &&
           a.firing_inaccuracy == b.firing_inaccuracy &&
           a.movement_inaccuracy == b.movement_inaccuracy && a.spread_min == b.spread_min &&
           a.spread_max == b.spread_max && a.spread_decay_speed == b.spread_decay_speed &&
           a.spread_increment == b.spread_increment &&
           a.walking_inaccuracy == b.walking_inaccuracy &&
           a.running_inaccuracy == b.running_inaccuracy;
  }
};

// The generator is left out: a spread rebuilt from reflected values draws a fresh one (its
// member's default), and a clone through reflection is refused naming it.
constexpr auto describe(engine::reflect::schema::Of<Spread>) {
  using namespace engine::reflect::schema;
  using S = Spread;
  return record<S>("quorvex::game::weapon::spread", "Spread",
                   field("last_firing_spread", &S::last_firing_spread),
                   field("firing_inaccuracy", &S::firing_inaccuracy),
                   field("movement_inaccuracy", &S::movement_inaccuracy),
                   field("spread_min", &S::spread_min), field("spread_max", &S::spread_max),
                   field("spread_decay_speed", &S::spread_decay_speed),
                   field("spread_increment", &S::spread_increment),
                   field("walking_inaccuracy", &S::walking_inaccuracy),
                   field("running_inaccuracy", &S::running_inaccuracy))
      .with_hidden("rng");
}

}  // namespace quorvex::game::weapon::spread

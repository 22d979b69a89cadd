#pragma once

#include <cstdint>
#include <vector>

#include "engine/time/duration.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace weapon_test {

using namespace quorvex::game::weapon;
namespace wc = qv_config::game_config::weapon;

// A plain hitscan rifle: no clip, sights, spread, recoil, shotgun or burst.
inline wc::WeaponConfig rifle(double fire_rate = 600.0, bool automatic = true) {
  wc::WeaponConfig config;
  config.damage = 1.0;
  config.critical_hit_multiplier = 1.0;
  config.automatic = automatic;
  config.fire_rate = fire_rate;
  return config;
}

// The game clock as the engine keeps it: whole nanoseconds summed, read as f64 seconds.
class Clock {
 public:
  void advance(engine::Duration delta) {
    elapsed_ += delta;
    delta_ = delta;
  }
  double now() const { return elapsed_.as_secs_f64(); }
  double delta() const { return delta_.as_secs_f64(); }

 private:
  engine::Duration elapsed_;
  engine::Duration delta_;
};

// One frame of play: the clock moves on, then the weapon fires with this trigger. Shot times are
// appended to `times` when given.
inline FireOutcome frame(Loadout& loadout, Clock& clock, engine::Duration delta, Trigger trigger,
                         std::vector<ShotTime>* shots = nullptr, float zoom = 0.0f,
                         std::uint32_t max_shots = 1'000'000) {
  clock.advance(delta);
  return fire(loadout,
              FireFrame{.now = clock.now(), .delta = clock.delta(), .zoom = zoom,
                        .trigger = trigger, .max_shots = max_shots},
              [&](WeaponState&, const ShotTime& shot) {
                if (shots) shots->push_back(shot);
              });
}

inline constexpr Trigger held{.held = true, .just_pressed = false};
inline constexpr Trigger pressed{.held = true, .just_pressed = true};
// The input actions report a press let go inside its frame as pressed and just pressed; a
// tapped trigger with `held` clear stands for the same press seen differently.
inline constexpr Trigger tapped{.held = false, .just_pressed = true};
inline constexpr Trigger released{};

}  // namespace weapon_test

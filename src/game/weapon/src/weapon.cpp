/*
 * Keeps the firing state of weapons: when a shot is due, what it costs, where it goes and when a
 * reload begins. fire drives the equipped weapon through a fixed order: ammo and trigger checks,
 * next_shot, consume_round, the caller's on_shot, then after_shot. Bursts and cadence share
 * last_shot_time, which stays on a burst's first shot. update_inaccuracy refreshes the spread and
 * recoil that shot_direction reads, so it belongs before any direction is asked for.
 */
#include "quorvex/game/weapon/weapon.hpp"

#include <cmath>
#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "engine/ecs/entity.hpp"
#include "engine/log/log.hpp"

namespace quorvex::game::weapon {

namespace {

engine::Duration reload_duration(const qv_config::game_config::weapon::WeaponConfig& config) {
  if (!config.clip) return {};
  auto duration = engine::Duration::try_from_secs_f64(config.clip->reload_time);
  if (!duration) {
    // The drill check refuses such a clip; a weapon built past it reloads at once.
    QV_LOG_WARN("The weapon's reload time {} is no duration ({}); it reloads at once",
                config.clip->reload_time, duration.error().message);
    return {};
  }
  return *duration;
}

std::optional<util::curve::SamplingCurve> damage_curve(
    const qv_config::game_config::weapon::WeaponConfig& config) {
  if (!config.damage_fall_off) return std::nullopt;
  auto curve = util::curve::to_curve(*config.damage_fall_off);
  if (!curve) {
    QV_LOG_WARN("The weapon's damage fall-off makes no curve ({}); its hits deal {} at any distance",
                curve.error().message, config.damage);
    return std::nullopt;
  }
  return std::move(*curve);
}

}  // namespace

WeaponState::WeaponState(qv_config::game_config::weapon::WeaponConfig record)
    : reload(reload_duration(record), engine::TimerMode::Once), damage(damage_curve(record)) {
  // Ready at the start: the reload timer begins finished.
  reload.tick(reload.duration());
  if (record.spread) spread = spread::Spread::from_config(*record.spread);
  if (record.recoil) recoil = recoil::Recoil(*record.recoil, static_cast<float>(record.fire_rate));
  if (record.shotgun) shotgun = shotgun::Shotgun::from_config(*record.shotgun);
  remaining = record.clip ? record.clip->size : 0;
  // Moved last, because the lines above and the initialisers still read record.
  config = std::move(record);
}

bool WeaponState::has_ammo() const { return !config.clip || remaining > 0; }

std::optional<ShotTime> WeaponState::next_shot(double now, double delta, float zoom) const {
  double rate = config.fire_rate;
  // A zoom below 1 keeps the plain fire rate, even with sights fitted.
  if (config.ads && zoom >= 1.0f) rate *= config.ads->fire_rate_modifier;
  const double interval = 60.0 / rate;
  const double elapsed = now - last_shot_time;

  if (elapsed > interval) {
    // The shot counts when it fell due, but no earlier than the start of this frame: time left
    // over from a held trigger carries on, while a fresh pull restarts the cadence.
    const double due = last_shot_time + interval;
    const double frame_start = now - delta;
    double time = 0.0;
    if (std::isnan(due)) {
      time = frame_start;
    } else if (std::isnan(frame_start)) {
      time = due;
    } else {
      // At interval 0.1 with the last shot at 1.00 and a 0.02 s frame, now = 1.11 gives max(1.10,
      // 1.09) = 1.10, while now = 1.50 gives max(1.10, 1.48) = 1.48.
      time = std::max(due, frame_start);
    }
    return ShotTime{time, false};
  }

  if (!config.burst_fire || remaining_burst_shots == 0) return std::nullopt;
  // remaining_burst_shots counts the follow-ups left. In a burst of 3 the first follow-up sees 3 -
  // 2 = 1 shot fired and waits one delay, the second waits two, both measured from the first shot.
  const std::uint32_t fired = config.burst_fire->count - remaining_burst_shots;
  const double gap = fired * config.burst_fire->delay;
  if (elapsed > gap) return ShotTime{last_shot_time + gap, true};
  return std::nullopt;
}

void WeaponState::consume_round() {
  if (!config.clip) return;
  // Subtracts without a check, so a round must be left; fire asks has_ammo first.
  remaining -= 1;
  // An empty clip ends the burst.
  if (remaining == 0) remaining_burst_shots = 0;
}

std::size_t WeaponState::pellet_count() const {
  return config.shotgun ? config.shotgun->pattern.size() : 1;
}

void WeaponState::after_shot(double shot_time, bool burst) {
  // During a burst this measures from the burst's first shot: follow-ups keep last_shot_time.
  const auto since_last = static_cast<float>(shot_time - last_shot_time);
  // Both need the time since the previous shot, so it is taken before last_shot_time changes.
  if (spread) spread->apply_shot(since_last);
  if (recoil) recoil->after_shot(since_last, static_cast<float>(config.fire_rate));
  if (!config.burst_fire) {
    last_shot_time = shot_time;
    return;
  }
  if (burst) {
    if (remaining_burst_shots > 0) remaining_burst_shots -= 1;
    return;
  }
  last_shot_time = shot_time;
  // A burst of 0 is refused by the drill check; here it simply has no follow-ups.
  const std::uint32_t count = config.burst_fire->count;
  // A count of 3 leaves 2 follow-ups. In fire the round is already consumed by now, so a clip
  // emptied by this shot gets none.
  remaining_burst_shots = clip_empty() || count == 0 ? 0 : count - 1;
}

void WeaponState::reward_on_hit() {
  if (config.clip && config.clip->reward_on_hit) {
    remaining = std::min(config.clip->size, remaining + 1);
  }
}

void WeaponState::refresh_on_kill() {
  if (config.clip && config.clip->refresh_on_kill) remaining = config.clip->size;
}

bool WeaponState::clip_empty() const { return config.clip && remaining == 0; }

// Only restarts the timer; weapon_clip refills the clip when the timer finishes.
void WeaponState::start_reload() { reload.reset(); }

glm::vec3 WeaponState::shot_direction(const glm::quat& look, std::size_t pellet) {
  // The axes of the look without recoil; every turn below is about these same axes.
  const glm::vec3 forward = glm::normalize(-(look * glm::vec3(0.0f, 0.0f, 1.0f)));
  const glm::vec3 up = glm::normalize(look * glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::vec3 right = glm::normalize(look * glm::vec3(1.0f, 0.0f, 0.0f));
  glm::vec3 direction = forward;
  if (recoil) {
    direction = glm::angleAxis(recoil->recoil.y, up) * direction;
    direction = glm::angleAxis(recoil->recoil.x, right) * direction;
  }
  // For a shotgun, pellet has to be below pellet_count, or this panics. The order is recoil,
  // pellet, spread, so the random offset comes on top of the pattern point.
  if (config.shotgun) shotgun::apply_pellet_offset(config.shotgun->pattern, pellet, direction, up, right);
  if (spread) spread->random_offset(direction, up, right);
  return direction;
}

Loadout::Loadout(qv_config::game_config::weapon::WeaponConfig config) : equipped(0) {
  weapons.emplace_back(std::move(config));
}

const WeaponState& Loadout::current() const {
  if (equipped >= weapons.size()) {
    engine::panic(fmt::format("the equipped weapon {} is past the end of the loadout of {}",
                              equipped, weapons.size()));
  }
  return weapons[equipped];
}

WeaponState& Loadout::current_mut() {
  // The object is not const here, so dropping the const is valid, and both accessors share one
  // bounds check.
  return const_cast<WeaponState&>(std::as_const(*this).current());
}

void Loadout::update_inaccuracy(double now, bool zoomed, float moved_speed) {
  WeaponState& weapon = current_mut();
  const auto* ads = weapon.config.ads ? &*weapon.config.ads : nullptr;
  if (weapon.spread) {
    weapon.spread->update(static_cast<float>(now - weapon.last_shot_time), zoomed, ads, moved_speed);
  }
  if (weapon.recoil) {
    weapon.recoil->update(now, weapon.last_shot_time, static_cast<float>(weapon.config.fire_rate),
                          zoomed, ads);
  }
}

FireOutcome fire(Loadout& loadout, const FireFrame& frame,
                 const std::function<void(WeaponState&, const ShotTime&)>& on_shot) {
  FireOutcome outcome;
  WeaponState& weapon = loadout.current_mut();
  if (frame.max_shots == 0 || !weapon.has_ammo()) return outcome;
  // just_pressed also counts for automatics, so a tap that is no longer held still fires.
  const bool pulled = weapon.config.automatic ? frame.trigger.held || frame.trigger.just_pressed
                                              : frame.trigger.just_pressed;
  // A burst under way goes on after the trigger is released.
  if (!pulled && weapon.remaining_burst_shots == 0) return outcome;
  const auto shot = weapon.next_shot(frame.now, frame.delta, frame.zoom);
  if (!shot) return outcome;
  weapon.consume_round();
  // on_shot runs between the two steps: the round is gone, but the spread, recoil and
  // last_shot_time are still those from before this shot.
  on_shot(weapon, *shot);
  weapon.after_shot(shot->time, shot->burst);
  outcome.shots = 1;
  // Checked after on_shot, so a round given back there prevents the reload. Otherwise has_ammo
  // blocks firing until the refill.
  if (weapon.clip_empty()) {
    weapon.start_reload();
    outcome.clip_empties = 1;
  }
  return outcome;
}

}  // namespace quorvex::game::weapon

/*
 * Supplies two built-in drills, checks a drill before play and converts fields of view between
 * their conventions. The check runs through the lists' cross-references, times, random generators,
 * target limits, script moments and weapon numbers, and returns the first failure with a message
 * naming the field. The order counts, because some later steps rely on what earlier ones have
 * established. Field of view conversions scale the tangent of the half angle and apply the drill's
 * limits. The rest writes a drill out as JSON text.
 */
#include "qv_config/game_config/game_config.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "names.hpp"
#include "qv_config/json_io.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace qv_config::game_config {

namespace {

using target::TargetConfig;

rand::F32Generator uniform(float min, float max) { return rand::F32Generator::uniform(min, max); }

rand::F64Generator uniform(double min, double max) { return rand::F64Generator::uniform(min, max); }

level::Volume cuboid(glm::vec3 center, glm::vec3 size) {
  // The quaternion takes w first, so 1, 0, 0, 0 is the identity and the cuboid is not rotated.
  return level::CuboidVolume{center, size, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
}

// Equal size bounds make every target the same size. The movement is an index into the drill's
// target_movement, or nullopt for a target that stands still.
TargetConfig sphere_target(std::optional<std::uint32_t> movement, float size, double health) {
  return TargetConfig{
      .movement = movement,
      .size = uniform(size, size),
      .health = health,
      .health_regeneration = 0.0,
      .lifetime = 60000.0,
      .collider = false,
      .model = target::ShapeModel{target::Sphere{}},
  };
}

// Refers to target kind 0 and to volume 1 for both spawning and movement bounds, so a drill using
// it needs at least one target kind and two volumes, with the spawn area second.
target::SpawnerConfig spawner(std::uint32_t max_targets, float distance_min, float distance_max) {
  return target::SpawnerConfig{
      .max_targets = max_targets,
      .time_between_targets = 0.0,
      .target_schedule = target::ScheduleType::Ordered,
      .targets = {0},
      .volume_schedule = target::ScheduleType::Ordered,
      .volumes = {target::VolumeRef{.index = 1, .movement_index = 1}},
      .first_volume = std::nullopt,
      .relative_spawn = std::nullopt,
      .distance_from_targets_min = distance_min,
      .distance_from_targets_max = distance_max,
      .grounded = false,
  };
}

// Not automatic, 1200 rounds a minute, one hit kills, none of the optional parts.
weapon::WeaponConfig default_weapon() {
  weapon::WeaponConfig weapon;
  weapon.damage = 1.0;
  weapon.critical_hit_multiplier = 1.0;
  weapon.automatic = false;
  weapon.fire_rate = 1200.0;
  return weapon;
}

// ---- The entry check ----

using Check = Result<void>;

// Indexes start at 0: a list of 3 entries accepts 0 to 2, and an empty list accepts none.
Check index_in_range(std::string_view field, std::uint64_t index, std::size_t count,
                     std::string_view list) {
  if (index < count) return {};
  return fail(fmt::format("{} is {}, past the end of {} ({} entries)", field, index, list, count));
}

// Drill play turns times into durations and timers, which need a finite value that is not
// negative.
Check time_value(std::string_view field, double seconds) {
  // NaN and infinity fail the first test; 0 passes, unlike in positive_value.
  if (std::isfinite(seconds) && seconds >= 0.0) return {};
  return fail(
      fmt::format("{} must be a finite number of seconds, not negative; it is {}", field, seconds));
}

Check positive_value(std::string_view field, double value) {
  if (std::isfinite(value) && value > 0.0) return {};
  return fail(fmt::format("{} must be a finite number above 0; it is {}", field, value));
}

// A weighted list without entries has nothing to draw.
template <class Generator>
Check drawable(std::string_view field, const Generator& generator) {
  if (generator.can_sample()) return {};
  return fail(fmt::format("{} is a weighted random value without entries", field));
}

Check interval_value(std::string_view field, const rand::F64Generator& interval) {
  // An empty weighted list is rejected here, because the loop below would run zero times and
  // accept it.
  if (auto drawn = drawable(field, interval); !drawn) return drawn;
  if (const auto* range = std::get_if<rand::UniformRandom<double>>(&interval)) {
    if (auto low = time_value(fmt::format("{} minimum", field), range->min); !low) return low;
    return time_value(fmt::format("{} maximum", field), range->max);
  }
  // If the generator holds no uniform range it must hold a weighted list, since std::get throws
  // otherwise. Only the values are tested here, not the weights.
  const auto& entries = std::get<rand::WeightedRandom<double>>(interval).entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (auto entry = time_value(fmt::format("{} entry {}", field, i), entries[i].first); !entry) {
      return entry;
    }
  }
  return {};
}

// Throws if the movement holds another alternative, so a new kind of movement would need its own
// handling in each check that calls this.
const target::IndependentXYZ& pattern_of(const target::TargetMovementConfig& movement) {
  return std::get<target::IndependentXYZ>(movement);
}

// The cross-references between the lists, in the order drill play relies on them.
Check check_references(const GameSettings& drill) {
  const std::size_t volume_count = drill.volumes.size();
  const std::size_t target_count = drill.targets.size();
  const std::size_t movement_count = drill.target_movement.size();

  if (auto spawn = index_in_range("player.spawn", drill.player.spawn, volume_count, "volumes");
      !spawn) {
    return spawn;
  }
  // Caught here so that the message names the empty list instead of an index past its end. A drill
  // with neither spawners nor targets passes.
  if (!drill.target_spawning.empty() && target_count == 0) {
    return fail("target_spawning has spawners, but targets is empty");
  }
  for (std::size_t i = 0; i < drill.target_spawning.size(); ++i) {
    const auto& spawner = drill.target_spawning[i];
    if (spawner.targets.empty())
      return fail(fmt::format("target_spawning[{}].targets is empty", i));
    for (std::size_t j = 0; j < spawner.targets.size(); ++j) {
      if (auto kind = index_in_range(fmt::format("target_spawning[{}].targets[{}]", i, j),
                                     spawner.targets[j], target_count, "targets");
          !kind) {
        return kind;
      }
    }
    if (spawner.volumes.empty())
      return fail(fmt::format("target_spawning[{}].volumes is empty", i));
    for (std::size_t j = 0; j < spawner.volumes.size(); ++j) {
      const auto& ref = spawner.volumes[j];
      if (auto index = index_in_range(fmt::format("target_spawning[{}].volumes[{}].index", i, j),
                                      ref.index, volume_count, "volumes");
          !index) {
        return index;
      }
      // Despite its name, this index points into volumes and not into target_movement. It is
      // optional.
      if (ref.movement_index) {
        if (auto bounds =
                index_in_range(fmt::format("target_spawning[{}].volumes[{}].movement_index", i, j),
                               *ref.movement_index, volume_count, "volumes");
            !bounds) {
          return bounds;
        }
      }
    }
    // The reverse is allowed: a maximum distance without relative_spawn passes.
    if (spawner.relative_spawn && !spawner.distance_from_targets_max) {
      return fail(
          fmt::format("target_spawning[{}].relative_spawn needs distance_from_targets_max", i));
    }
  }
  for (std::size_t i = 0; i < target_count; ++i) {
    // A target without a movement refers to nothing and is skipped.
    if (const auto& movement = drill.targets[i].movement) {
      if (auto pattern = index_in_range(fmt::format("targets[{}].movement", i), *movement,
                                        movement_count, "target_movement");
          !pattern) {
        return pattern;
      }
    }
  }
  for (std::size_t i = 0; i < movement_count; ++i) {
    const std::size_t timers = pattern_of(drill.target_movement[i]).timers.size();
    // Exactly 3 is still allowed, which leaves room for one timer per axis.
    if (timers > 3) {
      return fail(fmt::format("target_movement[{}].timers has {} timers; at most 3 are allowed", i,
                              timers));
    }
  }
  return {};
}

// Covers the target kinds first and then the movement patterns: whatever is drawn at random must
// have something to draw, and the times must be usable.
Check check_targets(const GameSettings& drill) {
  for (std::size_t i = 0; i < drill.targets.size(); ++i) {
    const auto& kind = drill.targets[i];
    if (auto size = drawable(fmt::format("targets[{}].size", i), kind.size); !size) return size;
    if (auto lifetime = time_value(fmt::format("targets[{}].lifetime", i), kind.lifetime);
        !lifetime) {
      return lifetime;
    }
    // The capsule's straight part is 1 - width high: a wider capsule has none to build.
    if (const auto* shape = std::get_if<target::ShapeModel>(&kind.model)) {
      // Writing the range as a negated condition makes a NaN width fail as well; a width of
      // exactly 1 passes.
      if (const auto* capsule = std::get_if<target::Capsule>(&shape->shape);
          capsule != nullptr && !(capsule->width > 0.0f && capsule->width <= 1.0f)) {
        return fail(
            fmt::format("targets[{}].model capsule width must be above 0 and at most 1; it is {}",
                        i, capsule->width));
      }
    }
  }
  for (std::size_t i = 0; i < drill.target_movement.size(); ++i) {
    const auto& pattern = pattern_of(drill.target_movement[i]);
    if (auto speed = drawable(fmt::format("target_movement[{}].speed", i), pattern.speed); !speed) {
      return speed;
    }
    // Pairs each axis with its name so that one loop can check all three and still say which one
    // failed.
    const std::pair<std::string_view, const target::AxisMovement*> axes[] = {
        {"x", &pattern.x}, {"y", &pattern.y}, {"z", &pattern.z}};
    for (const auto& [name, axis] : axes) {
      // Of the axis movements, only a bounce is checked here, for the impulse it draws at random.
      if (const auto* bounce = std::get_if<target::Bounce>(axis)) {
        if (auto impulse =
                drawable(fmt::format("target_movement[{}].{}.impulse", i, name), bounce->impulse);
            !impulse) {
          return impulse;
        }
      }
    }
    if (pattern.jump) {
      if (auto interval = interval_value(fmt::format("target_movement[{}].jump.interval", i),
                                         pattern.jump->interval);
          !interval) {
        return interval;
      }
      if (auto impulse =
              drawable(fmt::format("target_movement[{}].jump.impulse", i), pattern.jump->impulse);
          !impulse) {
        return impulse;
      }
    }
    // Each timer is checked on its own, and the message carries its position in the list.
    for (std::size_t j = 0; j < pattern.timers.size(); ++j) {
      if (auto interval =
              interval_value(fmt::format("target_movement[{}].timers[{}].interval", i, j),
                             pattern.timers[j].interval);
          !interval) {
        return interval;
      }
    }
  }
  return {};
}

Check check_spawners(const GameSettings& drill) {
  const std::size_t volume_count = drill.volumes.size();
  // Sums max_targets over all spawners in 64 bits, for the total limit and the pool check after
  // the loop.
  std::uint64_t alive = 0;
  for (std::size_t i = 0; i < drill.target_spawning.size(); ++i) {
    const auto& spawner = drill.target_spawning[i];
    if (auto interval = time_value(fmt::format("target_spawning[{}].time_between_targets", i),
                                   spawner.time_between_targets);
        !interval) {
      return interval;
    }
    if (spawner.first_volume) {
      // Optional, but when present it follows the same rule as the entries of volumes: both
      // indexes count within the volumes list.
      if (auto index = index_in_range(fmt::format("target_spawning[{}].first_volume.index", i),
                                      spawner.first_volume->index, volume_count, "volumes");
          !index) {
        return index;
      }
      if (const auto& movement_index = spawner.first_volume->movement_index) {
        if (auto bounds =
                index_in_range(fmt::format("target_spawning[{}].first_volume.movement_index", i),
                               *movement_index, volume_count, "volumes");
            !bounds) {
          return bounds;
        }
      }
    }
    // Tested per spawner before adding, so the message can name the one that is too large; this
    // also keeps the sum from growing by huge steps.
    if (spawner.max_targets > max_targets_alive) {
      return fail(fmt::format("target_spawning[{}].max_targets is {}; at most {} are allowed", i,
                              spawner.max_targets, max_targets_alive));
    }
    alive += spawner.max_targets;
  }
  // Spawners that pass one by one can still exceed the limit together.
  if (alive > max_targets_alive) {
    return fail(fmt::format("target_spawning keeps {} targets alive in all; at most {} are allowed",
                            alive, max_targets_alive));
  }
  // The pool depends on the product of living targets and target kinds, so a drill within the
  // limit above can still fail here.
  return check_target_pool(alive, drill.targets.size());
}

// A time rule's moment becomes a clock time, which holds whole seconds below 2^64. A moment of 0
// is a rule of the first frame of play.
Check script_time(std::string_view field, double seconds) {
  if (auto time = time_value(field, seconds); !time) return time;
  // A power of two is exact in a double, while the largest 64-bit integer would round up to this
  // same number. That is why the comparison is strictly below.
  constexpr double clock_limit = 18446744073709551616.0;
  if (seconds < clock_limit) return {};
  return fail(fmt::format("{} must be below {} seconds, the longest time a clock holds; it is {}", field,
                          clock_limit, seconds));
}

// Only events tied to a moment are checked; the other kinds pass through.
Check check_scripts(const GameSettings& drill) {
  for (std::size_t i = 0; i < drill.dynamic_actions.size(); ++i) {
    const auto& event = drill.dynamic_actions[i].event;
    if (const auto* absolute = std::get_if<action::AbsoluteTime>(&event)) {
      if (auto moment = script_time(fmt::format("dynamic_actions[{}].event AbsoluteTime", i),
                                    absolute->seconds);
          !moment) {
        return moment;
      }
    } else if (const auto* share = std::get_if<action::PercentageTime>(&event)) {
      // The fraction becomes a moment by multiplying with the duration: 0.5 of a 60 second drill
      // is second 30. The product is checked, not the fraction.
      if (auto moment = script_time(
              fmt::format("dynamic_actions[{}].event PercentageTime times duration", i),
              share->fraction * drill.duration);
          !moment) {
        return moment;
      }
    }
  }
  return {};
}

// What the weapon's firing needs beyond finite times: a rate that stays finite through the
// sights, a reload that takes time, and bursts and shotgun shots that fire something.
Check check_weapon_firing(const weapon::WeaponConfig& weapon) {
  if (weapon.ads) {
    // The product is tested because two finite factors can still overflow to infinity or shrink to
    // 0 when multiplied.
    if (auto rate = positive_value("weapon.ads.fire_rate_modifier times weapon.fire_rate",
                                   weapon.fire_rate * weapon.ads->fire_rate_modifier);
        !rate) {
      return rate;
    }
  }
  if (weapon.clip) {
    if (auto reload = positive_value("weapon.clip.reload_time", weapon.clip->reload_time);
        !reload) {
      return reload;
    }
  }
  // The burst and shotgun tests apply only when those parts are configured; a weapon without them
  // passes.
  if (weapon.burst_fire && weapon.burst_fire->count == 0) {
    return fail("weapon.burst_fire.count is 0; a burst fires at least one shot");
  }
  if (weapon.shotgun && weapon.shotgun->pattern.empty()) {
    return fail("weapon.shotgun.pattern is empty; a shotgun shot needs at least one pellet");
  }
  return {};
}

// The base fire rate comes first because the sights check multiplies by it. At 1200 the shot
// interval is 0.05 s.
Check check_weapon(const weapon::WeaponConfig& weapon) {
  // The shot interval is 60 / fire_rate seconds.
  if (auto rate = positive_value("weapon.fire_rate", weapon.fire_rate); !rate) return rate;
  if (auto firing = check_weapon_firing(weapon); !firing) return firing;
  if (weapon.clip) {
    if (auto reload = time_value("weapon.clip.reload_time", weapon.clip->reload_time); !reload) {
      return reload;
    }
  }
  if (weapon.ads) {
    if (auto zoom = time_value("weapon.ads.duration", weapon.ads->duration); !zoom) return zoom;
    if (auto rate = positive_value("weapon.ads.fire_rate_modifier", weapon.ads->fire_rate_modifier);
        !rate) {
      return rate;
    }
  }
  if (weapon.recoil) {
    const auto& recoil = *weapon.recoil;
    // Must precede the range test below, which reads the number of points as its upper end.
    if (recoil.spray_pattern.empty()) return fail("weapon.recoil.spray_pattern is empty");
    // The bullet counts from 1, so a pattern of 30 points allows 1 to 30. Without a value there is
    // nothing to test.
    if (const auto& reset = recoil.recoil_reset_bullet;
        reset && (*reset < 1 || *reset > recoil.spray_pattern.size())) {
      return fail(fmt::format(
          "weapon.recoil.recoil_reset_bullet is {}, outside the spray pattern's points 1 to {}",
          *reset, recoil.spray_pattern.size()));
    }
    if (auto time = time_value("weapon.recoil.recoil_reset_time", recoil.recoil_reset_time);
        !time) {
      return time;
    }
  }
  if (weapon.tagging) {
    if (auto tag = time_value("weapon.tagging.duration", weapon.tagging->duration); !tag) {
      return tag;
    }
  }
  if (weapon.projectile) {
    if (auto speed = positive_value("weapon.projectile.speed", weapon.projectile->speed); !speed) {
      return speed;
    }
    // Gravity may be 0 or negative; it only has to be finite.
    if (!std::isfinite(weapon.projectile->gravity)) {
      return fail(fmt::format("weapon.projectile.gravity must be a finite number; it is {}",
                              weapon.projectile->gravity));
    }
    // Every fixed step (1/128 s) scales a bullet's velocity by 1 - drag_coefficient / 128: from
    // 128 on, one step would stop the bullet dead or send it back towards the player.
    const float drag = weapon.projectile->drag_coefficient;
    // A coefficient of 64 halves the velocity at each step, while 128 would multiply it by 0,
    // hence the strict bound.
    if (!(std::isfinite(drag) && drag < 128.0f)) {
      return fail(fmt::format(
          "weapon.projectile.drag_coefficient must be a finite number below 128; it is {}", drag));
    }
  }
  if (weapon.burst_fire) {
    if (auto delay = time_value("weapon.burst_fire.delay", weapon.burst_fire->delay); !delay) {
      return delay;
    }
  }
  return {};
}

// Conversion turns numbers beyond the 32-bit range into infinities; play would carry them into
// positions and timers.
Check finite_value(std::string_view field, double value) {
  if (std::isfinite(value)) return {};
  return fail(fmt::format("{} must be a finite number; it is {}", field, value));
}

// Mirrors interval_value without the sign rule. An empty weighted list passes here, so the
// drawable checks in check_targets must run as well.
Check finite_values(std::string_view field, const rand::F32Generator& generator) {
  if (const auto* range = std::get_if<rand::UniformRandom<float>>(&generator)) {
    if (auto low = finite_value(fmt::format("{} minimum", field), range->min); !low) return low;
    return finite_value(fmt::format("{} maximum", field), range->max);
  }
  const auto& entries = std::get<rand::WeightedRandom<float>>(generator).entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (auto entry = finite_value(fmt::format("{} entry {}", field, i), entries[i].first); !entry) {
      return entry;
    }
  }
  return {};
}

Check finite_vector(std::string_view field, const glm::vec3& v) {
  for (int axis = 0; axis < 3; ++axis) {
    // Indexing the literal gives the axis letter, so a bad second component is reported as, for
    // example, map.size.y.
    if (auto part = finite_value(fmt::format("{}.{}", field, "xyz"[axis]), v[axis]); !part) {
      return part;
    }
  }
  return {};
}

// Speeds, sizes and distances; the times are held to finite values where they are checked.
Check check_finite_quantities(const GameSettings& drill) {
  for (std::size_t i = 0; i < drill.targets.size(); ++i) {
    if (auto size = finite_values(fmt::format("targets[{}].size", i), drill.targets[i].size);
        !size) {
      return size;
    }
  }
  for (std::size_t i = 0; i < drill.target_movement.size(); ++i) {
    if (auto speed = finite_values(fmt::format("target_movement[{}].speed", i),
                                   pattern_of(drill.target_movement[i]).speed);
        !speed) {
      return speed;
    }
  }
  for (std::size_t i = 0; i < drill.target_spawning.size(); ++i) {
    const auto& spawner = drill.target_spawning[i];
    // Holds pointers to the optionals so that an absent distance can be skipped while its name
    // stays at hand for the message.
    const std::pair<std::string_view, const std::optional<float>*> distances[] = {
        {"distance_from_targets_min", &spawner.distance_from_targets_min},
        {"distance_from_targets_max", &spawner.distance_from_targets_max}};
    for (const auto& [name, distance] : distances) {
      if (!*distance) continue;
      if (auto value = finite_value(fmt::format("target_spawning[{}].{}", i, name), **distance);
          !value) {
        return value;
      }
    }
  }
  // Only a box map has its size checked; other maps pass.
  if (const auto* box = std::get_if<level::BoxMap>(&drill.map)) {
    if (auto size = finite_vector("map.size", box->size); !size) return size;
  }
  for (std::size_t i = 0; i < drill.volumes.size(); ++i) {
    // Only cuboid volumes are measured here; the remaining kinds are skipped.
    if (const auto* cuboid = std::get_if<level::CuboidVolume>(&drill.volumes[i])) {
      if (auto size = finite_vector(fmt::format("volumes[{}].size", i), cuboid->size); !size) {
        return size;
      }
    }
  }
  if (drill.movement) {
    if (auto walk = finite_value("movement.walk_speed", drill.movement->walk_speed); !walk) {
      return walk;
    }
    if (auto jump = finite_value("movement.jump_speed", drill.movement->jump_speed); !jump) {
      return jump;
    }
  }
  return {};
}

// The sampling curve keeps the points at distinct finite times and needs two of them.
Check check_damage_fall_off(const weapon::WeaponConfig& weapon) {
  // No fall-off is valid; a configured one must have enough usable points.
  if (!weapon.damage_fall_off) return {};
  const std::size_t keys = curve::usable_key_count(*weapon.damage_fall_off);
  if (keys >= 2) return {};
  return fail(fmt::format(
      "weapon.damage_fall_off needs at least two points at distinct finite times; it has {}", keys));
}

}  // namespace

// The default drill: up to 6 still targets, spaced 2 to 20 apart, destroyed by one hit. The order
// of the volumes matters, since the player starts at volume 0 and the spawner helper uses volume
// 1.
GameSettings::GameSettings()
    : meta{.id = 5261, .name = "Vovididu", .description = {}},
      objective(ObjectiveKind::Kills),
      target_misses(0),
      targets{sphere_target(std::nullopt, 0.7f, 1.0)},
      target_spawning{spawner(6, 2.0f, 20.0f)},
      map{level::BoxMap{{32.0f, 18.0f, 25.0f}}},
      volumes{level::PointVolume{{0.0f, 0.0f, 7.5f}},
              cuboid({0.0f, 0.0f, -11.0f}, {32.0f, 18.0f, 3.0f})},
      player{.spawn = 0, .yaw = 0.0f, .pitch = 0.0f},
      weapon(default_weapon()),
      duration(60.0),
      fov_type(FovType::Horizontal),
      spawning_mode(target::TargetSpawningMode::MultiSpawnArea) {}

// Keeps one moving target in play and counts hits instead of kills.
GameSettings GameSettings::tracking() {
  // Starts from the default drill so that the fields it keeps follow it.
  GameSettings drill;
  drill.meta = DrillMeta{.id = 6381, .name = "Tracking", .description = {}};
  drill.objective = ObjectiveKind::Hits;
  // Points at movement 0, so target_movement must hold at least one entry. The very high health
  // keeps the target from dying under single-point hits.
  drill.targets = {sphere_target(0, 0.4f, 99999999.0)};
  drill.target_movement = {target::IndependentXYZ{
      .speed = uniform(7.5f, 7.5f),
      .acceleration = 8.5f,
      .directional_randomness = {0.25f, 0.25f, 0.25f},
      .reset_timer_on_wall_hit = true,
      .x = target::Turning{1.0f},
      .y = target::Turning{1.0f},
      .z = target::Turning{0.0f},
      .jump = std::nullopt,
      .timers = {target::MovementTimer{target::Turn{axes::Axes::X}, uniform(1.0, 3.0)},
                 target::MovementTimer{target::Turn{axes::Axes::Y}, uniform(1.0, 5.0)}},
  }};
  drill.target_spawning = {spawner(1, 0.1f, 0.2f)};
  drill.map = level::BoxMap{{22.0f, 22.0f, 23.0f}};
  drill.volumes = {level::PointVolume{{0.0f, 0.0f, 9.5f}},
                   cuboid({0.0f, 0.0f, -10.25f}, {20.0f, 20.0f, 0.5f})};
  drill.player = PlayerStart{.spawn = 1, .yaw = 0.0f, .pitch = 0.0f};
  drill.weapon.automatic = true;
  drill.return_to_centre = std::nullopt;
  return drill;
}

// Living targets times kinds must not exceed max_pooled_targets. With a limit of 100 and 7 kinds,
// 14 targets need 98 and pass, while 15 need 105 and fail.
Result<void> check_target_pool(std::uint64_t alive, std::uint64_t kinds) {
  // Dividing the limit avoids a product that could overflow and wrap to a small number. Testing
  // for 0 kinds first guards the division.
  if (kinds == 0 || alive <= max_pooled_targets / kinds) return {};
  // Computed only for the message; it stops at the largest 64-bit value instead of wrapping.
  const std::uint64_t pooled = alive > UINT64_MAX / kinds ? UINT64_MAX : alive * kinds;
  return fail(fmt::format(
      "target_spawning keeps {} targets alive of {} target kinds, which needs {} pooled targets; at "
      "most {} are allowed",
      alive, kinds, pooled, max_pooled_targets));
}

// Returns the first failure found, so a drill with several mistakes reports them one at a time. An
// empty result means that every check passed.
Result<void> GameSettings::validate() const {
  if (auto references = check_references(*this); !references) return references;
  // Must come before check_scripts, which multiplies by the duration.
  if (auto clock = time_value("duration", duration); !clock) return clock;
  if (auto kinds = check_targets(*this); !kinds) return kinds;
  if (auto spawners = check_spawners(*this); !spawners) return spawners;
  if (auto scripts = check_scripts(*this); !scripts) return scripts;
  // Runs after check_targets, which has already ruled out empty generators for sizes and speeds.
  if (auto quantities = check_finite_quantities(*this); !quantities) return quantities;
  if (auto fall_off = check_damage_fall_off(weapon); !fall_off) return fall_off;
  return check_weapon(weapon);
}

// Converts the user's angle to the drill's convention, then applies the drill's limits, which are
// therefore in the drill's convention. A horizontal 90 becomes about 58.7 vertical, since tan(45°)
// times 0.5625 is 0.5625.
float convert_fov(const GameSettings& drill, float user_fov, FovType user_fov_type) {
  // Ratios of the tangents of the half angles, [from][to] in the order of FovType.
  static constexpr float factors[3][3] = {
      {1.0f, 1.7777778f, 1.3333334f},
      {0.5625f, 1.0f, 0.75f},
      {0.75f, 1.3333334f, 1.0f},
  };
  float fov = user_fov;
  // Equal types skip the conversion, which also spares the value any rounding from tan and atan.
  if (user_fov_type != drill.fov_type) {
    const float k = factors[static_cast<int>(user_fov_type)][static_cast<int>(drill.fov_type)];
    fov = 2.0f * std::atan(std::tan(fov * 0.017453292f * 0.5f) * k) * 57.29578f;
  }
  // A NaN field of view takes the limit; a NaN limit leaves the value as it is.
  if (drill.min_fov && (std::isnan(fov) || *drill.min_fov > fov)) fov = *drill.min_fov;
  // Applied after the lower limit, so the upper one wins if the two cross.
  if (drill.max_fov && (std::isnan(fov) || *drill.max_fov < fov)) fov = *drill.max_fov;
  return fov;
}

float convert_fov(const GameSettings& drill, const user_config::UserSettings& user) {
  return convert_fov(drill, user.fov, user.fov_type);
}

// Up to 16:9 the vertical angle does not depend on the aspect. On wider screens the horizontal
// angle is held instead, so the vertical one shrinks: a horizontal 90 gives about 58.7 at 16:9 and
// 46.4 at 21:9.
float vertical_fov_for_aspect(FovType type, float fov, float aspect) {
  auto widen = [](float degrees, float k) {
    return 2.0f * std::atan(std::tan(degrees * 0.017453292f * 0.5f) * k) * 57.29578f;
  };
  if (aspect <= 1.7777778f) {
    switch (type) {
      case FovType::Vertical: return fov;
      case FovType::Horizontal: return widen(fov, 0.5625f);
      case FovType::Horizontal4By3: return widen(fov, 0.75f);
    }
    // Reached only by a value outside the three named types, which is returned unchanged.
    return fov;
  }
  // Brings the angle to its horizontal 16:9 form first; an angle of that type needs no step.
  float h = fov;
  if (type == FovType::Vertical) h = widen(fov, 1.7777778f);
  if (type == FovType::Horizontal4By3) h = widen(fov, 1.3333334f);
  // Dividing by the real aspect turns the held horizontal angle into a vertical one. At 16:9 the
  // factor is 0.5625, so both branches meet without a jump.
  return widen(h, 1.0f / aspect);
}

std::string serialize_game_settings(const GameSettings& drill) { return json::to_string(drill); }

// A null pointer gives the JSON literal null, so the result is valid JSON even without a drill.
std::string game_settings_json(const GameSettings* drill) {
  if (drill == nullptr) return "null";
  return serialize_game_settings(*drill);
}

std::string_view to_string(ObjectiveKind value) { return detail::variant_name(value); }

}  // namespace qv_config::game_config

#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv_config/error.hpp"
#include "qv_config/game_config/action.hpp"
#include "qv_config/game_config/fov_type.hpp"
#include "qv_config/game_config/level.hpp"
#include "qv_config/game_config/target.hpp"
#include "qv_config/game_config/weapon.hpp"
#include "qv_config/meta.hpp"
#include "qv_config/vectors.hpp"

namespace qv_config::user_config {
struct UserSettings;
}

namespace qv_config::game_config {

enum class ObjectiveKind : std::uint8_t {
  Kills = 0,
  Damage = 1,
  Hits = 2,
  CriticalHits = 3,
  AverageKillTime = 4,
};

struct DrillMeta {
  // The drill's id in the web service's catalogue; the local best scores know the built-in
  // drills by it.
  std::uint64_t id = 0;
  std::string name;
  // May be an HTML fragment.
  std::string description;

  bool operator==(const DrillMeta&) const = default;
};

struct PlayerStart {
  // Index into the drill's `volumes`.
  std::uint32_t spawn = 0;
  float yaw = 0.0f;
  float pitch = 0.0f;

  bool operator==(const PlayerStart&) const = default;
};

struct PlayerMovementConfig {
  float gravity = 0.0f;
  float walk_speed = 0.0f;
  float jump_speed = 0.0f;
  float friction = 0.0f;
  float acceleration = 0.0f;
  float air_acceleration = 0.0f;
  float height = 0.0f;

  bool operator==(const PlayerMovementConfig&) const = default;
};

struct DrillRequirements {
  std::optional<std::uint32_t> minimum_kills;
  std::optional<std::uint32_t> minimum_critical_hits;
  std::optional<float> minimum_accuracy;
  std::optional<double> maximum_average_kill_time;

  bool operator==(const DrillRequirements&) const = default;
};

// Caps of the entry check: far above any real drill, far below what would stall the game.
inline constexpr std::uint64_t max_targets_alive = 1000;
// Drill play builds one pooled target for every spawner slot and target kind.
inline constexpr std::uint64_t max_pooled_targets = 10000;

// The drill record; the current drill is one of these for the whole run.
struct GameSettings {
  DrillMeta meta;
  ObjectiveKind objective = ObjectiveKind::Kills;
  // Misses against one target after which it times out; 0: no limit.
  std::uint32_t target_misses = 0;
  std::vector<target::TargetConfig> targets;
  std::vector<target::TargetMovementConfig> target_movement;
  std::vector<target::SpawnerConfig> target_spawning;
  level::MapConfig map;
  std::vector<level::Volume> volumes;
  PlayerStart player;
  weapon::WeaponConfig weapon;
  // Seconds.
  double duration = 0.0;
  // Absent: the player keeps its own movement values.
  std::optional<PlayerMovementConfig> movement;
  std::optional<float> min_fov;
  std::optional<float> max_fov;
  FovType fov_type = FovType::Horizontal;
  std::optional<glm::vec3> return_to_centre;
  std::vector<action::ScriptRule> dynamic_actions;
  DrillRequirements requirements;
  // Only the level builder reads it; the JSON form leaves it out.
  target::TargetSpawningMode spawning_mode = target::TargetSpawningMode::MultiSpawnArea;

  // A new record is the built-in drill "Vovididu", the base of every converted drill.
  GameSettings();

  // The built-in drill "Tracking".
  static GameSettings tracking();

  // The entry check before a drill is played: the cross-references between the lists first, then
  // every value that play would turn into a crash, a hang or an unbounded number of entities.
  // The error names the first offending field. It changes nothing.
  Result<void> validate() const;

  bool operator==(const GameSettings&) const = default;
};

// The pool that `alive` targets (every spawner's maximum, added up) of `kinds` target kinds need,
// against its cap: the check of a drill, of its conversion and of a script's change of a maximum.
Result<void> check_target_pool(std::uint64_t alive, std::uint64_t kinds);

// The user's field of view (degrees, in the user's convention) in the drill's convention, held
// within the drill's limits.
float convert_fov(const GameSettings& drill, float user_fov, FovType user_fov_type);
// The same with the field of view of the user's settings.
float convert_fov(const GameSettings& drill, const user_config::UserSettings& user);

// The vertical field of view (degrees) that shows `fov` (degrees, in convention `type`) on a screen
// of `aspect` (width / height). Up to 16:9 the vertical angle stays what it is on 16:9; wider
// screens keep the 16:9 horizontal angle and lose height.
float vertical_fov_for_aspect(FovType type, float fov, float aspect);

// The drill as compact JSON: every member but `spawning_mode`, in declaration order.
std::string serialize_game_settings(const GameSettings& drill);
// What the settings page receives: the drill's JSON, or null without a drill.
std::string game_settings_json(const GameSettings* drill);

// ---- Field tables ----

inline constexpr std::string_view game_config_module = "qv_config::game_config";

constexpr auto describe(meta::Of<ObjectiveKind>) {
  using namespace meta;
  using O = ObjectiveKind;
  return enumeration<O>(game_config_module, "ObjectiveKind", unit("Kills", O::Kills),
                        unit("Damage", O::Damage), unit("Hits", O::Hits),
                        unit("CriticalHits", O::CriticalHits),
                        unit("AverageKillTime", O::AverageKillTime));
}

constexpr auto describe(meta::Of<DrillMeta>) {
  using namespace meta;
  return record<DrillMeta>(game_config_module, "DrillMeta", field("id", &DrillMeta::id),
                           field("name", &DrillMeta::name),
                           field("description", &DrillMeta::description));
}

constexpr auto describe(meta::Of<PlayerStart>) {
  using namespace meta;
  return record<PlayerStart>(game_config_module, "PlayerStart", field("spawn", &PlayerStart::spawn),
                             field("yaw", &PlayerStart::yaw), field("pitch", &PlayerStart::pitch));
}

constexpr auto describe(meta::Of<PlayerMovementConfig>) {
  using namespace meta;
  using P = PlayerMovementConfig;
  return record<P>(game_config_module, "PlayerMovementConfig", field("gravity", &P::gravity),
                   field("walk_speed", &P::walk_speed), field("jump_speed", &P::jump_speed),
                   field("friction", &P::friction), field("acceleration", &P::acceleration),
                   field("air_acceleration", &P::air_acceleration), field("height", &P::height));
}

constexpr auto describe(meta::Of<DrillRequirements>) {
  using namespace meta;
  using R = DrillRequirements;
  return record<R>(game_config_module, "DrillRequirements",
                   field("minimum_kills", &R::minimum_kills),
                   field("minimum_critical_hits", &R::minimum_critical_hits),
                   field("minimum_accuracy", &R::minimum_accuracy),
                   field("maximum_average_kill_time", &R::maximum_average_kill_time));
}

constexpr auto describe(meta::Of<GameSettings>) {
  using namespace meta;
  using G = GameSettings;
  return record<G>(
      game_config_module, "GameSettings", field("meta", &G::meta),
      field("objective", &G::objective), field("target_misses", &G::target_misses),
      field("targets", &G::targets), field("target_movement", &G::target_movement),
      field("target_spawning", &G::target_spawning), field("map", &G::map),
      field("volumes", &G::volumes), field("player", &G::player), field("weapon", &G::weapon),
      field("duration", &G::duration), field("movement", &G::movement),
      field("min_fov", &G::min_fov), field("max_fov", &G::max_fov), field("fov_type", &G::fov_type),
      field("return_to_centre", &G::return_to_centre),
      field("dynamic_actions", &G::dynamic_actions), field("requirements", &G::requirements));
}

std::string_view to_string(ObjectiveKind value);

}  // namespace qv_config::game_config

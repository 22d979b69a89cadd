/*
 * Holds the plain value records for a drill's targets: what a target is, how it moves and where it
 * spawns. The records link by list position: a SpawnerConfig picks entries of the drill's targets
 * and volumes, and a TargetConfig picks an entry of target_movement. Nothing here checks those
 * indices; GameSettings::validate does so before a drill is played. The constexpr describe
 * overloads give each record its field names and each variant its tags for the JSON form. The two
 * legacy functions read the spawn members of older documents into the same types.
 */
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv_config/axes.hpp"
#include "qv_config/error.hpp"
#include "qv_config/json.hpp"
#include "qv_config/meta.hpp"
#include "qv_config/rand.hpp"
#include "qv_config/vectors.hpp"

namespace qv_config::game_config::target {

// ---- Target kinds ----

// A sphere of diameter 1.
struct Sphere {
  // A sphere has no members, so two of them are always equal; comparing two shapes then depends on
  // the alternative held and, for capsules, on the width.
  bool operator==(const Sphere&) const = default;
};
// A cube of edge 1.
struct Cube {
  bool operator==(const Cube&) const = default;
};
// An upright capsule of total height 1 and diameter `width`.
struct Capsule {
  // The height is fixed at 1, so this is also the ratio of diameter to height: 0.5 is half as wide
  // as tall, and at 1 no straight part is left and the capsule is a sphere.
  float width = 0.0f;
  bool operator==(const Capsule&) const = default;
};

// The order of the alternatives matters: a default-constructed shape holds the first one, Sphere.
// The inherited constructors let a Cube or Capsule be assigned directly.
struct TargetShape : std::variant<Sphere, Cube, Capsule> {
  using variant::variant;
  bool operator==(const TargetShape&) const = default;
};

struct ShapeModel {
  TargetShape shape;
  bool operator==(const ShapeModel&) const = default;
};
// A glTF model loaded as an asset from `url`.
struct GltfModel {
  // Also decides behaviour: is_legacy_target_model recognises the first models by file name, so
  // renaming such a file changes how its target is treated.
  std::string url;
  bool operator==(const GltfModel&) const = default;
};

// Starts as a ShapeModel holding a Sphere, so a TargetConfig whose model was not set still has a
// valid one.
struct TargetModel : std::variant<ShapeModel, GltfModel> {
  using variant::variant;
  bool operator==(const TargetModel&) const = default;
};

// One kind of target, not one living target. Spawners name it by its position in the drill's list,
// so inserting, removing or reordering kinds means renumbering SpawnerConfig::targets as well.
struct TargetConfig {
  // Index into the drill's `target_movement`; absent: targets of this kind stand still.
  std::optional<std::uint32_t> movement;
  rand::F32Generator size;
  double health = 0.0;
  // Hit points per second, never above `health`.
  double health_regeneration = 0.0;
  // Seconds.
  double lifetime = 0.0;
  bool collider = false;
  TargetModel model;

  bool operator==(const TargetConfig&) const = default;
};

// The web service's first target models need their own scene treatment; they are known only by
// their file names.
bool is_legacy_target_model(const TargetModel& model);

// ---- Movement patterns ----

struct Turn {
  axes::Axes axes;
  bool operator==(const Turn&) const = default;
};
// Carries the same payload as Turn but must stay a separate type, because the variant tells the
// two actions apart by type alone.
struct RandomizeAcceleration {
  axes::Axes axes;
  bool operator==(const RandomizeAcceleration&) const = default;
};

struct TargetMovementAction : std::variant<Turn, RandomizeAcceleration> {
  using variant::variant;
  bool operator==(const TargetMovementAction&) const = default;
};

// The axis moves back and forth between its bounds.
struct Turning {
  float acceleration = 0.0f;
  bool operator==(const Turning&) const = default;
};
// The axis falls by `gravity` and is kicked back by a drawn impulse at its bound.
struct Bounce {
  float gravity = 0.0f;
  rand::F32Generator impulse;
  bool operator==(const Bounce&) const = default;
};

// A default-constructed axis is Turning with acceleration 0, as the first alternative.
struct AxisMovement : std::variant<Turning, Bounce> {
  using variant::variant;
  bool operator==(const AxisMovement&) const = default;
};

struct JumpConfig {
  // Seconds between jumps.
  rand::F64Generator interval;
  rand::F32Generator impulse;
  float gravity = 0.0f;
  // Starts at 0, not at a neutral 1, so code that builds a JumpConfig by hand has to set it.
  float acceleration_multiplier = 0.0f;

  bool operator==(const JumpConfig&) const = default;
};

// Holds time, not chance. Older documents give a chance per frame, which estimate_turn_timer turns
// into such an interval: a chance of 0.02 means a turn every 50 frames on average. A chance too
// close to certain gives no timer at all.
struct MovementTimer {
  TargetMovementAction action;
  // Seconds until the action.
  rand::F64Generator interval;

  bool operator==(const MovementTimer&) const = default;
};

struct IndependentXYZ {
  rand::F32Generator speed;
  float acceleration = 0.0f;
  glm::vec3 directional_randomness{0.0f};
  bool reset_timer_on_wall_hit = false;
  // Each axis chooses its rule separately, so x and z may turn while y bounces.
  AxisMovement x;
  AxisMovement y;
  AxisMovement z;
  std::optional<JumpConfig> jump;
  // Drill play runs only the first three.
  std::vector<MovementTimer> timers;

  bool operator==(const IndependentXYZ&) const = default;
};

// With a single alternative it holds an IndependentXYZ, yet the variant keeps the "type" tag in
// the JSON, which leaves room for another pattern without changing the form of existing drills.
struct TargetMovementConfig : std::variant<IndependentXYZ> {
  using variant::variant;
  bool operator==(const TargetMovementConfig&) const = default;
};

// ---- Spawners ----

enum class ScheduleType : std::uint8_t { Ordered = 0, UniformRandom = 1, LeastActive = 2 };

enum class RelativeSpawnDirection : std::uint8_t {
  None = 0,
  StartRandomAndContinue = 1,
  StartRandomRangeAndContinue = 2,
  StartPositiveAndContinue = 3,
  StartNegativeAndContinue = 4,
  RandomDirection = 5,
  RandomRange = 6,
  OscillateStartingPositive = 7,
  OscillateStartingNegative = 8,
};

// A default record says None on all three axes. That is still a present value and compares unequal
// to an absent SpawnerConfig::relative_spawn.
struct RelativeSpawn {
  RelativeSpawnDirection x = RelativeSpawnDirection::None;
  RelativeSpawnDirection y = RelativeSpawnDirection::None;
  RelativeSpawnDirection z = RelativeSpawnDirection::None;

  bool operator==(const RelativeSpawn&) const = default;
};

// Both indices point into the same list and may differ: a target can spawn in a small volume and
// roam a larger one. The bound belongs to the place, not the target kind, so one kind can have
// different bounds in different places.
struct VolumeRef {
  // Index into the drill's `volumes` of the spawn volume.
  std::uint32_t index = 0;
  // The volume bounding the movement of targets spawned here; absent: unbounded.
  std::optional<std::uint32_t> movement_index;

  bool operator==(const VolumeRef&) const = default;
};

struct SpawnerConfig {
  // Counts towards the pool caps. Maxima of 30 and 20 with 4 target kinds need 50 times 4, or 200
  // pooled targets; 1000 alive with 11 kinds would need 11000 and exceed max_pooled_targets.
  // Raising it can therefore make a valid drill fail check_target_pool.
  std::uint32_t max_targets = 0;
  // Seconds.
  double time_between_targets = 0.0;
  ScheduleType target_schedule = ScheduleType::Ordered;
  // Indices into the drill's `targets`.
  std::vector<std::uint32_t> targets;
  ScheduleType volume_schedule = ScheduleType::Ordered;
  std::vector<VolumeRef> volumes;
  // A full reference, not a position in the list above, so it can name a place that the list does
  // not contain and carry its own movement bound.
  std::optional<VolumeRef> first_volume;
  std::optional<RelativeSpawn> relative_spawn;
  // Absent: 0.
  std::optional<float> distance_from_targets_min;
  // Absent: no limit.
  std::optional<float> distance_from_targets_max;
  bool grounded = false;

  bool operator==(const SpawnerConfig&) const = default;
};

// The spawn mode of an older drill document; the level builder reads it, JSON never carries it.
enum class TargetSpawningMode : std::uint8_t {
  // The zero value, but not the default of a drill: GameSettings::spawning_mode starts as
  // MultiSpawnArea.
  FixedLocations = 0,
  Peripheral = 1,
  RelativePositions = 2,
  Spawn180 = 3,
  MultiSpawnArea = 4,
  AlternatingSpawnArea = 5,
  RandomInSpawnArea = 6,
  RandomInSpawnArea2D = 7,
};

// ---- Field tables ----

inline constexpr std::string_view target_module = "qv_config::game_config::target";

constexpr auto describe(meta::Of<TargetShape>) {
  using namespace meta;
  // The tag sits beside the members, as in {"type":"Capsule","width":0.5}, so no alternative may
  // have a member named "type".
  return tagged<TargetShape>(target_module, "TargetShape", internal("type"),
                             unit_variant<Sphere>("Sphere"), unit_variant<Cube>("Cube"),
                             struct_variant<Capsule>("Capsule", field("width", &Capsule::width)));
}

constexpr auto describe(meta::Of<TargetModel>) {
  using namespace meta;
  // Here the content sits under its own key, which keeps the two tags apart when a shape is
  // nested: {"type":"Shape","value":{"type":"Sphere"}}.
  return tagged<TargetModel>(target_module, "TargetModel", adjacent("type", "value"),
                             tuple_variant<ShapeModel>("Shape", &ShapeModel::shape),
                             struct_variant<GltfModel>("Gltf", field("url", &GltfModel::url)));
}

// A member reaches the JSON only through its entry here; one added to the struct alone is left
// out, as GameSettings::spawning_mode is on purpose.
constexpr auto describe(meta::Of<TargetConfig>) {
  using namespace meta;
  return record<TargetConfig>(
      target_module, "TargetConfig", field("movement", &TargetConfig::movement),
      field("size", &TargetConfig::size), field("health", &TargetConfig::health),
      field("health_regeneration", &TargetConfig::health_regeneration),
      field("lifetime", &TargetConfig::lifetime), field("collider", &TargetConfig::collider),
      field("model", &TargetConfig::model));
}

constexpr auto describe(meta::Of<TargetMovementAction>) {
  using namespace meta;
  // Both alternatives hold just axes, so the "type" tag is the only thing in the JSON that tells
  // them apart.
  return tagged<TargetMovementAction>(
      target_module, "TargetMovementAction", adjacent("type", "value"),
      tuple_variant<Turn>("Turn", &Turn::axes),
      tuple_variant<RandomizeAcceleration>("RandomizeAcceleration", &RandomizeAcceleration::axes));
}

constexpr auto describe(meta::Of<AxisMovement>) {
  using namespace meta;
  return tagged<AxisMovement>(
      target_module, "AxisMovement", internal("type"),
      struct_variant<Turning>("Turning", field("acceleration", &Turning::acceleration)),
      struct_variant<Bounce>("Bounce", field("gravity", &Bounce::gravity),
                             field("impulse", &Bounce::impulse)));
}

constexpr auto describe(meta::Of<JumpConfig>) {
  using namespace meta;
  return record<JumpConfig>(target_module, "JumpConfig", field("interval", &JumpConfig::interval),
                            field("impulse", &JumpConfig::impulse),
                            field("gravity", &JumpConfig::gravity),
                            field("acceleration_multiplier", &JumpConfig::acceleration_multiplier));
}

constexpr auto describe(meta::Of<MovementTimer>) {
  using namespace meta;
  return record<MovementTimer>(target_module, "MovementTimer",
                               field("action", &MovementTimer::action),
                               field("interval", &MovementTimer::interval));
}

constexpr auto describe(meta::Of<TargetMovementConfig>) {
  using namespace meta;
  return tagged<TargetMovementConfig>(
      target_module, "TargetMovementConfig", internal("type"),
      struct_variant<IndependentXYZ>(
          "IndependentXYZ", field("speed", &IndependentXYZ::speed),
          field("acceleration", &IndependentXYZ::acceleration),
          field("directional_randomness", &IndependentXYZ::directional_randomness),
          field("reset_timer_on_wall_hit", &IndependentXYZ::reset_timer_on_wall_hit),
          field("x", &IndependentXYZ::x), field("y", &IndependentXYZ::y),
          field("z", &IndependentXYZ::z), field("jump", &IndependentXYZ::jump),
          field("timers", &IndependentXYZ::timers)));
}

constexpr auto describe(meta::Of<ScheduleType>) {
  using namespace meta;
  // No json_name is given, unlike in FovType, so these names are the JSON keys; renaming one
  // breaks existing drills.
  return enumeration<ScheduleType>(target_module, "ScheduleType",
                                   unit("Ordered", ScheduleType::Ordered),
                                   unit("UniformRandom", ScheduleType::UniformRandom),
                                   unit("LeastActive", ScheduleType::LeastActive));
}

constexpr auto describe(meta::Of<RelativeSpawnDirection>) {
  using namespace meta;
  using D = RelativeSpawnDirection;
  // A new direction needs an entry here too, or it has no name to be written or read by.
  return enumeration<D>(target_module, "RelativeSpawnDirection", unit("None", D::None),
                        unit("StartRandomAndContinue", D::StartRandomAndContinue),
                        unit("StartRandomRangeAndContinue", D::StartRandomRangeAndContinue),
                        unit("StartPositiveAndContinue", D::StartPositiveAndContinue),
                        unit("StartNegativeAndContinue", D::StartNegativeAndContinue),
                        unit("RandomDirection", D::RandomDirection),
                        unit("RandomRange", D::RandomRange),
                        unit("OscillateStartingPositive", D::OscillateStartingPositive),
                        unit("OscillateStartingNegative", D::OscillateStartingNegative));
}

constexpr auto describe(meta::Of<RelativeSpawn>) {
  using namespace meta;
  // The three members share one type, so a name paired with the wrong pointer would compile and
  // silently swap axes.
  return record<RelativeSpawn>(target_module, "RelativeSpawn", field("x", &RelativeSpawn::x),
                               field("y", &RelativeSpawn::y), field("z", &RelativeSpawn::z));
}

constexpr auto describe(meta::Of<VolumeRef>) {
  using namespace meta;
  return record<VolumeRef>(target_module, "VolumeRef", field("index", &VolumeRef::index),
                           field("movement_index", &VolumeRef::movement_index));
}

constexpr auto describe(meta::Of<SpawnerConfig>) {
  using namespace meta;
  using S = SpawnerConfig;
  return record<S>(target_module, "SpawnerConfig", field("max_targets", &S::max_targets),
                   field("time_between_targets", &S::time_between_targets),
                   field("target_schedule", &S::target_schedule), field("targets", &S::targets),
                   field("volume_schedule", &S::volume_schedule), field("volumes", &S::volumes),
                   field("first_volume", &S::first_volume),
                   field("relative_spawn", &S::relative_spawn),
                   field("distance_from_targets_min", &S::distance_from_targets_min),
                   field("distance_from_targets_max", &S::distance_from_targets_max),
                   field("grounded", &S::grounded));
}

// Gives the modes their names only; it does not bring the mode into a drill's JSON, since the
// GameSettings table has no field for it.
constexpr auto describe(meta::Of<TargetSpawningMode>) {
  using namespace meta;
  using M = TargetSpawningMode;
  return enumeration<M>(
      target_module, "TargetSpawningMode", unit("FixedLocations", M::FixedLocations),
      unit("Peripheral", M::Peripheral), unit("RelativePositions", M::RelativePositions),
      unit("Spawn180", M::Spawn180), unit("MultiSpawnArea", M::MultiSpawnArea),
      unit("AlternatingSpawnArea", M::AlternatingSpawnArea),
      unit("RandomInSpawnArea", M::RandomInSpawnArea),
      unit("RandomInSpawnArea2D", M::RandomInSpawnArea2D));
}

// The spawn mode of an older drill document, from its members "spawn_mode", "num_targets" and
// "position_mode". A missing or mistyped member reads as its default; it never fails.
TargetSpawningMode read_legacy_spawn_mode(const json::Value& document);
// The relative spawning rules of an older drill document, from "spawn_mode" and
// "position_mode"; a combination without rules fails with "Invalid spawn position mode".
Result<RelativeSpawn> convert_legacy_spawn_mode(const json::Value& document);

// The variant name, the text form of messages.
std::string_view to_string(ScheduleType value);
std::string_view to_string(RelativeSpawnDirection value);
std::string_view to_string(TargetSpawningMode value);

}  // namespace qv_config::game_config::target

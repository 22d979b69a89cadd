#pragma once
// Targets in play: entering it from the pool, their clock, misses and deaths, their place
// between fixed steps, and which target a shot struck.

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include <glm/vec3.hpp>

#include "engine/app/system.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/physics/physics.hpp"
#include "engine/time/time.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/level/volume.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/target/death.hpp"
#include "quorvex/game/target/gltf.hpp"
#include "quorvex/game/target/independent_xyz.hpp"
#include "quorvex/game/target/spawning.hpp"
#include "quorvex/game/target/target.hpp"

namespace quorvex::game::player {
struct Player;
}

namespace quorvex::game::target {

// What a target built from a shape is spawned with: hidden and out of play.
struct TargetBundle {
    Target target;
    engine::Transform transform;

    TargetBundle(std::uint32_t target_index, std::uint32_t config_index,
                 const qv_config::game_config::GameSettings& settings, const drill::DynamicTargetModifiers& modifiers,
                 std::uint64_t seed, const engine::Transform& transform, const Aabb3d& bbox, engine::Entity physics,
                 engine::Entity spawner, engine::Entity death);

    // Out of play it cannot be hit: no collision groups until it is spawned.
    auto into_bundle() && {
        return std::make_tuple(std::move(target), transform, engine::Visibility(engine::Visibility::Hidden), collider,
                               engine::physics::CollisionGroups{engine::physics::NO_GROUPS, engine::physics::NO_GROUPS},
                               engine::physics::Sensor{});
    }

    engine::physics::Collider collider;
};

// The collider of a shape in the target's own units (its transform's scale sizes it).
engine::physics::Collider shape_collider(const qv_config::game_config::target::TargetModel& model);

using GroupsAccess = engine::Query<engine::physics::CollisionGroups&>;
using ChildrenAccess = engine::Query<const engine::Children&>;
// Sets the collision groups of a target and of its direct children that have them.
void set_target_collision_groups(engine::Entity entity, std::uint32_t memberships, std::uint32_t filters,
                                 const ChildrenAccess& children, const GroupsAccess& groups);

// A target lifetime for a configured lifetime plus the scripts' change: never below 0.01 s.
engine::Duration target_lifetime(double configured, double change);
// A target size for a drawn size plus the scripts' change: never below 0.01.
float target_size(float drawn, float change);
// The unscaled bounds of a configuration's shape (glTF models bring their own).
Aabb3d shape_bounds(const qv_config::game_config::target::TargetModel& model);
// The face_player and crit_type values of a model.
std::pair<bool, std::uint8_t> model_flags(const qv_config::game_config::target::TargetModel& model);

// ---- Spawning ----

// Asks spawner `spawner` for targets: with `position`, a target has just left play there and is
// replaced; without, the spawner is filled up to its maximum.
void respawn_target(engine::World& world, std::optional<glm::vec3> position, engine::Entity spawner);
// The respawn request as a deferred command, run in the order queued.
void queue_respawn(engine::Commands& commands, std::optional<glm::vec3> position, engine::Entity spawner);

using SpawnInput = std::pair<engine::Entity, std::optional<glm::vec3>>;

using SpawnTargets = engine::Query<Target&, engine::Transform&, independent_xyz::IndependentXYZ*,
                                   const gltf::TargetLoadIndex*, engine::Without<TargetPhysics>>;
using PooledBodies = engine::Query<engine::Transform&, engine::With<TargetPhysics>, engine::With<Disabled>>;
using LiveBodies = engine::Query<const engine::Transform&, engine::With<TargetPhysics>, engine::Without<Disabled>>;

// Brings the pooled target of the input into play: placed, sized, timed and announced.
void target_spawn_single(engine::In<SpawnInput> input, engine::Res<qv_config::game_config::GameSettings> settings,
                         engine::Res<drill::DynamicTargetModifiers> modifiers, SpawnTargets targets,
                         PooledBodies pooled_bodies, LiveBodies live_bodies,
                         engine::Query<spawning::TargetSpawner&> spawners, level::volume::LevelVolumes volumes,
                         engine::Query<engine::Visibility&> visibility, GroupsAccess groups,
                         ChildrenAccess children, engine::EventWriter<audio::SoundEvent> sounds,
                         engine::EventWriter<TargetSpawnEvent> spawned);

// ---- The target clock ----

using LiveTargets = engine::Query<engine::Entity, Target&, engine::Visibility&, const engine::Transform&,
                                  engine::Without<TargetPhysics>, engine::Without<Disabled>>;

// Lifetime, regeneration, kills, timeouts and the miss limit, on the fixed step.
void target_controller(engine::Commands commands, LiveTargets targets, LiveBodies bodies, GroupsAccess groups,
                       ChildrenAccess children, engine::EventWriter<audio::SoundEvent> sounds,
                       engine::EventWriter<death::SpawnTargetDeath> deaths,
                       engine::Res<engine::Time<>> time,
                       engine::Res<qv_config::game_config::GameSettings> settings);

// Charges each shot that struck no target to the live target nearest the shot's line.
void target_misses(engine::Res<qv_config::game_config::GameSettings> settings,
                   engine::EventReader<player::BulletHitEvent> hits,
                   engine::Query<Target&, const engine::Visibility&, engine::Without<Disabled>> targets,
                   engine::Query<const engine::Transform&, engine::With<TargetPhysics>> bodies);

// ---- Drawing and hits ----

using InterpolatedTargets = engine::Query<Target&, engine::Transform&, engine::Without<player::Player>,
                                          engine::Without<TargetPhysics>, engine::Without<Disabled>>;
using InterpolationViewers =
    engine::Query<const engine::Transform&, engine::With<player::Player>, engine::Without<TargetPhysics>>;

// Places live targets between their bodies' last two fixed-step positions and turns those that
// face the player towards the one player (none is turned while there is no player or several).
void target_interpolate(InterpolationViewers players, InterpolatedTargets targets,
                        engine::Query<const engine::Transform&, engine::With<TargetPhysics>,
                                      engine::Without<player::Player>> bodies,
                        engine::Res<engine::Time<engine::Virtual>> frame, engine::Res<engine::Time<engine::Fixed>> fixed);

// Where the target between `previous` and `current` is drawn at `alpha` of the fixed step.
glm::vec3 interpolated(const glm::vec3& previous, const glm::vec3& current, float alpha);
// The rotation that turns a target at `position` to face `viewer` (forward -Z, +Y up).
glm::quat facing(const glm::vec3& position, const glm::vec3& viewer);

using TargetCollisionQuery =
    engine::Query<engine::Entity, const Target&, const engine::Transform&, const engine::Children*>;
using CritColliders = engine::Query<engine::Entity, engine::With<TargetCritCollider>>;

// Whether a hit at `point` on a target of `crit_type` is critical.
bool is_critical_hit(std::uint8_t crit_type, const engine::Transform& target, engine::Entity collider,
                     const CritColliders& crit_colliders, const glm::vec3& point);
// The target a struck collider belongs to (itself or its parent) and whether the hit is critical.
std::optional<std::pair<engine::Entity, bool>> resolve_hit_target(const TargetCollisionQuery& targets,
                                                                  const CritColliders& crit_colliders,
                                                                  engine::Entity collider, const glm::vec3& point);

}  // namespace quorvex::game::target

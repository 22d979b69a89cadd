#pragma once

#include <cstdint>

#include "engine/app/system.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "engine/time/timer.hpp"
#include "quorvex/game/material/custom.hpp"
#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/health.hpp"
#include "quorvex/game/material/holo.hpp"
#include "quorvex/game/target/gltf.hpp"
#include "quorvex/game/target/target.hpp"

namespace qv_config::user_config {
struct UserSettings;
}

namespace quorvex::game::target::death {

// How a target left play.
inline constexpr std::uint8_t timed_out = 0;
inline constexpr std::uint8_t killed = 1;
inline constexpr std::uint8_t killed_critically = 2;

// A target left play: where it was, its death-effect entity and how it ended.
struct SpawnTargetDeath {
    engine::Transform transform{};
    engine::Entity death{};
    std::uint8_t kind = timed_out;
};

// The death-effect holder of a target; the effect plays for the timer's length.
struct TargetDeath {
    engine::Timer timer;
};

// The colour a death effect flashes in for `kind`; 50 times brighter for the dissolving effects,
// except for time-outs.
glm::vec4 death_colour(std::uint8_t kind, bool dissolving);

using DeathTargets = engine::Query<engine::Entity, const Target&>;
using DeathSources =
    engine::Query<const engine::render::Mesh3d*, const engine::GlobalTransform*,
                  const material::MeshMaterial<material::health::HealthMaterial>*, const engine::Children*>;
using DeathHolders = engine::Query<engine::Entity, engine::With<TargetDeath>>;

// Makes every target's death entity a copy of the target's visible meshes (bars excluded), with
// the death material of the user's setting; run once the drill's targets are built.
void setup_target_death(engine::Commands commands, DeathTargets targets, DeathSources sources, DeathHolders holders,
                        engine::Option<engine::Res<material::GlobalMaterials>> materials);
// The same for one target; nothing for an entity that is not a target.
void setup_single_target_death(engine::In<engine::Entity> entity, engine::Commands commands, DeathTargets targets,
                               DeathSources sources, DeathHolders holders,
                               engine::Option<engine::Res<material::GlobalMaterials>> materials);

// Shows the death entity of each death whose entity carries an M material: placed where the target
// ended, its timer restarted, the material's colour and start time written (and, for the dissolve,
// a fresh seed).
template <class M>
void target_death_spawn(engine::EventReader<SpawnTargetDeath> deaths,
                        engine::Option<engine::ResMut<engine::asset::Assets<M>>> materials,
                        engine::Query<engine::Transform&, engine::Visibility&, TargetDeath&,
                                      const material::MeshMaterial<M>&>
                            holders,
                        engine::Option<engine::Res<engine::Time<engine::Real>>> clock,
                        engine::Res<qv_config::user_config::UserSettings> settings);

// A target model whose meshes have been drawn under the level's loading screen as its death draws them.
struct DeathDecoysMade {};

using ModelRoots = engine::Query<engine::Entity, engine::With<gltf::TargetLoadIndex>, engine::With<engine::Children>,
                                 engine::Without<DeathDecoysMade>>;

// While the level loads: as each target model's scene comes in, a copy of each of its meshes with
// the death material of the user's setting, gone with the phase, so that the deaths of play, which
// copy those meshes, build and first-draw nothing. Nothing without the material stores (a drill
// played with no renderer).
void load_model_death_decoys(
    engine::Commands commands, ModelRoots roots, DeathSources sources,
    engine::Option<engine::ResMut<engine::asset::Assets<material::holo::HoloMaterial>>> holo,
    engine::Option<engine::ResMut<engine::asset::Assets<material::DissolveStandardMaterial>>> dissolve,
    engine::Option<engine::ResMut<engine::asset::Assets<material::GlowStandardMaterial>>> glow,
    engine::Option<engine::Res<material::GlobalMaterials>> materials,
    engine::Option<engine::Res<engine::asset::Assets<engine::render::Material>>> standard_materials,
    engine::Res<qv_config::user_config::UserSettings> settings,
    engine::Option<engine::Res<engine::Time<engine::Real>>> clock);

// Hides each death entity in the frame its effect ends.
void target_death_despawn(engine::Query<engine::Visibility&, TargetDeath&> holders, engine::Res<engine::Time<>> time);

}  // namespace quorvex::game::target::death

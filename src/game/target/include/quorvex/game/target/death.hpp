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
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/material/health.hpp"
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

// Hides each death entity in the frame its effect ends.
void target_death_despawn(engine::Query<engine::Visibility&, TargetDeath&> holders, engine::Res<engine::Time<>> time);

}  // namespace quorvex::game::target::death

#pragma once
// The lifetime and health bars that float above targets and face the player.

#include <glm/vec3.hpp>

#include "engine/app/system.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/components.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/material/custom.hpp"
#include "quorvex/game/material/health.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/target/target.hpp"

namespace qv_config::game_config {
struct GameSettings;
}
namespace qv_config::user_config {
struct UserSettings;
}

namespace quorvex::game::target::bar {

// A bar above a target (its parent).
struct StatusBar {
    // Stacking position: 0 for the lowest bar.
    float index = 0.0f;
    // World size: 0.6 x the user's bar size wide, 0.09 high.
    glm::vec3 size{0.0f};
    // The lifetime bar, else the health bar.
    bool lifetime = false;
};

using HealthMaterials = engine::asset::Assets<material::health::HealthMaterial>;
using BarTargets = engine::Query<engine::Entity, const Target&, const engine::Transform&>;

// The transform of a bar of `index` and `size` in the space of a target with bounds `bbox` and
// uniform scale `scale`: its world size and its gap above the bounds do not depend on the scale.
engine::Transform bar_transform(float index, glm::vec3 size, const Aabb3d& bbox, float scale);

// The bars of every target; run once the drill's targets are built.
void setup_bars(BarTargets targets, engine::Commands commands, engine::Option<engine::ResMut<HealthMaterials>> materials,
                engine::Res<qv_config::user_config::UserSettings> settings,
                engine::Option<engine::Res<assets::ImageAssets>> images,
                engine::Option<engine::Res<mesh::GlobalMeshes>> meshes);
// On entering the level's loading, when a target of the drill shows a bar: a bar with nothing to
// follow, gone with the phase, so the loading screen readies what the targets' bars draw in play.
void load_bar_decoy(engine::Commands commands, engine::Option<engine::ResMut<HealthMaterials>> materials,
                    engine::Res<qv_config::game_config::GameSettings> drill,
                    engine::Res<qv_config::user_config::UserSettings> settings,
                    engine::Option<engine::Res<assets::ImageAssets>> images,
                    engine::Option<engine::Res<mesh::GlobalMeshes>> meshes);
// The bars of one target; nothing for an entity that is not a target.
void setup_single_bar(engine::In<engine::Entity> entity, BarTargets targets, engine::Commands commands,
                      engine::Option<engine::ResMut<HealthMaterials>> materials,
                      engine::Res<qv_config::user_config::UserSettings> settings,
                      engine::Option<engine::Res<assets::ImageAssets>> images,
                      engine::Option<engine::Res<mesh::GlobalMeshes>> meshes);

// Every frame of play: each bar of a target in play follows its target's bounds, turns to the
// camera and shows the lifetime left or the health left with the last hit's flash.
void update_bar(
    engine::Option<engine::ResMut<HealthMaterials>> materials,
    engine::Query<const StatusBar&, engine::Transform&, const material::MeshMaterial<material::health::HealthMaterial>&,
                  const engine::Parent&, engine::Without<Target>, engine::Without<camera::PlayerCamera>>
        bars,
    engine::Query<const Target&, const engine::Transform&, engine::Without<Disabled>,
                  engine::Without<camera::PlayerCamera>, engine::Without<StatusBar>>
        targets,
    engine::Query<const engine::Transform&, const engine::render::Camera3d&, engine::With<camera::PlayerCamera>>
        cameras);

}  // namespace quorvex::game::target::bar

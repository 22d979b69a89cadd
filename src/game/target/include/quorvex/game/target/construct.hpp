#pragma once
// The target pool: every target a drill can show is built when its countdown begins.

#include <cstdint>
#include <utility>

#include "engine/app/system.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/render/mesh.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/level/volume.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/target/gltf.hpp"
#include "quorvex/game/target/spawning.hpp"
#include "quorvex/game/target/target.hpp"

namespace quorvex::game::target::construct {

using Spawners = engine::Query<engine::Entity, const spawning::TargetSpawner&>;
using LoadedModels = engine::Query<engine::Entity, const gltf::TargetLoadIndex&, engine::Without<TargetPhysics>>;

// What building pool members reads.
struct ConstructContext {
    engine::Commands& commands;
    const drill::DynamicTargetModifiers& modifiers;
    const qv_config::game_config::GameSettings& settings;
    const Spawners& spawners;
    const LoadedModels& models;
    const level::volume::LevelVolumes& volumes;
    // What shape targets are drawn with; absent where nothing is drawn (a headless drill).
    const mesh::GlobalMeshes* meshes = nullptr;
    const material::GlobalMaterials* materials = nullptr;
    engine::asset::Assets<engine::render::Mesh>* mesh_store = nullptr;
};

using MeshStore = engine::Option<engine::ResMut<engine::asset::Assets<engine::render::Mesh>>>;
using SharedMeshes = engine::Option<engine::Res<mesh::GlobalMeshes>>;
using SharedMaterials = engine::Option<engine::Res<material::GlobalMaterials>>;

// Pool member (spawner `spawner_index`, slot `slot`, configuration `config_index`): its physics
// body, its death-effect holder and the target, all out of play. Returns the target's entity.
engine::Entity construct_target(const ConstructContext& context, std::uint32_t spawner_index, std::uint32_t slot,
                      std::uint32_t config_index);

// One slot of a spawner, for every target configuration (a script raising a spawner's maximum
// builds its new slots with it), each with its bars and death effect.
void construct_single_target(engine::In<std::pair<std::uint32_t, std::uint32_t>> slot, engine::Commands commands,
                             engine::Res<drill::DynamicTargetModifiers> modifiers,
                             engine::Res<qv_config::game_config::GameSettings> settings, Spawners spawners,
                             LoadedModels models, level::volume::LevelVolumes volumes, SharedMeshes meshes,
                             SharedMaterials materials, MeshStore mesh_store);

}  // namespace quorvex::game::target::construct

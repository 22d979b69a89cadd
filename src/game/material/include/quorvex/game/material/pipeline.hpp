#pragma once
// Warm-up: while a drill's level loads, one decoy of every shared mesh and material pairing and
// of the chosen death material is drawn, and every particle effect bursts once, so the renderer
// has every program ready before the first shot or kill.

#include "engine/app/system_param.hpp"
#include "engine/render/particles.hpp"
#include "quorvex/game/material/death.hpp"

namespace engine {
class App;
}
namespace quorvex::game::mesh {
struct GlobalMeshes;
}

namespace quorvex::game::material::pipeline {

void load_decoys(engine::Commands commands, engine::Res<mesh::GlobalMeshes> meshes,
                 engine::Res<GlobalMaterials> materials, death::TargetDeathAssets assets,
                 engine::Res<qv_config::user_config::UserSettings> settings);

// Every particle emitter bursts again where it stands.
void load_particle_decoys(engine::Query<engine::render::EffectSpawner&> spawners);

void pipeline_plugin(engine::App& app);

} // namespace quorvex::game::material::pipeline

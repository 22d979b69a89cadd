#pragma once
// Warm-up: while a drill's level loads, one decoy of every shared mesh and material pairing and
// of the chosen death material is drawn, and every particle effect bursts once, so the renderer
// has every program ready before the first shot or kill. No light exists yet then: the renderer is
// asked to build the programs with shadow lookups as well, which play draws when shadows are on.

#include "engine/app/system_param.hpp"
#include "engine/render/particles.hpp"
#include "engine/time/time.hpp"
#include "qv_config/user_config/video.hpp"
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
                 engine::Res<qv_config::user_config::UserSettings> settings,
                 engine::Option<engine::Res<engine::Time<engine::Real>>> clock);

// Every particle emitter bursts again where it stands.
void load_particle_decoys(engine::Query<engine::render::EffectSpawner&> spawners);

// From entering the level's loading to leaving it, the renderer builds the programs of every mesh
// in the world, in shadow too when the video settings cast shadows.
void begin_program_warm_up(engine::Commands commands,
                           engine::Option<engine::Res<qv_config::user_config::video::VideoSettings>> video);
void end_program_warm_up(engine::Commands commands);

void pipeline_plugin(engine::App& app);

} // namespace quorvex::game::material::pipeline

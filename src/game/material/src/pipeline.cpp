#include "quorvex/game/material/pipeline.hpp"

#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::material::pipeline {

using engine::render::Mesh3d;
using engine::render::MeshMaterial3d;
using state::GamePhase;

void load_decoys(engine::Commands commands, engine::Res<mesh::GlobalMeshes> meshes,
                 engine::Res<GlobalMaterials> materials, death::TargetDeathAssets assets,
                 engine::Res<qv_config::user_config::UserSettings> settings,
                 engine::Option<engine::Res<engine::Time<engine::Real>>> clock) {
    const engine::StateScoped<GamePhase> scope{GamePhase::LoadLevel};
    commands.spawn(Mesh3d{meshes->sphere}, MeshMaterial3d{materials->target}, scope);
    // The decoy dies now, as a target killed in this frame would. Stamped 0, its effect would be as
    // old as the program's run: the hologram's vertices drifted metres apart, the explosion grown
    // a hundredfold, the sphere's triangles covering the screen many times over, and its one draw
    // taking seconds, the longer the later the drill.
    const float now = engine::render::shader_time(clock ? (*clock)->elapsed_secs_f64() : 0.0);
    death::insert_death_material(commands.spawn(Mesh3d{meshes->sphere}, scope), assets, *settings, now);
    commands.spawn(Mesh3d{meshes->quad}, MeshMaterial3d{materials->bullet_hole}, scope);
    commands.spawn(Mesh3d{meshes->quad}, MeshMaterial3d{materials->return_to_centre}, scope);
}

void load_particle_decoys(engine::Query<engine::render::EffectSpawner&> spawners) {
    for (auto& spawner : spawners) spawner.restart();
}

void begin_program_warm_up(engine::Commands commands,
                           engine::Option<engine::Res<qv_config::user_config::video::VideoSettings>> video) {
    commands.insert_resource(engine::render::PipelineWarmUp{video.has_value() && (*video)->shadows != 0});
}

void end_program_warm_up(engine::Commands commands) { commands.remove_resource<engine::render::PipelineWarmUp>(); }

void pipeline_plugin(engine::App& app) {
    app.add_systems(engine::OnEnter(GamePhase::LoadLevel), load_decoys, load_particle_decoys, begin_program_warm_up);
    app.add_systems(engine::OnExit(GamePhase::LoadLevel), end_program_warm_up);
}

} // namespace quorvex::game::material::pipeline

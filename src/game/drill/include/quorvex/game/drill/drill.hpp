#pragma once
// A drill's lifecycle: checked when its level starts loading, its scene prepared when the
// countdown begins, its spawners filled when play begins, its clock run during play, and its
// entities removed when the player leaves it.

#include <expected>

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/error.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/level/volume.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/construct.hpp"
#include "quorvex/game/target/spawning.hpp"

namespace quorvex::game::drill {

inline constexpr const char* invalid_drill_message = "Invalid game settings";

// The drill check; its error goes to the error-report screen.
std::expected<void, engine::Error> validate_drill(engine::Res<qv_config::game_config::GameSettings> settings);

// Whether the drill passes the check: the condition of the set-up steps that build from it
// (DrillBuildSet).
bool drill_passes_check(engine::Res<qv_config::game_config::GameSettings> settings);

// A new drill waits for the player to start its countdown.
void prepare_drill_once(engine::ResMut<GameDuration> duration);

// On entering the level's loading: the drill's sun, lying under the loading screen for as long as
// the phase lasts, so that its shadow map and the shadowed programs are readied there and the
// countdown that brings the sun compiles none.
void load_sun_decoy(engine::Commands commands,
                    engine::Option<engine::Res<qv_config::user_config::video::VideoSettings>> video);

// The scene of one run: light, volumes, spawners, and fresh clock, counters and modifiers.
void prepare_drill(engine::Commands commands, engine::ResMut<GameDuration> duration,
                   engine::ResMut<DynamicTargetModifiers> modifiers, engine::ResMut<stats::Stats> stats,
                   engine::ResMut<stats::DrillDiagnostics> diagnostics,
                   engine::Res<launch::LaunchOptions> launch_options,
                   engine::Res<qv_config::game_config::GameSettings> settings,
                   engine::Res<qv_config::user_config::UserSettings> user,
                   engine::Option<engine::Res<qv_config::user_config::video::VideoSettings>> video,
                   engine::Query<engine::Entity, engine::With<camera::PlayerCamera>> cameras);

// Builds every pool member of every spawner.
void create_targets(engine::Commands commands, engine::Res<DynamicTargetModifiers> modifiers,
                    engine::Res<qv_config::game_config::GameSettings> settings, target::construct::Spawners spawners,
                    target::construct::LoadedModels models, level::volume::LevelVolumes volumes,
                    target::construct::SharedMeshes meshes, target::construct::SharedMaterials materials,
                    target::construct::MeshStore mesh_store);

// Fills every spawner as play begins.
void start_drill(engine::Commands commands,
                 engine::Query<engine::Entity, engine::With<target::spawning::TargetSpawner>> spawners);

// Runs the drill clock and ends the drill when it runs out.
void game_duration(engine::Res<engine::Time<>> time, engine::ResMut<GameDuration> duration,
                   engine::NextState<state::GamePhase>& next);

// Removes what the drill built once the player leaves it.
void drill_end(engine::Commands commands, engine::Query<engine::Entity, engine::With<camera::PlayerCamera>> cameras);

// The drill's resources, events and lifecycle systems.
struct DrillPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::drill

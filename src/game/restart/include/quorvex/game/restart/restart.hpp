#pragma once

#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/gltf.hpp"
#include "quorvex/game/target/play.hpp"
#include "quorvex/game/target/spawning.hpp"
#include "quorvex/game/target/target.hpp"

namespace quorvex::game::restart {

// Clears one run of a drill so that the countdown prepares it again: the run's entities go, the
// loaded target models the drill still needs stay, hidden and out of play.
void setup_restart(engine::NextState<state::GamePhase>& next, engine::Commands commands,
                   engine::Query<engine::Entity, engine::With<camera::PlayerCamera>> cameras,
                   engine::Query<engine::Entity, const target::spawning::TargetSpawner&> spawners,
                   engine::Query<engine::Entity, const target::Target&, engine::With<target::gltf::TargetLoadIndex>>
                       loaded_targets,
                   engine::Query<engine::Visibility&> visibility, target::GroupsAccess groups,
                   target::ChildrenAccess children);

// Registers the restart on the ways back into the countdown from a running drill: from play,
// from its end, and from the countdown itself entered again.
void build(engine::App& app);

}  // namespace quorvex::game::restart

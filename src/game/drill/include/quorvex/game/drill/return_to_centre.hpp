#pragma once
// The marker the player looks back at between targets, in drills with a return-to-centre point.

#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/physics/physics.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/time/time.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/target/construct.hpp"
#include "quorvex/game/target/spawning.hpp"
#include "quorvex/game/target/target.hpp"

namespace quorvex::game::drill::return_to_centre {

// The marker entity.
struct Rtc {};

// Spawns the hidden marker at the drill's return-to-centre point, when it has one.
void start_rtc(engine::Commands commands, engine::Res<qv_config::game_config::GameSettings> settings,
               target::construct::MeshStore meshes, target::construct::SharedMaterials materials);

// Pulses the marker while the drill clock waits for the player.
void update_rtc_animation(engine::Res<GameDuration> duration,
                          engine::Query<engine::Transform&, engine::With<Rtc>> markers,
                          engine::Res<engine::Time<>> time);

using ViewCameras = engine::Query<const engine::Transform&, const engine::Parent&, engine::With<camera::PlayerCamera>,
                                  engine::Without<player::Player>>;
using RtcTargets = engine::Query<target::Target&, engine::Without<Disabled>>;

// The return-to-centre check: once every target slot waits, the drill clock stops and the marker
// shows; once the view ray from the player's place reaches the marker (through anything else), the
// marker hides, the clock runs on and the waiting targets are let go.
void update_rtc(engine::Query<engine::Entity, engine::Visibility&, engine::With<Rtc>> markers,
                engine::Query<const engine::Transform&, engine::With<player::Player>> players, ViewCameras cameras,
                engine::Res<engine::physics::PhysicsContext> physics, engine::ResMut<GameDuration> duration,
                RtcTargets targets, engine::Query<const target::spawning::TargetSpawner&> spawners,
                engine::Res<qv_config::game_config::GameSettings> settings);

}  // namespace quorvex::game::drill::return_to_centre

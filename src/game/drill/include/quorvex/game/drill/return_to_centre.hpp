#pragma once
// The marker the player looks back at between targets, in drills with a return-to-centre point.

#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/time/time.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/target/construct.hpp"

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

// The ray filter of the return-to-centre check: only the marker counts.
bool rtc_pick_filter(const engine::World& world, engine::Entity entity);

}  // namespace quorvex::game::drill::return_to_centre

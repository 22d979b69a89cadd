#pragma once
// The cover shown while a drill's level loads: "Loading..." in blue on a dark screen, faded out
// over 0.3 s once the level is in.

#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"

namespace quorvex::game::ui::loading {

struct LoadingScreen {};

inline constexpr double fade_seconds = 0.3;

void setup_loading(engine::Commands commands, engine::Res<engine::asset::AssetServer> server);
void animate_loading(engine::Commands commands, engine::Query<engine::Entity, engine::With<LoadingScreen>> screens);

}  // namespace quorvex::game::ui::loading

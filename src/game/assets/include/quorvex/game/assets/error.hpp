#pragma once

#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/resource.hpp"
#include "simple_assets/simple_assets.hpp"

namespace quorvex::game::assets::error {

// Turns the first failed built-in asset, in request order, into the fatal error report.
void check_asset_errors(engine::Commands commands, engine::Res<engine::asset::AssetServer> server,
                        engine::Res<simple_assets::AssetProgressTracker> tracker);

} // namespace quorvex::game::assets::error

#pragma once

#include "engine/asset/assets.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/resource.hpp"

namespace quorvex::game::assets::fonts {

// Adds Rubik Medium, Poppins Bold and Poppins Bold Italic to the font store and queues FontAssets.
void load_fonts(engine::Commands commands, engine::ResMut<engine::asset::Assets<engine::asset::Font>> fonts);

} // namespace quorvex::game::assets::fonts

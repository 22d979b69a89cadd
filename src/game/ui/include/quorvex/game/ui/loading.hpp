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

// The cover's font, held for the program's life. Loaded afresh with every cover, it came in a
// frame or more after it, and a level that loads within a frame showed no "Loading..." at all.
struct LoadingFont {
    engine::asset::Handle<engine::asset::Font> font;
};
inline constexpr const char* loading_font_path = "fonts/Rubik-Medium.ttf";

// At start-up, while the program's own loading screen shows.
void load_loading_font(engine::Commands commands, engine::Res<engine::asset::AssetServer> server);
void setup_loading(engine::Commands commands, engine::Res<engine::asset::AssetServer> server);
void animate_loading(engine::Commands commands, engine::Query<engine::Entity, engine::With<LoadingScreen>> screens);

}  // namespace quorvex::game::ui::loading

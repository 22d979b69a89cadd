/*
 * Builds the three interface fonts from data built into the program, stores them and queues their
 * handles as one resource, without going through the asset server.
 */
#include "quorvex/game/assets/fonts.hpp"

#include <cstring>

#include "assets/builtin_assets.hpp"
#include "engine/ecs/entity.hpp"
#include "quorvex/game/assets/collections.hpp"

namespace quorvex::game::assets::fonts {

namespace {

engine::asset::Font builtin_font(std::string_view path)
{
    auto bytes = builtin_assets::find(path);
    static constexpr std::uint8_t truetype[] = {0, 1, 0, 0};
    // The order matters: missing data and short data are ruled out before memcmp reads the first
    // four bytes.
    if (!bytes || bytes->size() < 12 || std::memcmp(bytes->data(), truetype, 4) != 0)
        engine::panic("the built-in font " + std::string(path) + " is not a TrueType font");
    return engine::asset::Font{{bytes->begin(), bytes->end()}};
}

} // namespace

void load_fonts(engine::Commands commands, engine::ResMut<engine::asset::Assets<engine::asset::Font>> fonts)
{
    FontAssets assets;
    assets.rubik_medium = fonts->add(builtin_font("fonts/Rubik-Medium.ttf"));
    assets.poppins_bold = fonts->add(builtin_font("fonts/Poppins-Bold.ttf"));
    assets.poppins_bold_italic = fonts->add(builtin_font("fonts/Poppins-BoldItalic.ttf"));
    // The insertion is queued, so FontAssets becomes readable once the commands are applied.
    commands.insert_resource(std::move(assets));
}

} // namespace quorvex::game::assets::fonts

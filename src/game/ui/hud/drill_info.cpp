/*
 * Builds the overlay shown around a drill while it isn't being played: name, description and best
 * score at the top, logo and key hints at the bottom, and the version text. drill_info_setup does
 * this in one pass, reading its resources once, so later changes to them don't reach the texts.
 * The three top-level entities each carry HideInPlay and the InGame scope, and the rest hang below
 * them. description_text turns the drill's HTML description into trimmed plain text.
 */
#include "quorvex/game/ui/drill_info.hpp"

#include <utility>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/state/state.hpp"
#include "engine/ui/style.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/user_score.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/hud.hpp"
#include "quorvex/game/util/html.hpp"

namespace quorvex::game::ui::drill_info {

using namespace engine::ui;

std::string description_text(std::string_view html) {
    const std::string text = util::html::html_to_text(html);
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    // Text of blanks only, or none, ends here; substr would throw if given npos as its start.
    if (first == std::string::npos) return {};
    // Both ends are inclusive, hence the + 1: in "  Aim " the first letter is at 2 and the last at
    // 4, so 3 characters are taken.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void drill_info_setup(engine::World& world) {
    const engine::StateScoped<state::InGame> scope{state::InGame{}};
    // Each resource may be absent: fonts, drill, score and bindings fall back to defaults, and the
    // logo is left out. The copies also keep the values independent of the world while entities
    // are being spawned.
    const auto* font_res = world.get_resource<assets::FontAssets>();
    const assets::FontAssets fonts = font_res ? *font_res : assets::FontAssets{};
    const auto* image_res = world.get_resource<assets::ImageAssets>();
    const auto* drill_res = world.get_resource<qv_config::game_config::GameSettings>();
    const qv_config::game_config::GameSettings drill = drill_res ? *drill_res : qv_config::game_config::GameSettings{};
    const auto* score_res = world.get_resource<qv_config::user_score::UserScore>();
    const double best = score_res ? score_res->best : 0.0;
    const auto* user_res = world.get_resource<qv_config::user_config::UserSettings>();
    // Has to be a copy: the fallback UserSettings is a temporary that is gone after this
    // statement.
    const auto bindings = user_res ? user_res->control.bindings : qv_config::user_config::UserSettings{}.control.bindings;

    // The parent must exist before its children, and siblings are attached in call order, which is
    // the order they are laid out in.
    const auto child = [&](engine::Entity parent, auto&&... components) {
        const engine::Entity e = world.spawn(std::forward<decltype(components)>(components)...);
        engine::set_parent(world, e, parent);
        return e;
    };

    // At the top: darkest at the top edge, clear towards the middle of the window.
    Node top;
    top.position_type = PositionType::Absolute;
    top.width = Val::percent(100);
    top.height = Val::px(300);
    top.padding = UiRect::all(Val::px(32));
    top.display = Display::Grid;
    // Equal shares on both sides keep the 500 px column in the middle. At 1920 px wide, the
    // padding leaves 1856, so each side gets (1856 - 500) / 2 = 678; the texts take the first
    // column.
    top.grid_template_columns = {GridTrack::fr(1), GridTrack::px(500), GridTrack::fr(1)};
    // The gradient at angle 0 runs upwards, so its first colour belongs to the lower edge; the
    // footer passes the same two colours the other way round.
    const engine::Entity info = world.spawn(top, BackgroundGradient{0, Color::black(0), Color::black(1)}, ZIndex{2},
                                            HideInPlay{}, engine::Name("GameInfoUI"), scope);
    Node column;
    column.flex_direction = FlexDirection::Column;
    const engine::Entity texts = child(info, column);
    child(texts, Text(drill.meta.name), TextFont{fonts.poppins_bold, 32, 1.2f}, TextColor{Color::white()});
    Node description;
    description.max_width = Val::px(500);
    description.margin.bottom = Val::px(16);
    child(texts, description, Text(description_text(drill.meta.description)), TextFont{default_font(), 16, 1.2f},
          TextColor{Color::white()});
    child(texts, Text("Best Score: " + hud::shortest_decimal(best)), TextFont{fonts.rubik_medium, 16, 1.2f},
          TextColor{Color::white()});

    // At the bottom: darkest at the bottom edge.
    Node bottom;
    bottom.position_type = PositionType::Absolute;
    bottom.bottom = Val::px(0);
    bottom.width = Val::percent(100);
    bottom.height = Val::px(100);
    bottom.padding = UiRect::all(Val::px(32));
    bottom.display = Display::Grid;
    // Our grid gives free space to shares only, not to automatic tracks as a browser does: the
    // hints' column takes the rest of the width so they can sit at its right end.
    bottom.grid_template_columns = {GridTrack::auto_(), GridTrack::fr(1)};
    const engine::Entity footer = world.spawn(bottom, BackgroundGradient{0, Color::black(1), Color::black(0)},
                                              ZIndex{2}, HideInPlay{}, engine::Name("PauseFooter"), scope);
    Node logo;
    logo.height = Val::px(40);
    // Keeps a 30:7 shape: 40 px high gives about 171.4 px wide.
    logo.width = Val::px(40.0f * 30.0f / 7.0f);
    const engine::Entity logo_node = child(footer, logo);
    // Added only when the images are there; the sized node stays either way and keeps the hints in
    // the second column.
    if (image_res) world.insert(logo_node, ImageNode{image_res->logo});
    Node row;
    row.flex_direction = FlexDirection::Row;
    row.align_items = AlignItems::Center;
    row.justify_content = JustifyContent::End;
    const engine::Entity hints = child(footer, row);
    // A fixed key, unlike restart and pause, which follow the player's bindings.
    const qv_config::user_config::KeyBinding fullscreen{qv_config::user_config::KeyCode::F11, std::nullopt, std::nullopt};
    // Holds pointers to the locals above, so the array must not outlive this function.
    const std::pair<const qv_config::user_config::KeyBinding*, const char*> entries[] = {
        {&fullscreen, "Fullscreen"}, {&bindings.restart, "Restart"}, {&bindings.pause, "Pause"}};
    for (const auto& [binding, label] : entries) {
        // Cap first, then its label; the label's right margin separates one pair from the next.
        engine::set_parent(world, components::key::spawn_key_prompt(world, *binding, fonts), hints);
        Node label_node;
        label_node.margin.right = Val::px(8);
        child(hints, label_node, Text(label), TextFont{default_font(), 16, 1.2f}, TextColor{Color::white()});
    }

    // The overlay is spawned elsewhere, so the marker and scope are added afterwards to make it
    // hide and go with the two panels.
    world.insert(components::version::spawn_version_overlay(world), HideInPlay{}, scope);
}

}  // namespace quorvex::game::ui::drill_info

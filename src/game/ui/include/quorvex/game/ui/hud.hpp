#pragma once
// The heads-up display of a running drill: objective value, drill clock, accuracy, the boxes of
// the drill's other requirements and the clip with its reload bar.

#include <string>

#include "engine/app/system_param.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ui/style.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace quorvex::game::ui::hud {

using qv_config::game_config::ObjectiveKind;

// Every top-level node of the HUD and of the objective bar: the live settings rebuild them.
struct Hud {};
struct ObjectiveText {
    ObjectiveKind kind = ObjectiveKind::Kills;
};
struct DurationText {};
struct AccuracyText {};
struct ClipText {};
struct ClipProgress {};

inline constexpr engine::ui::Color box_background = engine::ui::Color::srgb_u8(24, 26, 44, 127.0f / 255.0f);
inline constexpr engine::ui::Color clip_blue = engine::ui::Color::srgb_u8(0x10, 0x7F, 0xEA);
inline constexpr engine::ui::Color accuracy_met = engine::ui::Color::srgb_u8(74, 222, 128);
inline constexpr engine::ui::Color accuracy_not_met = engine::ui::Color::srgb_u8(248, 113, 113);

// The drill time left: one decimal below a second ("0.4"), else minutes and seconds ("1:05").
std::string remaining_time_text(const drill::GameDuration& duration);
// The live value of an objective as the HUD writes it; average kill times in milliseconds.
std::string objective_value_text(const stats::Stats& stats, ObjectiveKind kind);
// The unit written after a value of `kind`.
const char* unit_label(ObjectiveKind kind);
// A real in its shortest decimal form, without a trailing ".0".
std::string shortest_decimal(double value);

void hud_setup(engine::Commands commands, engine::Res<assets::FontAssets> fonts,
               engine::Res<assets::ImageAssets> images,
               engine::Res<qv_config::game_config::GameSettings> game_settings,
               engine::Res<qv_config::user_config::UserSettings> user_settings,
               engine::Res<drill::GameDuration> duration);
void score_update(engine::Res<stats::Stats> stats,
                  engine::Query<engine::ui::Text&, const ObjectiveText&> texts);
void accuracy_update(engine::Res<qv_config::game_config::GameSettings> game_settings,
                     engine::Res<stats::Stats> stats,
                     engine::Query<engine::ui::Text&, engine::ui::TextColor&, engine::With<AccuracyText>> texts);
void duration_update(engine::Res<drill::GameDuration> duration,
                     engine::Query<engine::ui::Text&, engine::With<DurationText>> texts);
void clip_ui_update(engine::Query<const weapon::Loadout&, engine::Changed<weapon::Loadout>> loadouts,
                    engine::Query<engine::ui::Text&, engine::With<ClipText>> texts,
                    engine::Query<engine::ui::Node&, engine::With<ClipProgress>> bars);

} // namespace quorvex::game::ui::hud

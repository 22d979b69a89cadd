#pragma once
// The bar under the top of the screen that compares the objective's progress with the score
// targets the site sent: it fills with the value, takes the colour of each target reached, and
// its arrow follows the drill clock, red while behind the pace.

#include <cstddef>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ui/style.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/user_score.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/stats/stats.hpp"

namespace quorvex::game::ui::objective_bar {

// On the fill: the index of the next score target to reach.
struct ObjectiveBar {
    std::size_t index = 0;
};
struct ObjectiveBarArrow {};

inline constexpr engine::ui::Color behind_pace = engine::ui::Color::srgb_u8(255, 37, 37);

// The objective's value as the bar compares it: not rounded, average kill times in seconds.
double objective_value(const qv_config::game_config::GameSettings& game_settings, const stats::Stats& stats);

void objective_bar_setup(engine::Commands commands, engine::Res<assets::ImageAssets> images,
                         engine::Res<qv_config::user_config::UserSettings> user_settings,
                         engine::Res<qv_config::user_score::UserScore> score, engine::Res<assets::FontAssets> fonts);
void objective_bar_update(engine::Res<qv_config::game_config::GameSettings> game_settings,
                          engine::Res<stats::Stats> stats, engine::Res<qv_config::user_score::UserScore> score,
                          engine::Query<ObjectiveBar&, engine::ui::Node&, engine::ui::BackgroundColor&,
                                        engine::ui::BoxShadow&> fills);
void objective_bar_update_arrow(engine::Res<qv_config::game_config::GameSettings> game_settings,
                                engine::Res<stats::Stats> stats, engine::Res<qv_config::user_score::UserScore> score,
                                engine::Res<drill::GameDuration> duration,
                                engine::Query<engine::ui::Node&, engine::ui::ImageNode&,
                                              engine::With<ObjectiveBarArrow>> arrows);

} // namespace quorvex::game::ui::objective_bar

/*
 * Shows the objective's value as a filling bar with target marks, and the time gone as an arrow
 * along the same bar. Setup lays out the fixed parts and spawns the fill and the arrow with marker
 * components. One update then widens and recolours the fill when the statistics change, while
 * another moves the arrow as the drill timer runs. Both take the value from objective_value, and
 * the marks, the fill and the arrow share one scale inside the bar's padding.
 */
#include "quorvex/game/ui/objective_bar.hpp"

#include <algorithm>
#include <vector>

#include "engine/ecs/name.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/hud.hpp"

namespace quorvex::game::ui::objective_bar {

using namespace engine::ui;
using qv_config::game_config::ObjectiveKind;

namespace {

// The inner width is 500 - 2 * 4 = 492. Marks and arrow are placed absolutely from the bar's outer
// edge, so they add the padding themselves, while the fill starts inside it.
constexpr float bar_width = 500, padding = 4, inner_width = bar_width - 2 * padding;

Color ui_color(const qv_config::color_format::Color& color) {
    const auto srgb = color.to_srgb();
    return Color{srgb.c0, srgb.c1, srgb.c2, srgb.alpha};
}

// A target worth 1500 named Gold reads "1500 Gold". The space is also where the label may wrap.
std::string label_text(const qv_config::user_score::ScoreTarget& target) {
    return hud::shortest_decimal(target.value) + " " + target.name;
}

} // namespace

// Gives the plain number for arithmetic, where the HUD's text version rounds and scales for
// display. The average kill time is therefore not multiplied by 1000 here.
double objective_value(const qv_config::game_config::GameSettings& game_settings, const stats::Stats& stats) {
    switch (game_settings.objective) {
    case ObjectiveKind::Kills: return stats.kills;
    case ObjectiveKind::Damage: return stats.damage;
    case ObjectiveKind::Hits: return stats.hits;
    case ObjectiveKind::CriticalHits: return stats.critical_hits;
    case ObjectiveKind::AverageKillTime:
        return stats::average_kill_time(stats);
    }
    return 0.0;
}

void objective_bar_setup(engine::Commands commands, engine::Res<assets::ImageAssets> images,
                         engine::Res<qv_config::user_config::UserSettings> user_settings,
                         engine::Res<qv_config::user_score::UserScore> score, engine::Res<assets::FontAssets> fonts) {
    if (!user_settings->hud.enabled || !user_settings->hud.objective_bar) return;
    // With neither a best score nor a target there is nothing to measure against. A best score
    // alone still gets a bar, just without marks or labels.
    if (score->best == 0 && score->targets.empty()) return;
    // The pointers refer into the score resource's own list and are used only while the bar is
    // being built. Hidden targets lose their mark and label here, but objective_bar_update still
    // counts them.
    std::vector<const qv_config::user_score::ScoreTarget*> visible;
    for (const auto& target : score->targets)
        if (!target.hide) visible.push_back(&target);
    const TextFont font{fonts->rubik_medium, 14, 1.2f};
    const float max_visible = static_cast<float>(score->max_visible_target);

    Node root;
    root.position_type = PositionType::Absolute;
    root.top = Val::px(88);
    root.width = Val::px(bar_width);
    root.height = Val::px(18);
    root.padding = UiRect::all(Val::px(padding));
    // Centred across the window: the root has no parent box to centre it in.
    root.left = Val::percent(50);
    // The left edge starts on the centre line and is then pulled back by half the width, 250.
    root.margin.left = Val::px(-bar_width / 2);
    commands
        .spawn(engine::Name("ObjectiveBarUI"), root, BackgroundColor{hud::box_background}, BorderRadius::all(4),
               hud::Hud{}, state::RemoveOnRestart{}, ZIndex{3})
        .with_children([&](auto& children) {
            Node fill;
            fill.width = Val::percent(0);
            fill.height = Val::percent(100);
            children.spawn(fill, BackgroundColor{hud::clip_blue}, BorderRadius::all(2),
                           BoxShadow{hud::clip_blue, 0, 0, 0, 1}, ObjectiveBar{0});
            // The last visible target gets no mark, as its label stands beyond the bar's right
            // end. Writing i + 1 < size matters: size - 1 would wrap round to a huge number for an
            // empty list.
            for (std::size_t i = 0; i + 1 < visible.size(); ++i) {
                Node tick;
                tick.position_type = PositionType::Absolute;
                // With a maximum of 1500, a target of 750 lands at 4 + 492 * 0.5 = 250, the middle
                // of the bar.
                tick.left = Val::px(padding + inner_width * static_cast<float>(visible[i]->value) / max_visible);
                tick.top = Val::px(-4);
                tick.width = Val::px(1);
                tick.height = Val::px(24);
                children.spawn(tick, BackgroundColor{Color::white()}).with_children([&](auto& under) {
                    // One pixel wide: the value and every word of the name wrap onto lines of
                    // their own, centred under the tick.
                    Node label;
                    label.position_type = PositionType::Absolute;
                    label.width = Val::px(1);
                    // The mark is 24 tall, so this leaves 2 pixels between its foot and the label.
                    label.margin.top = Val::px(26);
                    under.spawn(label, Text(label_text(*visible[i])), font, TextColor{Color::white()},
                                TextLayout{JustifyText::Center, LineBreak::WordBoundary}, HideInPlay{});
                });
            }
            Node arrow;
            arrow.position_type = PositionType::Absolute;
            arrow.width = Val::px(24);
            arrow.height = Val::px(24);
            children.spawn(arrow, ImageNode{images->arrow}, ObjectiveBarArrow{});
            if (!visible.empty()) {
                Node last;
                last.position_type = PositionType::Absolute;
                // 508, which is 8 past the bar's right edge.
                last.left = Val::px(bar_width + 8);
                last.align_self = AlignSelf::Center;
                children.spawn(last, Text(label_text(*visible.back())), font, TextColor{Color::white()},
                               TextLayout{JustifyText::Left, LineBreak::NoWrap}, HideInPlay{});
            }
        });
}

// The index kept on the bar names the next target to pass. It only moves forward, so a value that
// falls back narrows the fill but keeps the colour already reached. Targets are tested in list
// order, and a later one is not looked at until the one before it is passed.
void objective_bar_update(engine::Res<qv_config::game_config::GameSettings> game_settings,
                          engine::Res<stats::Stats> stats, engine::Res<qv_config::user_score::UserScore> score,
                          engine::Query<ObjectiveBar&, engine::ui::Node&, engine::ui::BackgroundColor&,
                                        engine::ui::BoxShadow&> fills) {
    if (!stats.is_changed()) return;
    const double value = objective_value(*game_settings, *stats);
    for (auto [bar, node, background, shadow] : fills) {
        // At most one target is passed per change, so every colour shows at least once.
        if (bar.index < score->targets.size() && value >= score->targets[bar.index].value) {
            const Color color = ui_color(score->targets[bar.index].color);
            ++bar.index;
            background.color = color;
            shadow.color = color;
        }
        // The fill stops at the full width however far the value goes: 750 of 1500 gives 50, and
        // 3000 still gives 100. A maximum of zero or less shows a full bar instead of dividing by
        // it.
        const double percent =
            score->max_visible_target > 0 ? std::min(100.0, value / score->max_visible_target * 100.0) : 100.0;
        const Val width = Val::percent(static_cast<float>(percent));
        if (!(node.width == width)) node.width = width;
    }
}

// Has no early return on unchanged statistics, because time moves the arrow and can put the player
// behind pace even when nothing is scored.
void objective_bar_update_arrow(engine::Res<qv_config::game_config::GameSettings> game_settings,
                                engine::Res<stats::Stats> stats, engine::Res<qv_config::user_score::UserScore> score,
                                engine::Res<drill::GameDuration> duration,
                                engine::Query<engine::ui::Node&, engine::ui::ImageNode&,
                                              engine::With<ObjectiveBarArrow>> arrows) {
    const auto& timer = duration->timer;
    const float length = timer.duration().as_secs_f32();
    const float fraction = length > 0 ? timer.elapsed_secs() / length : 1.0f;
    const double fraction64 = timer.duration().as_secs_f64() > 0
                                  ? timer.elapsed_secs_f64() / timer.duration().as_secs_f64()
                                  : 1.0;
    // Taking off 12, half the arrow's width, puts its middle on the time mark. A quarter of the
    // way through, that is 4 + 123 - 12 = 115.
    const Val left = Val::px(padding + inner_width * fraction - 12);
    const double value = objective_value(*game_settings, *stats);
    for (auto [node, image] : arrows) {
        if (!(node.left == left)) node.left = left;
        if (score->pace_target > 0) {
            // Compares the share of the pace target reached with the share of time gone. At a
            // quarter of the drill with a pace of 1000, a value of 300 gives 0.3 against 0.25 and
            // shows white, while 200 shows the behind-pace colour. Without a positive pace the
            // tint is left as it was.
            const Color color = value / score->pace_target >= fraction64 ? Color::white() : behind_pace;
            if (!(image.color == color)) image.color = color;
        }
    }
}

} // namespace quorvex::game::ui::objective_bar

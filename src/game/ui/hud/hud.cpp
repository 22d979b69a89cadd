/*
 * Builds the play panels and keeps their text, colours and clip bar in step with the game's
 * resources. hud_setup reads the settings, spawns the trees and leaves marker components on the
 * nodes that change. The update systems find those nodes by marker, so a panel the settings left
 * out gives them an empty loop instead of a special case. Values pass through shared formatting
 * helpers, and the updates compare text before writing it, so a node whose text is the same is
 * left alone.
 */
#include "quorvex/game/ui/hud.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "engine/ecs/name.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::ui::hud {

using namespace engine::ui;

namespace {

Node absolute() {
    Node node;
    node.position_type = PositionType::Absolute;
    return node;
}

// Touches the two alignment fields and nothing else, so size, position and margins set before the
// call survive it.
void centre(Node& node) {
    node.align_items = AlignItems::Center;
    node.justify_content = JustifyContent::Center;
}

} // namespace

// std::to_chars without a precision writes the fewest digits that read back as the same double, so
// 0.1 gives "0.1" and 1500.0 gives "1500" with no decimal point. The objective bar uses this for
// its target labels too, which keeps goals written alike in both places.
std::string shortest_decimal(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) return fmt::format("{}", value);
    std::string text(buffer, end);
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

// The literals live as long as the program, so callers may keep the pointer. "ms" belongs with the
// factor of 1000 in objective_value_text: change one and the other must follow.
const char* unit_label(ObjectiveKind kind) {
    switch (kind) {
    case ObjectiveKind::Kills: return "Kills";
    case ObjectiveKind::Damage: return "Damage";
    case ObjectiveKind::Hits: return "Hits";
    case ObjectiveKind::CriticalHits: return "Critical hits";
    case ObjectiveKind::AverageKillTime: return "ms";
    }
    return "";
}

// From one second up the fraction is cut off, not rounded: 75.9 seconds left shows 1:15 and
// exactly 1.0 shows 0:01. Below one second the text changes to tenths, and a timer that has run
// past its end is held at 0.0.
std::string remaining_time_text(const drill::GameDuration& duration) {
    const float left = (duration.timer.duration().as_secs_f32() - duration.timer.elapsed_secs());
    if (left < 1.0f) {
        // The exact value of the 32-bit real to one decimal, exact halves to the even digit: 0.25
        // shows 0.2, and 0.95 (just below it as a 32-bit real) 0.9.
        return fmt::format("{:.1f}", std::max(left, 0.0f));
    }
    // The branch above has already taken negative values, which must not reach this cast to an
    // unsigned type.
    const auto seconds = static_cast<std::uint64_t>(left);
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

std::string objective_value_text(const stats::Stats& stats, ObjectiveKind kind) {
    switch (kind) {
    case ObjectiveKind::Kills: return fmt::format("{}", stats.kills);
    // std::round moves exact halves away from zero before formatting, where the format alone would
    // go to the even digit: 2.5 shows 3, not 2.
    case ObjectiveKind::Damage: return fmt::format("{:.0f}", std::round(stats.damage));
    case ObjectiveKind::Hits: return fmt::format("{}", stats.hits);
    case ObjectiveKind::CriticalHits: return fmt::format("{}", stats.critical_hits);
    case ObjectiveKind::AverageKillTime:
        // The average is scaled from seconds to milliseconds before rounding, so 0.3125 becomes
        // 312.5 and shows 313.
        return fmt::format("{:.0f}", std::round(stats::average_kill_time(stats) * 1000.0));
    }
    return "0";
}

void hud_setup(engine::Commands commands, engine::Res<assets::FontAssets> fonts,
               engine::Res<assets::ImageAssets> images,
               engine::Res<qv_config::game_config::GameSettings> game_settings,
               engine::Res<qv_config::user_config::UserSettings> user_settings,
               engine::Res<drill::GameDuration> duration) {
    const auto& hud = user_settings->hud;
    // Either switch turns off everything below, the clock and clip included, because the whole
    // tree is built here. The update systems then find no nodes to write.
    if (!hud.enabled || !hud.stats) return;
    const auto font = [&](float size) { return TextFont{fonts->rubik_medium, size, 1.2f}; };
    const TextColor white{Color::white()};
    // The root of each panel gets the Hud and RemoveOnRestart components here and its children do
    // not, so a new panel should be spawned through this helper to be handled like the others.
    const auto top_level = [&](const char* name, Node node) {
        return commands.spawn(engine::Name(name), std::move(node), Hud{}, state::RemoveOnRestart{}, ZIndex{3});
    };
    const ObjectiveKind objective = game_settings->objective;

    // The two panels beside the clock: 176 x 46, 64 from the screen's centre line.
    const auto side_panel = [&](const char* name, bool left_of_centre) {
        // An inset of 50% puts one edge of the panel on the centre line, and the 64 margin on the
        // same side pushes it away. 64 is half the clock frame's width of 128, so both panels meet
        // the frame edge to edge; a wider frame needs a larger margin.
        Node node = absolute();
        (left_of_centre ? node.right : node.left) = Val::percent(50);
        (left_of_centre ? node.margin.right : node.margin.left) = Val::px(64);
        node.top = Val::px(32);
        node.width = Val::px(176);
        node.height = Val::px(46);
        node.padding.top = Val::px(4);
        centre(node);
        return top_level(name, node).insert(ImageNode{images->ui_secondary});
    };

    // The objective's value, left of the clock.
    side_panel("ScoreUI", true).with_children([&](auto& children) {
        children.spawn(Text("0"), font(24), white, ObjectiveText{objective});
        children.spawn(Text(fmt::format(" {}", unit_label(objective))), font(18), white);
    });
    // The drill clock.
    {
        Node node = absolute();
        node.top = Val::px(32);
        // The row spans the window and centres its content, which puts the frame on the centre
        // line without an offset of its own.
        node.width = Val::percent(100);
        node.justify_content = JustifyContent::Center;
        node.align_content = AlignContent::Center;
        top_level("TimerUI", node).with_children([&](auto& children) {
            Node frame;
            frame.width = Val::px(128);
            frame.height = Val::px(46);
            centre(frame);
            children.spawn(frame, ImageNode{images->ui_timer}).with_children([&](auto& inner) {
                // The text comes from the resource at once, so the clock reads the drill's length
                // until duration_update first runs. This needs the duration to be set before
                // setup, an order the plugin declares.
                inner.spawn(Text(remaining_time_text(*duration)), font(32), white, DurationText{});
            });
        });
    }
    // Accuracy, right of the clock.
    side_panel("AccuracyUI", false).with_children([&](auto& children) {
        children.spawn(Text("100"), font(24), white, AccuracyText{});
        children.spawn(Text("%"), font(18), white);
    });
    // The other requirements, stacked down the top right.
    {
        const auto& req = game_settings->requirements;
        int placed = 0;
        const auto box = [&](const char* name, ObjectiveKind kind, std::string goal) {
            Node node = absolute();
            node.right = Val::px(32);
            // The counter moves on only when a box is really made, so skipped requirements leave
            // no hole. The tops are 32, 82 and 132: a 46-high box plus a gap of 4.
            node.top = Val::px(32.0f + 50.0f * static_cast<float>(placed++));
            node.width = Val::px(150);
            node.height = Val::px(46);
            node.margin.left = Val::px(64);
            centre(node);
            top_level(name, node)
                .insert(BackgroundColor{box_background}, BorderRadius::all(4))
                .with_children([&](auto& children) {
                    children.spawn(Text("0"), font(24), white, ObjectiveText{kind});
                    children.spawn(Text("/" + goal), font(24), white);
                    children.spawn(Text(fmt::format(" {}", unit_label(kind))), font(18), white);
                });
        };
        // The objective's own kind gets no box, since its value already stands left of the clock.
        // For the other kinds, a requirement that is not set gives no box either.
        if (objective != ObjectiveKind::Kills && req.minimum_kills)
            box("KillsStat", ObjectiveKind::Kills, fmt::format("{}", *req.minimum_kills));
        if (objective != ObjectiveKind::CriticalHits && req.minimum_critical_hits)
            box("CritsStat", ObjectiveKind::CriticalHits, fmt::format("{}", *req.minimum_critical_hits));
        if (objective != ObjectiveKind::AverageKillTime && req.maximum_average_kill_time)
            box("AverageKillTimeStat", ObjectiveKind::AverageKillTime,
                shortest_decimal(*req.maximum_average_kill_time));
    }
    // The clip and its reload bar, bottom centre.
    if (hud.clip && game_settings->weapon.clip) {
        Node node = absolute();
        node.bottom = Val::px(32);
        node.width = Val::percent(100);
        // In a reversed column the first child is the lowest, so the counter sits at the bottom
        // with the reload bar 8 above it.
        node.flex_direction = FlexDirection::ColumnReverse;
        node.row_gap = Val::px(8);
        centre(node);
        top_level("ClipUI", node).with_children([&](auto& children) {
            Node counter;
            counter.width = Val::px(116);
            counter.height = Val::px(46);
            centre(counter);
            children.spawn(counter, ImageNode{images->clip}).with_children([&](auto& inner) {
                inner.spawn(Text(""), font(32), white, ClipText{});
            });
            Node frame;
            frame.width = Val::px(180);
            frame.height = Val::px(18);
            frame.padding = UiRect::all(Val::px(4));
            frame.flex_direction = FlexDirection::Column;
            centre(frame);
            children.spawn(frame, BackgroundColor{box_background}, BorderRadius::all(4))
                .with_children([&](auto& inner) {
                    Node bar;
                    // The frame's 180 less 4 of padding on both sides leaves 172, and 18 less 8
                    // leaves 10. clip_ui_update scales its fill from the same 172, so the two must
                    // change together.
                    bar.width = Val::px(172);
                    bar.height = Val::px(10);
                    inner.spawn(bar, BackgroundColor{clip_blue}, BorderRadius::all(2),
                                BoxShadow{clip_blue, 0, 0, 0, 1}, ClipProgress{});
                });
        });
    }
}

// One loop serves the main score and the requirement boxes alike, because the kind stored on the
// text decides which statistic it shows.
void score_update(engine::Res<stats::Stats> stats, engine::Query<engine::ui::Text&, const ObjectiveText&> texts) {
    if (!stats.is_changed()) return;
    for (auto [text, objective] : texts) {
        auto value = objective_value_text(*stats, objective.kind);
        if (text.text != value) text.text = std::move(value);
    }
}

void accuracy_update(engine::Res<qv_config::game_config::GameSettings> game_settings,
                     engine::Res<stats::Stats> stats,
                     engine::Query<engine::ui::Text&, engine::ui::TextColor&, engine::With<AccuracyText>> texts) {
    if (!stats.is_changed()) return;
    const float accuracy = stats::accuracy_percent(*stats);
    // No decimals, exact halves to the even neighbour: 12.5 shows 12, 37.5 shows 38.
    const auto value = fmt::format("{:.0f}", accuracy);
    // The comparison uses the unrounded percentage, not the text: with a minimum of 90, an
    // accuracy of 89.6 shows 90 yet keeps the not-met colour. Without a minimum the colour stays
    // the white given at setup.
    const auto& minimum = game_settings->requirements.minimum_accuracy;
    for (auto [text, color] : texts) {
        if (text.text != value) text.text = value;
        if (minimum) color.color = accuracy >= *minimum ? accuracy_met : accuracy_not_met;
    }
}

void duration_update(engine::Res<drill::GameDuration> duration,
                     engine::Query<engine::ui::Text&, engine::With<DurationText>> texts) {
    const auto value = remaining_time_text(*duration);
    for (auto& text : texts)
        if (text.text != value) text.text = value;
}

// Runs its body only for loadouts that changed, so the count and the bar hold their last values in
// between. The empty text from setup is replaced at the first such change.
void clip_ui_update(engine::Query<const weapon::Loadout&, engine::Changed<weapon::Loadout>> loadouts,
                    engine::Query<engine::ui::Text&, engine::With<ClipText>> texts,
                    engine::Query<engine::ui::Node&, engine::With<ClipProgress>> bars) {
    for (const weapon::Loadout& loadout : loadouts) {
        const weapon::WeaponState& weapon = loadout.current();
        const auto value = fmt::format("{}", weapon.remaining);
        for (auto& text : texts)
            if (text.text != value) text.text = value;
        // The bar has three readings. During a reload it shows progress: 0.5 of 2 seconds gives
        // 0.25, or 43 pixels. Otherwise it shows the rounds left: 15 of 30 gives 86 pixels. A
        // weapon with no clip, or a clip of size zero, keeps this full value, which also avoids
        // dividing by zero.
        float fill = 1.0f;
        if (!weapon.reload.finished()) {
            const float length = weapon.reload.duration().as_secs_f32();
            fill = length > 0 ? weapon.reload.elapsed_secs() / length : 1.0f;
        } else if (weapon.config.clip && weapon.config.clip->size > 0) {
            fill = static_cast<float>(weapon.remaining) / static_cast<float>(weapon.config.clip->size);
        }
        const Val width = Val::px(172.0f * fill);
        for (auto& node : bars)
            if (!(node.width == width)) node.width = width;
    }
}

} // namespace quorvex::game::ui::hud

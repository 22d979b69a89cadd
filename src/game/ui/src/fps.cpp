#include "quorvex/game/ui/fps.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "engine/diagnostic/frame_time.hpp"
#include "engine/ecs/name.hpp"
#include "engine/window/frame_limiter.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::ui::fps {

using namespace engine::ui;

void fps_setup(engine::Commands commands, engine::Res<qv_config::user_config::UserSettings> settings,
               engine::Res<assets::FontAssets> fonts)
{
    if (!settings->hud.fps)
        return;
    Node node;
    node.position_type = PositionType::Absolute;
    node.right = Val::px(15);
    node.top = Val::px(5);
    node.align_self = AlignSelf::End;
    const TextFont font{fonts->rubik_medium, 14, 1.2f};
    commands
        .spawn(engine::Name("FPS"), node, Text(""), font, TextColor{Color::white()},
               TextLayout{JustifyText::Left, LineBreak::NoWrap}, FpsText{}, ZIndex{999}, state::RemoveOnRestart{})
        .with_children([&](auto& children) { children.spawn(TextSpan(" FPS"), font); });
}

void fps_update(engine::Option<engine::Res<engine::diagnostic::FrameTimeDiagnostics>> diagnostics,
                engine::Option<engine::Res<engine::window::CoveredFrameLimit>> cover,
                engine::Query<engine::ui::Text&, engine::With<FpsText>> texts, engine::Local<std::string> shown)
{
    // The counter goes between drills: the next one starts with no rate of its own.
    if (texts.begin() == texts.end())
        shown->clear();
    // Until the frame after a cover goes, the history holds the cover's frames, and the first frame
    // of a countdown, which builds the counter, may stay on screen a while. A counter built anew
    // under it (a setting changed over a paused drill) shows the rate shown before.
    if (diagnostics && !cover) {
        const auto& history = (*diagnostics)->fps().history();
        if (!history.empty()) {
            double sum = 0;
            for (double v : history)
                sum += v;
            *shown = fmt::format("{:.0f}", sum / static_cast<double>(history.size()));
        }
    }
    if (shown->empty())
        return;
    for (auto& text : texts)
        if (text.text != *shown)
            text.text = *shown;
}

void fps_restart(engine::Option<engine::ResMut<engine::diagnostic::FrameTimeDiagnostics>> diagnostics)
{
    if (diagnostics)
        (*diagnostics)->restart();
}

void fps_restart_after_cover(engine::Option<engine::Res<engine::window::CoveredFrameLimit>> cover,
                             engine::Option<engine::ResMut<engine::diagnostic::FrameTimeDiagnostics>> diagnostics,
                             engine::Local<bool> covered)
{
    const bool was_covered = std::exchange(*covered, cover.has_value());
    if (was_covered && !cover && diagnostics)
        (*diagnostics)->restart();
}

} // namespace quorvex::game::ui::fps

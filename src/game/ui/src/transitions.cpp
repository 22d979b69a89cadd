/*
 * Keeps two visual effects up to date: overlays that fade out and then remove themselves, and
 * nodes that are hidden during active play.
 */
#include "quorvex/game/ui/transitions.hpp"

#include "quorvex/game/ui/hide_in_play.hpp"

namespace quorvex::game::ui::transitions {

void update_transitions(engine::Res<engine::Time<>> time, engine::Commands commands,
                        engine::Query<engine::Entity, engine::ui::BackgroundColor&, FadeOut&> fading)
{
    for (auto [entity, background, fade] : fading) {
        fade.timer.tick(time->delta());
        if (fade.timer.just_finished()) {
            // The entity is on its way out with its children, so its colour is left alone.
            commands.entity(entity).despawn_recursive();
            continue;
        }
        // A quarter of the way through the timer, alpha is 0.75.
        background.color.a = 1.0f - fade.timer.fraction();
    }
}

} // namespace quorvex::game::ui::transitions

namespace quorvex::game::ui {

void update_hide_in_play(engine::State<state::AppState> app,
                         engine::Query<engine::Mut<engine::Visibility>, engine::With<HideInPlay>> nodes)
{
    const auto& s = app.get();
    // A paused game shows the nodes again, as does any state outside the game.
    const engine::Visibility want = s.is_in_game() && !s.paused ? engine::Visibility::Hidden : engine::Visibility::Visible;
    for (auto visibility : nodes)
        if (visibility.read() != want)
            *visibility = want;
}

} // namespace quorvex::game::ui

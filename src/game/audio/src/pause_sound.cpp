/*
 * Compares the paused state on both sides of each transition and sends a menu sound only where it
 * flips; a side without a state counts as not paused, and equal sides stay silent.
 */
#include "quorvex/game/audio/pause_sound.hpp"

namespace quorvex::game::audio {
namespace {

bool is_paused(const std::optional<state::AppState>& s)
{
    return s && s->is_in_game() && s->paused;
}

} // namespace

void pause_sound(engine::EventReader<engine::StateTransitionEvent<state::AppState>> transitions,
                 engine::EventWriter<SoundEvent> sounds)
{
    for (const auto& t : transitions.read()) {
        const bool was = is_paused(t.exited);
        const bool now = is_paused(t.entered);
        if (!was && now)
            sounds.send(SoundEvent::MenuOpen);
        else if (was && !now)
            sounds.send(SoundEvent::MenuClose);
    }
}

} // namespace quorvex::game::audio

#pragma once

#include "engine/app/system_param.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::audio {

// The menu sounds that go with pausing: MenuOpen when a change enters a paused drill from a state
// that was not one, MenuClose when it leaves a paused drill for anything else. The settings page
// over a paused drill is still paused.
void pause_sound(engine::EventReader<engine::StateTransitionEvent<state::AppState>> transitions,
                 engine::EventWriter<SoundEvent> sounds);

} // namespace quorvex::game::audio

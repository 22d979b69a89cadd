#pragma once

#include "engine/ecs/query.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/components.hpp"

namespace quorvex::game::ui {

// Hides HideInPlay nodes while a drill is played unpaused and shows them otherwise.
void update_hide_in_play(engine::State<state::AppState> app,
                         engine::Query<engine::Mut<engine::Visibility>, engine::With<HideInPlay>> nodes);

} // namespace quorvex::game::ui

#pragma once
// The start-up loading screen and the rule that ends the Loading state.

#include <string_view>

#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/state/state.hpp"
#include "engine/ui/style.hpp"
#include "launch/launch_options.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::state::loading {

// Marker of the status text.
struct LoadingText {};

// The status line shown for an updater phase.
std::string_view status_text(UpdaterPhase phase);

void setup_loading(engine::Commands commands, engine::Res<engine::asset::AssetServer> server,
                   engine::Option<engine::Res<engine::State<UpdaterPhase>>> phase);

// Follows the updater's phase on the status line; once every built-in asset is in and the
// updater has nothing to do, requests the site view (and hands it the launch's deep link).
void update(engine::Commands commands, engine::Query<engine::ui::Text&, engine::With<LoadingText>> texts,
            engine::Res<launch::LaunchOptions> launch_options, engine::NextState<AppState>& next,
            engine::State<LoadPhase> load_phase, engine::Res<engine::State<UpdaterPhase>> updater_phase);

} // namespace quorvex::game::state::loading

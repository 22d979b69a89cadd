#pragma once

#include <string>

#include "engine/app/system.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ui/style.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"

namespace engine::diagnostic {
class FrameTimeDiagnostics;
}
namespace engine::window {
struct CoveredFrameLimit;
}

namespace quorvex::game::ui::fps {

// The text whose content is the current frame rate.
struct FpsText {};

// Builds the counter in the top-right corner when the user's HUD shows it.
void fps_setup(engine::Commands commands, engine::Res<qv_config::user_config::UserSettings> settings,
               engine::Res<assets::FontAssets> fonts);
// Writes the mean of the recent frame rates; leaves the text alone until there is one. While a
// cover paces the frames, the counter keeps the rate it showed before (a counter built anew then
// gets it too).
void fps_update(engine::Option<engine::Res<engine::diagnostic::FrameTimeDiagnostics>> diagnostics,
                engine::Option<engine::Res<engine::window::CoveredFrameLimit>> cover,
                engine::Query<engine::ui::Text&, engine::With<FpsText>> texts, engine::Local<std::string> shown);
// Starts the measured rates afresh as play begins: the mean then holds the drill's frames, not
// those of the menu and the loading before it.
void fps_restart(engine::Option<engine::ResMut<engine::diagnostic::FrameTimeDiagnostics>> diagnostics);
// Starts the measured rates afresh where the picture changes from a cover to the game (the end of
// a CoveredFrameLimit): the counter built at the countdown then shows the rate of the frames drawn
// in the game, not that of the paced frames under the loading screen or a web view. Runs first in
// a frame, so that the frame which took the cover away is the first one measured.
void fps_restart_after_cover(engine::Option<engine::Res<engine::window::CoveredFrameLimit>> cover,
                             engine::Option<engine::ResMut<engine::diagnostic::FrameTimeDiagnostics>> diagnostics,
                             engine::Local<bool> covered);

} // namespace quorvex::game::ui::fps

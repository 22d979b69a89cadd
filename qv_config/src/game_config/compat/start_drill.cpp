/*
 * Converts one JSON document into everything needed to start a drill: user settings, then the
 * drill, then the score. A part that fails writes an error text and returns at once, so the
 * outcome keeps the parts converted before it.
 */
#include "qv_config/game_config/compat/start_drill.hpp"

#include "qv_config/game_config/compat/drill.hpp"
#include "qv_config/game_config/compat/user_score.hpp"
#include "qv_config/user_config/compat/compat.hpp"
#include "qv_config/user_config/settings_json.hpp"

namespace qv_config::game_config::compat {

StartDrillOutcome start_drill(const json::Value& document,
                              const user_config::UserSettings& current) {
  StartDrillOutcome outcome;

  const json::Value& embedded = document["rust_game_engine_config"];
  // An embedded settings object takes precedence and is read as it stands. Otherwise the settings
  // come from the document's legacy fields together with the current settings.
  if (embedded.is_object()) {
    auto settings = user_config::read_user_settings_value(embedded);
    if (!settings) {
      outcome.error = "Failed to read user config - " + settings.error().message;
      return outcome;
    }
    outcome.settings = std::move(*settings);
  } else {
    auto settings = user_config::compat::convert_legacy_user_settings(current, document);
    if (!settings) {
      outcome.error = "Failed to read user config - " + settings.error().display();
      return outcome;
    }
    outcome.settings = std::move(*settings);
  }

  auto drill = convert_legacy_drill(document);
  if (!drill) {
    outcome.error = unsupported_drill_text(drill.error(), document);
    return outcome;
  }
  outcome.drill = std::move(*drill);

  auto score = user_score::convert_legacy_user_score(document);
  if (!score) {
    outcome.error = "Failed to read objective bar config - " + score.error().display();
    return outcome;
  }
  outcome.score = std::move(*score);
  // Reached only when all three conversions succeeded; a caller can still find settings filled in
  // beside an error.
  outcome.enter_drill = true;
  return outcome;
}

}  // namespace qv_config::game_config::compat

#pragma once

// What a start-drill message does to the current settings, drill and objective bar, as one
// function without side effects: the message reader applies the outcome to its resources.

#include <optional>
#include <string>

#include "qv_config/game_config/game_config.hpp"
#include "qv_config/json.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/user_score.hpp"

namespace qv_config::game_config::compat {

struct StartDrillOutcome {
  // Each is set when the message replaces that record; an unset one keeps the current record.
  std::optional<user_config::UserSettings> settings;
  std::optional<GameSettings> drill;
  std::optional<user_score::UserScore> score;
  // The text of the error report to show, when a step failed.
  std::optional<std::string> error;
  // Only a message whose three steps all succeed enters the drill.
  bool enter_drill = false;
};

// The settings first (the embedded settings object, else the older settings keys converted over
// `current`), then the drill, then the objective bar; the first failure ends the sequence, and
// what earlier steps replaced stays replaced.
StartDrillOutcome start_drill(const json::Value& document,
                              const user_config::UserSettings& current);

}  // namespace qv_config::game_config::compat

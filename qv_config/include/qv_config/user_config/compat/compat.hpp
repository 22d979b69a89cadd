#pragma once

// The user's settings as the web service still sends them inside a start-drill document: older
// top-level keys, a "game_options" object and crosshair documents held as JSON texts.

#include "qv_config/game_config/compat/error.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace qv_config::user_config::compat {

using game_config::compat::ConversionError;
using game_config::compat::Converted;

// A complete record from the document. Of `current` only the sensitivity profile, the vertical
// sensitivity and the mouse DPI reach the result, which the document cannot carry.
Converted<UserSettings> convert_legacy_user_settings(UserSettings current,
                                                     const json::Value& document);

Converted<crosshair::CrosshairSettings> convert_legacy_crosshair(const json::Value& document);
// The first binding that does not read fails the whole object; "jump" is always the Space key.
Converted<BindingSettings> convert_legacy_bindings(const json::Value& bindings);

// The lenient readers of crosshair documents: booleans also from whole numbers and the text
// "true", numbers also from decimal texts.
Converted<bool> read_legacy_bool(const json::Value& value);
Converted<double> read_legacy_number(const json::Value& value);

}  // namespace qv_config::user_config::compat

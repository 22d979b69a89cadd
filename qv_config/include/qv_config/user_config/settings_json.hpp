#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qv_config/error.hpp"
#include "qv_config/json.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"

namespace qv_config::user_config {

// The settings documents reach the program on three roads, all read by one logic:
//  - JSON text (config.json, video.json): one value, whitespace around it and nothing else; a key
//    repeated in one object is an error;
//  - buffered message content (the "options" of a settings-page message, parsed keeping repeated
//    keys): a repeated key is an error; a unit variant may also be {"name": {}} and the window
//    mode's "type" may be its variant index;
//  - a parsed value (a start-drill document's settings object): a repeated key reads its last
//    value; only an object is accepted.
Result<UserSettings> read_user_settings_text(std::string_view text);
Result<UserSettings> read_user_settings_message(const json::Value& options);
Result<UserSettings> read_user_settings_value(const json::Value& value);

Result<video::VideoSettings> read_video_settings_text(std::string_view text);
Result<video::VideoSettings> read_video_settings_message(const json::Value& options);

// One binding of the web service's older settings documents, by the same rules.
Result<KeyBinding> read_key_binding_value(const json::Value& value);

// Compact JSON: keys in declaration order, every key written.
std::string write_user_settings(const UserSettings& settings);
std::string write_video_settings(const video::VideoSettings& settings);
void write_user_settings(json::Writer& out, const UserSettings& settings);

// The text of a settings file, or none when the record holds a non-finite real: written as null,
// it would leave a file that no longer reads.
std::optional<std::string> user_settings_file_text(const UserSettings& settings);
std::optional<std::string> video_settings_file_text(const video::VideoSettings& settings);

}  // namespace qv_config::user_config

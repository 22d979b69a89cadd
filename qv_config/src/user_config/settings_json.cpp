#include "qv_config/user_config/settings_json.hpp"

#include "qv_config/json_io.hpp"

namespace qv_config::user_config {
namespace {

// The record's JSON text, or none when it holds a non-finite real (written as null).
template <class T>
std::optional<std::string> file_text(const T& settings) {
  json::Writer out;
  json::write(out, settings);
  if (out.wrote_non_finite()) return std::nullopt;
  return std::move(out).take();
}

// A number beyond a real's range reads as infinity, which JSON can only write as null: settings
// holding one would be saved as a file that no longer reads, and every setting in it would be set
// aside on the next start. They are refused where they come in instead.
template <class T>
Result<T> savable(Result<T> read) {
  if (read && !file_text(*read)) return std::unexpected(Error{"invalid value: a number out of range"});
  return read;
}

}  // namespace

Result<UserSettings> read_user_settings_text(std::string_view text) {
  return savable(json::from_text<UserSettings>(text));
}

Result<UserSettings> read_user_settings_message(const json::Value& options) {
  return savable(json::from_value<UserSettings>(options, json::message_content));
}

// A start-drill document reads the last of repeated keys. The message that carries it is decoded
// keeping them (so that a repeated message field can be refused), hence the collapse here.
Result<UserSettings> read_user_settings_value(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct UserSettings"));
  json::Value last_wins = value;
  json::keep_last_of_repeated_keys(last_wins);
  return savable(json::from_value<UserSettings>(last_wins));
}

Result<video::VideoSettings> read_video_settings_text(std::string_view text) {
  return savable(json::from_text<video::VideoSettings>(text));
}

Result<video::VideoSettings> read_video_settings_message(const json::Value& options) {
  return savable(json::from_value<video::VideoSettings>(options, json::message_content));
}

Result<KeyBinding> read_key_binding_value(const json::Value& value) {
  return json::from_value<KeyBinding>(value);
}

void write_user_settings(json::Writer& out, const UserSettings& settings) {
  json::write(out, settings);
}

std::string write_user_settings(const UserSettings& settings) { return json::to_string(settings); }

std::string write_video_settings(const video::VideoSettings& settings) {
  return json::to_string(settings);
}

std::optional<std::string> user_settings_file_text(const UserSettings& settings) { return file_text(settings); }

std::optional<std::string> video_settings_file_text(const video::VideoSettings& settings) {
  return file_text(settings);
}

void write_json(meta::Of<BindingInput>, json::Writer& out, const BindingInput& input) {
  out.string(KeyBinding::serialize_input(input));
}

json::Status read_json(meta::Of<BindingInput>, const json::Value& value, BindingInput& out,
                       const json::ReadOptions&) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
  auto input = KeyBinding::deserialize_input(value.as_string());
  if (!input) return fail(std::move(input.error()));
  out = *input;
  return {};
}

void write_json(meta::Of<GamepadButton>, json::Writer& out, const GamepadButton& button) {
  out.string(button.to_binding_name());
}

// Pads report buttons the page may not have mapped: a pad that does not read leaves the action
// without one instead of failing the whole document.
json::Status read_json(meta::Of<std::optional<GamepadButton>>, const json::Value& value,
                       std::optional<GamepadButton>& out, const json::ReadOptions&) {
  out.reset();
  if (!value.is_string()) return {};
  if (auto button = GamepadButton::from_binding_name(value.as_string())) out = *button;
  return {};
}

}  // namespace qv_config::user_config

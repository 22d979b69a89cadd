#include "qv_config/user_config/settings_json.hpp"

#include "qv_config/json_io.hpp"

namespace qv_config::user_config {
namespace {

// A buffered page message keeps repeated keys (parsed with DuplicateKeys::Keep), so a repeated
// field fails there as in a file; its unit variants may also come as {"Name": {}} and the
// window mode's tag as the variant's index.
constexpr json::ReadOptions message_road{.unit_variant_accepts_empty_object = true,
                                         .tag_accepts_variant_index = true};

}  // namespace

Result<UserSettings> read_user_settings_text(std::string_view text) {
  return json::from_text<UserSettings>(text);
}

Result<UserSettings> read_user_settings_message(const json::Value& options) {
  return json::from_value<UserSettings>(options, message_road);
}

// The start-drill document was parsed keeping the last of repeated keys, so they read as such.
Result<UserSettings> read_user_settings_value(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct UserSettings"));
  return json::from_value<UserSettings>(value);
}

Result<video::VideoSettings> read_video_settings_text(std::string_view text) {
  return json::from_text<video::VideoSettings>(text);
}

Result<video::VideoSettings> read_video_settings_message(const json::Value& options) {
  return json::from_value<video::VideoSettings>(options, message_road);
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

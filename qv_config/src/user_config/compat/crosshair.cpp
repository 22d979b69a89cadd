/*
 * Converts crosshairs and key bindings from the legacy JSON layout into the current settings
 * types. The two lenient readers accept booleans and numbers in the several forms old documents
 * use, and convert_legacy_crosshair() wraps their errors with the name of the member that failed.
 * Values are first read into locals and then copied into the result, so a failed read yields an
 * error and no half-filled crosshair.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "qv_config/json_io.hpp"
#include "qv_config/user_config/compat/compat.hpp"
#include "qv_config/user_config/settings_json.hpp"

#include "compat_read.hpp"

namespace qv_config::user_config::compat {

using game_config::compat::conversion_error;
using json::to_f32;
using json::Value;

namespace {

// A reader's error under the key's own message.
template <class T>
Converted<T> within(Converted<T> read, std::string message) {
  // A good value passes through untouched; otherwise the given message leads and the reader's own
  // message goes along as the detail.
  if (read) return read;
  return conversion_error(std::move(message), read.error().message);
}

Converted<color_format::Color> color(const Value& v) {
  if (!v.is_string()) return conversion_error("missing color");
  auto parsed = color_format::parse_color(v.as_string());
  if (!parsed) return conversion_error(parsed.error());
  return *parsed;
}

}  // namespace

// Numbers count as true unless zero. In a string only the exact text "true" is true, so "1" or
// "True" reads as false and is not an error; kinds without a case, null included, are refused.
Converted<bool> read_legacy_bool(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return value.as_bool();
    case Value::Kind::Unsigned: return value.as_unsigned() != 0;
    case Value::Kind::String: return value.as_string() == "true";
    default: return conversion_error("Invalid bool");
  }
}

Converted<double> read_legacy_number(const Value& value) {
  if (auto n = value.number()) return *n;
  if (value.is_string()) {
    // Numbers may also arrive as text, so "2.5" reads like 2.5.
    if (auto n = json::parse_f64(value.as_string())) return *n;
    return conversion_error("invalid float literal");
  }
  return conversion_error("Invalid number");
}

Converted<crosshair::CrosshairSettings> convert_legacy_crosshair(const Value& document) {
  crosshair::CrosshairSettings c;
  QV_TRY(main_color, color(document["color"]));
  QV_TRY(outline_color, color(document["outlineColor"]));
  QV_TRY(outline, within(read_legacy_number(document["outline"]), "invalid outline"));
  const Value& cross = document["crosshair"];
  QV_TRY(enabled, within(read_legacy_bool(cross["enabled"]), "invalid crosshair.enabled"));
  QV_TRY(length, within(read_legacy_number(cross["len"]), "invalid crosshair.length"));
  QV_TRY(thick, within(read_legacy_number(cross["thick"]), "invalid crosshair.thick"));
  QV_TRY(gap, within(read_legacy_number(cross["gap"]), "invalid crosshair.gap"));
  QV_TRY(t_style, within(read_legacy_bool(cross["tStyle"]), "invalid crosshair.tStyle"));
  const Value& firing = cross["firing_inaccuracy"];
  const Value& moving = cross["movement_inaccuracy"];
  // No wrapper here: a bad rotation is reported with the reader's plain "Invalid bool".
  QV_TRY(rotation, read_legacy_bool(document["rotation"]));
  QV_TRY(dot_enabled, within(read_legacy_bool(document["dot"]["enabled"]), "missing dot.enabled"));
  QV_TRY(dot_size, within(read_legacy_number(document["dot"]["size"]), "missing dot.size"));
  QV_TRY(disc_enabled,
         within(read_legacy_bool(document["disc"]["enabled"]), "missing disc.enabled"));
  QV_TRY(disc_size, within(read_legacy_number(document["disc"]["size"]), "invalid disc.size"));
  QV_TRY(disc_thick, within(read_legacy_number(document["disc"]["thick"]), "invalid disc.thick"));

  c.color = main_color;
  c.outline_color = outline_color;
  // NaN is caught first because clamp would let it through and converting it to an integer is
  // undefined. The rest is limited to a byte and loses its fraction: 2.7 gives 2, 300 gives 255
  // and -1 gives 0.
  c.outline_thickness =
      std::isnan(outline) ? 0 : static_cast<std::uint8_t>(std::clamp(outline, 0.0, 255.0));
  c.cross.enabled = enabled;
  c.cross.length = to_f32(length);
  // The legacy thickness is doubled for the cross, so 1.5 becomes 3; the disc thickness below is
  // taken unchanged.
  c.cross.thickness = 2.0f * to_f32(thick);
  c.cross.offset = to_f32(gap);
  c.cross.t_style = t_style;
  // The legacy flag is only on or off, while the current field holds an angle in degrees.
  c.cross.rotation = rotation ? 45.0f : 0.0f;
  // Only a literal false switches this off. A member of another kind, such as the number 0 or a
  // string, leaves it on, and the same goes for movement below.
  c.cross.firing_inaccuracy = !(firing.is_bool() && !firing.as_bool());
  c.cross.movement_inaccuracy = !(moving.is_bool() && !moving.as_bool());
  c.dot.enabled = dot_enabled;
  c.dot.size = to_f32(dot_size);
  c.disc.enabled = disc_enabled;
  c.disc.size = to_f32(disc_size);
  c.disc.thickness = to_f32(disc_thick);
  // Both disc flags are members of the "crosshair" object, not of "disc".
  c.disc.firing_inaccuracy = game_config::compat::read_boolean(cross["disc_firing_inaccuracy"]);
  c.disc.movement_inaccuracy = game_config::compat::read_boolean(cross["disc_movement_inaccuracy"]);
  return c;
}

Converted<BindingSettings> convert_legacy_bindings(const Value& bindings) {
  BindingSettings out;
  // Each legacy member name is paired with the field it fills, so the loop below can treat all
  // bindings alike.
  const std::pair<const char*, KeyBinding BindingSettings::*> keys[] = {
      {"forward", &BindingSettings::forward},   {"backward", &BindingSettings::backward},
      {"left", &BindingSettings::left},         {"right", &BindingSettings::right},
      {"fire", &BindingSettings::fire},         {"ads", &BindingSettings::ads},
      {"adsSwitch", &BindingSettings::ads_switch}, {"restart", &BindingSettings::restart},
      {"pause", &BindingSettings::pause},
  };
  for (const auto& [key, field] : keys) {
    auto binding = read_key_binding_value(bindings[key]);
    // The first binding that cannot be read ends the conversion, and the bindings read before it
    // are dropped.
    if (!binding) return conversion_error(binding.error());
    out.*field = std::move(*binding);
  }
  // Jump is not read from the document: it gets Space, no second input and the South gamepad
  // button.
  out.jump = KeyBinding{KeyCode::Space, std::nullopt,
                        GamepadButton::named(GamepadButtonKind::South)};
  return out;
}

}  // namespace qv_config::user_config::compat

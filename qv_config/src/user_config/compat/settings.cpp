/*
 * Builds current user settings from a legacy settings document. convert_legacy_user_settings()
 * drives the work, handing each group under "game_options" to its own helper and parsing the
 * crosshair documents that are stored as JSON text inside strings. Helpers require most of their
 * members, and the first error ends the whole conversion, whereas several top-level members fall
 * back to a default when absent. The caller's present settings supply only the sensitivity
 * profile, vertical sensitivity and mouse DPI.
 */
#include <string>
#include <string_view>

#include "qv_config/json_io.hpp"
#include "qv_config/user_config/compat/compat.hpp"

#include "compat_read.hpp"

namespace qv_config::user_config::compat {

using game_config::compat::conversion_error;
using game_config::compat::f32_of;
using game_config::compat::read_number;
using game_config::compat::read_unsigned;
using game_config::compat::require_boolean;
using game_config::compat::require_number;
using game_config::compat::require_text;
using game_config::compat::require_unsigned;
using json::to_f32;
using json::Value;

namespace {

Converted<color_format::Color> hex_colour(const Value& group, std::string_view key) {
  const std::string name(key);
  QV_TRY(text, require_text(group[key], name + " error"));
  // Missing text and text that is no colour give different messages, "... error" and "... parse
  // error", both led by the member's name.
  if (auto c = color_format::parse_hex(text)) return *c;
  return conversion_error(name + " parse error", "invalid hexadecimal colour \"" + text + "\"");
}

// A crosshair document held as a JSON text, or the given default when the member is no text.
Converted<crosshair::CrosshairSettings> embedded_crosshair(const Value& member,
                                                           std::string_view name,
                                                           crosshair::CrosshairSettings fallback) {
  // Only a member that is no string gets the fallback. A string that fails to parse, or parses to
  // an unusable crosshair, is an error.
  if (!member.is_string()) return fallback;
  auto parsed = json::parse(member.as_string());
  if (!parsed) {
    return conversion_error("Invalid " + std::string(name) + " JSON", parsed.error().message);
  }
  return convert_legacy_crosshair(*parsed);
}

Converted<ThemeSettings> theme(const Value& texture) {
  ThemeSettings t;
  QV_TRY(target, hex_colour(texture, "target_colour"));
  QV_TRY(wall, hex_colour(texture, "wall_colour"));
  QV_TRY(line, hex_colour(texture, "line_colour"));
  QV_TRY(thickness, require_unsigned(texture["line_thickness"], "line_thickness error"));
  // Documents still carrying the older default theme move to the current one.
  const bool older_default = target == color_format::parse_hex("0056ff") &&
                             wall == color_format::parse_hex("050519") &&
                             line == color_format::parse_hex("132987");
  // All three colours must match for the older theme to be recognised; t then keeps the colours it
  // was constructed with. If even one differs, the user chose a theme, and all three are carried
  // over as they are.
  if (!older_default) {
    t.target_color = target;
    t.wall_color = wall;
    t.line_color = line;
  }
  // Line thickness is kept from the document in both cases, as it plays no part in recognising the
  // older theme.
  t.line_thickness = static_cast<std::uint32_t>(thickness);
  return t;
}

// All five members are required; a single one missing or of the wrong kind fails the group, and
// with it the whole conversion.
Converted<GamepadControlSettings> gamepad(const Value& g) {
  GamepadControlSettings s;
  QV_TRY(horizontal, f32_of(g, "horizontal_sens", "gamepad horizontal_sens error"));
  QV_TRY(vertical, f32_of(g, "vertical_sens", "gamepad vertical_sens error"));
  QV_TRY(invert, require_boolean(g["invert_look"], "gamepad invert_look error"));
  QV_TRY(left, f32_of(g, "left_deadzone", "gamepad left_deadzone error"));
  QV_TRY(right, f32_of(g, "right_deadzone", "gamepad right_deadzone error"));
  s.horizontal_sens = horizontal;
  s.vertical_sens = vertical;
  s.invert_look = invert;
  s.left_deadzone = left;
  s.right_deadzone = right;
  return s;
}

Converted<AudioSettings> audio(const Value& g) {
  AudioSettings a;
  // Each member name doubles as the start of its error message, so a bad "music" level is reported
  // as "music error".
  const std::pair<const char*, double AudioSettings::*> levels[] = {
      {"volume", &AudioSettings::volume}, {"music", &AudioSettings::music},
      {"spawn", &AudioSettings::spawn},   {"despawn", &AudioSettings::despawn},
      {"gun", &AudioSettings::gun},       {"reward", &AudioSettings::reward},
      {"crit", &AudioSettings::crit},
  };
  for (const auto& [key, field] : levels) {
    QV_TRY(level, require_number(g[key], std::string(key) + " error"));
    a.*field = level;
  }
  // Unlike the levels, the hit sound is optional: anything but a string leaves the default in
  // place.
  if (const Value& hitsound = g["hitsound"]; hitsound.is_string()) {
    a.hitsound = hitsound.as_string();
  }
  // No interface level is read from the document, so this one takes the default.
  a.interface = AudioSettings{}.interface;
  QV_TRY(custom, require_boolean(g["custom_sounds"], "custom_sounds error"));
  a.custom_sounds = custom;
  return a;
}

Converted<HudSettings> hud(const Value& g) {
  HudSettings h;
  QV_TRY(enabled, require_boolean(g["enabled"], "enabled error"));
  QV_TRY(stats, require_unsigned(g["stats"], "stats error"));
  QV_TRY(health_bar, require_boolean(g["show_target_health_bar"], "show_target_health_bar error"));
  QV_TRY(lifetime_bar,
         require_boolean(g["show_target_lifetime_bar"], "show_target_lifetime_bar error"));
  QV_TRY(fps, require_boolean(g["fps"], "fps error"));
  QV_TRY(clip, require_boolean(g["clip"], "clip error"));
  QV_TRY(bar_size, f32_of(g, "status_bar_size", "status_bar_size error"));
  QV_TRY(objective_bar, require_boolean(g["objective_bar"], "objective_bar error"));
  QV_TRY(spawn_indicator, require_boolean(g["spawn_indicator"], "spawn_indicator error"));
  h.enabled = enabled;
  // The document holds a number here while the setting is a switch: 0 is off, any other value on.
  h.stats = stats != 0;
  h.show_target_health_bar = health_bar;
  h.show_target_lifetime_bar = lifetime_bar;
  h.fps = fps;
  h.clip = clip;
  h.status_bar_size = bar_size;
  h.objective_bar = objective_bar;
  h.spawn_indicator = spawn_indicator;
  return h;
}

// The theme comes in ready-made because it is read from "texture", a different group from the one
// passed as g.
Converted<VisualSettings> visual(const Value& g, ThemeSettings theme) {
  VisualSettings v;
  v.theme = std::move(theme);
  QV_TRY(show_weapon, require_boolean(g["show_weapon"], "show_weapon error"));
  QV_TRY(roughness, f32_of(g, "target_roughness", "target_roughness error"));
  QV_TRY(muzzle, require_unsigned(g["muzzle_flash_size"], "muzzle_flash_size error"));
  QV_TRY(sway, require_boolean(g["weapon_sway"], "weapon_sway error"));
  QV_TRY(hit_effect, require_boolean(g["on_hit_effect"], "on_hit_effect error"));
  QV_TRY(hit_effect_auto, require_boolean(g["on_hit_effect_auto"], "on_hit_effect_auto error"));
  QV_TRY(hit_target, require_boolean(g["on_hit_target"], "on_hit_target error"));
  QV_TRY(tracers, require_boolean(g["tracer_bullets"], "tracer_bullets error"));
  QV_TRY(holes, require_boolean(g["bullet_holes"], "bullet_holes error"));
  QV_TRY(sight, hex_colour(g, "sight_colour"));
  QV_TRY(animation,
         require_text(g["target_despawn_animation"], "target_despawn_animation error"));
  v.show_weapon = show_weapon;
  v.target_roughness = roughness;
  v.muzzle_flash_size = static_cast<std::uint8_t>(muzzle);
  v.weapon_sway = sway;
  v.on_hit_effect = hit_effect;
  v.on_hit_effect_auto = hit_effect_auto;
  v.on_hit_target = hit_target;
  v.tracer_bullets = tracers;
  v.bullet_holes = holes;
  v.sight_color = sight;
  // The default animation is cleared first, so text that matches none of the four names below
  // means no animation instead of an error.
  v.target_despawn_animation.reset();
  if (animation == "glow") v.target_despawn_animation = TargetDespawnAnimation::Glow;
  if (animation == "holo") v.target_despawn_animation = TargetDespawnAnimation::Holo;
  if (animation == "dissolve") v.target_despawn_animation = TargetDespawnAnimation::Dissolve;
  if (animation == "explode") v.target_despawn_animation = TargetDespawnAnimation::Explode;
  return v;
}

}  // namespace

Converted<UserSettings> convert_legacy_user_settings(UserSettings current, const Value& document) {
  const Value& options = document["game_options"];
  // Without a "game_options" object nothing is converted: the result is plain defaults, and the
  // values of current are not carried over either.
  if (!options.is_object()) return UserSettings{};
  const UserSettings defaults;
  UserSettings out;

  // Stays an empty value when "ads_config" is no string; its "enabled" check further down then
  // fails and the ADS crosshair keeps its default.
  Value ads_document;
  if (const Value& ads = document["ads_config"]; ads.is_string()) {
    auto parsed = json::parse(ads.as_string());
    if (!parsed) return conversion_error("Invalid ads_config JSON", parsed.error().message);
    ads_document = std::move(*parsed);
  }

  // Read early but used only when the visual group is built near the end, so a theme error is
  // reported ahead of errors in the crosshairs or other groups.
  QV_TRY(theme_settings, theme(options["texture"]));

  // A sensitivity that cannot be read becomes 1.0 instead of failing the conversion.
  out.sensitivity = to_f32(read_number(document["mouse_sensitivity"]).value_or(1.0));
  out.ads_sensitivity = to_f32(read_number(document["ads_sens"]).value_or(1.0));
  // Read as an unsigned whole number; when that yields nothing, the default field of view stays.
  if (auto fov = read_unsigned(document["fov"])) out.fov = static_cast<float>(*fov);
  // A missing type keeps the default, but text other than "h" or "v" is an error.
  if (const Value& fov_type = document["fov_type"]; fov_type.is_string()) {
    if (fov_type.as_string() == "h") {
      out.fov_type = FovType::Horizontal;
    } else if (fov_type.as_string() == "v") {
      out.fov_type = FovType::Vertical;
    } else {
      return conversion_error("Invalid fov_type");
    }
  }
  // Only the number 1 turns inversion on. A failed read gives an empty optional, which does not
  // equal 1 and so means off.
  out.invert_mouse = read_unsigned(document["invert_mouse"]) == std::optional<std::uint64_t>(1);

  // The three crosshairs are independent, each with its own default, so a document may carry only
  // some of them.
  QV_TRY(main, embedded_crosshair(document["crosshair_config"], "crosshair_config",
                                  defaults.crosshair));
  QV_TRY(hit, embedded_crosshair(document["hitmarker_config"], "hitmarker_config",
                                 defaults.hit_crosshair));
  QV_TRY(miss, embedded_crosshair(document["missmarker_config"], "missmarker_config",
                                  defaults.miss_crosshair));
  out.crosshair = std::move(main);
  out.hit_crosshair = std::move(hit);
  out.miss_crosshair = std::move(miss);
  // The enabled flag must be a real boolean here, stricter than read_legacy_bool(). Once it is
  // true, the same document must convert as a full crosshair or the whole conversion fails.
  if (const Value& enabled = ads_document["enabled"]; enabled.is_bool() && enabled.as_bool()) {
    QV_TRY(ads, convert_legacy_crosshair(ads_document));
    out.ads_crosshair = std::move(ads);
  }

  const Value& control = options["control"];
  // Older binding objects that no longer read fall back to the defaults rather than failing.
  if (auto bindings = convert_legacy_bindings(control["bindings"])) {
    out.control.bindings = std::move(*bindings);
  }
  // Gamepad settings get no such leniency: an error here is passed on to the caller, even though
  // it sits in the same "control" group as the bindings.
  QV_TRY(pad, gamepad(control["gamepad"]));
  out.control.gamepad = pad;
  QV_TRY(audio_settings, audio(options["audio"]));
  out.audio = std::move(audio_settings);
  QV_TRY(hud_settings, hud(options["hud"]));
  out.hud = hud_settings;
  // theme_settings is given away here and must not be used afterwards.
  QV_TRY(visual_settings, visual(options["visual"], std::move(theme_settings)));
  out.visual = std::move(visual_settings);

  // These three are taken from the settings already in use, since the document is not consulted
  // for them. current was passed by value, so moving out of it leaves the caller's own object
  // alone.
  out.sensitivity_profile = std::move(current.sensitivity_profile);
  out.sensitivity_y = current.sensitivity_y;
  out.mouse_dpi = current.mouse_dpi;
  return out;
}

}  // namespace qv_config::user_config::compat

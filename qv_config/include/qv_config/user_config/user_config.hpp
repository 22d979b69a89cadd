/*
 * Holds the player's settings as a tree of plain records rooted at UserSettings, with a describe
 * table for each record and enum declared here. Member initializers are the default values, so a
 * default-constructed UserSettings is complete without any file being read. The describe overloads
 * are selected by the tag type meta::Of<T> and pair each member with its key, which lets generic
 * code walk the tree without knowing the records. A table also settles what may be missing:
 * all_defaulted lets absent keys fall back, and a table without it does not. A new member
 * therefore needs an initializer, a table entry and a decision about absence.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qv_config/game_config/fov_type.hpp"
#include "qv_config/meta.hpp"
#include "qv_config/user_config/bindings.hpp"
#include "qv_config/user_config/crosshair.hpp"
#include "qv_config/user_config/default_colors.hpp"

namespace qv_config::user_config {

// The drill record measures its fields of view in the same conventions.
using FovType = game_config::FovType;

struct AudioSettings {
  // Levels on a 0..10 scale; a channel plays at volume/10 * level/10.
  double volume = 4.0;
  // With the defaults, music plays at 4/10 * 3/10 = 0.12 of full scale.
  double music = 3.0;
  // A level of zero multiplies to silence at any volume, so spawn and despawn sounds stay off
  // until the player raises them.
  double spawn = 0.0;
  double despawn = 0.0;
  double gun = 3.0;
  double reward = 3.0;
  double crit = 1.0;
  double interface = 3.0;
  bool custom_sounds = false;
  std::string hitsound = "default";

  friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

struct HudSettings {
  bool enabled = true;
  bool stats = true;
  bool show_target_health_bar = true;
  bool show_target_lifetime_bar = true;
  bool fps = true;
  bool clip = true;
  float status_bar_size = 1.4f;
  bool objective_bar = true;
  bool spawn_indicator = true;

  friend bool operator==(const HudSettings&, const HudSettings&) = default;
};

struct ThemeSettings {
  // The six hex digits are red, green and blue pairs: 10b0ff is 16, 176, 255.
  color_format::Color target_color = srgb_hex("10b0ff");
  color_format::Color wall_color = srgb_hex("020217");
  color_format::Color line_color = srgb_hex("182366");
  std::uint32_t line_thickness = 5;  // texels along each edge of the 1024x1024 grid texture

  friend bool operator==(const ThemeSettings&, const ThemeSettings&) = default;
};

// There is no enumerator for "no effect"; VisualSettings expresses that with an empty optional.
enum class TargetDespawnAnimation : std::uint8_t { Glow, Holo, Dissolve, Explode };

struct VisualSettings {
  bool show_weapon = true;
  ThemeSettings theme;
  float target_roughness = 0.3f;
  std::uint8_t muzzle_flash_size = 6;
  bool weapon_sway = true;
  bool on_hit_effect = true;
  bool on_hit_effect_auto = false;
  bool on_hit_target = false;
  bool tracer_bullets = true;
  bool bullet_holes = false;
  color_format::Color sight_color = srgb_hex("ffe711");
  // Holo applies when the whole visual record is defaulted. Inside a visual object that is
  // present, a missing key means no effect instead, so the two kinds of absence give different
  // results.
  std::optional<TargetDespawnAnimation> target_despawn_animation = TargetDespawnAnimation::Holo;

  friend bool operator==(const VisualSettings&, const VisualSettings&) = default;
};

// Each initializer lists the main input, the alternate and the pad button, in that order. No
// action has an alternate by default, and each has a pad button, so the game can be played on
// either device without setup.
struct BindingSettings {
  KeyBinding forward{KeyCode::KeyW, std::nullopt, GamepadButton::named(GamepadButtonKind::DPadUp)};
  KeyBinding backward{KeyCode::KeyS, std::nullopt, GamepadButton::named(GamepadButtonKind::DPadDown)};
  KeyBinding left{KeyCode::KeyA, std::nullopt, GamepadButton::named(GamepadButtonKind::DPadLeft)};
  KeyBinding right{KeyCode::KeyD, std::nullopt, GamepadButton::named(GamepadButtonKind::DPadRight)};
  // The first slot takes a mouse button as well as a keyboard key, so code reading a binding must
  // handle both kinds.
  KeyBinding fire{MouseButton::left(), std::nullopt,
                  GamepadButton::named(GamepadButtonKind::RightTrigger2)};
  KeyBinding ads{MouseButton::right(), std::nullopt,
                 GamepadButton::named(GamepadButtonKind::LeftTrigger2)};
  KeyBinding jump{KeyCode::Space, std::nullopt, GamepadButton::named(GamepadButtonKind::South)};
  KeyBinding ads_switch{KeyCode::ShiftLeft, std::nullopt,
                        GamepadButton::named(GamepadButtonKind::RightThumb)};
  KeyBinding restart{KeyCode::KeyR, std::nullopt, GamepadButton::named(GamepadButtonKind::Select)};
  KeyBinding pause{KeyCode::Escape, std::nullopt, GamepadButton::named(GamepadButtonKind::Start)};

  friend bool operator==(const BindingSettings&, const BindingSettings&) = default;
};

// The numbers are held as given: nothing in this record limits a deadzone or a sensitivity to a
// range.
struct GamepadControlSettings {
  float horizontal_sens = 1.0f;
  float vertical_sens = 1.0f;
  bool invert_look = false;
  float left_deadzone = 0.1f;
  float right_deadzone = 0.1f;

  friend bool operator==(const GamepadControlSettings&, const GamepadControlSettings&) = default;
};

struct ControlSettings {
  BindingSettings bindings;
  GamepadControlSettings gamepad;

  friend bool operator==(const ControlSettings&, const ControlSettings&) = default;
};

// A default-constructed value is the default record; it is what config.json's missing keys read as.
struct UserSettings {
  float sensitivity = 1.0f;
  // Absent is a state of its own, distinct from 0, so a consumer must test for a value before
  // using it.
  std::optional<float> sensitivity_y;
  float ads_sensitivity = 1.0f;
  // The angle means nothing without fov_type, so the two must change together. Taken across the
  // width of a 16:9 view, 103 degrees corresponds to about 70.5 degrees of height.
  float fov = 103.0f;
  FovType fov_type = FovType::Horizontal;
  bool invert_mouse = false;
  std::string sensitivity_profile = "quorvex";
  std::optional<std::uint32_t> mouse_dpi;
  AudioSettings audio;
  crosshair::CrosshairSettings crosshair;
  // The hit and miss crosshairs start from their own default functions, not from
  // CrosshairSettings' initializers. Dropping these initializers would make a missing key read as
  // the ordinary crosshair.
  crosshair::CrosshairSettings hit_crosshair = crosshair::default_hit_crosshair();
  crosshair::CrosshairSettings miss_crosshair = crosshair::default_miss_crosshair();
  std::optional<crosshair::CrosshairSettings> ads_crosshair;
  HudSettings hud;
  VisualSettings visual;
  ControlSettings control;

  // Comparison is exact and goes down through the nested records. A NaN in a real such as fov
  // makes a record unequal even to its own copy.
  friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

constexpr auto describe(meta::Of<AudioSettings>) {
  using namespace meta;
  using R = AudioSettings;
  // The strings are the stored keys, so changing one orphans values already saved under the old
  // name. Entries follow the order of the members, which is also the order keys are written in. A
  // member left out here would still count in operator== but would be missing from the described
  // record.
  return record<R>("qv_config::user_config", "AudioSettings", field("volume", &R::volume),
                   field("music", &R::music), field("spawn", &R::spawn),
                   field("despawn", &R::despawn), field("gun", &R::gun),
                   field("reward", &R::reward), field("crit", &R::crit),
                   field("interface", &R::interface), field("custom_sounds", &R::custom_sounds),
                   field("hitsound", &R::hitsound))
      .all_defaulted();
}

constexpr auto describe(meta::Of<HudSettings>) {
  using namespace meta;
  using R = HudSettings;
  return record<R>("qv_config::user_config", "HudSettings", field("enabled", &R::enabled),
                   field("stats", &R::stats),
                   field("show_target_health_bar", &R::show_target_health_bar),
                   field("show_target_lifetime_bar", &R::show_target_lifetime_bar),
                   field("fps", &R::fps), field("clip", &R::clip),
                   field("status_bar_size", &R::status_bar_size),
                   field("objective_bar", &R::objective_bar),
                   field("spawn_indicator", &R::spawn_indicator))
      .all_defaulted();
}

constexpr auto describe(meta::Of<ThemeSettings>) {
  using namespace meta;
  using R = ThemeSettings;
  // With all_defaulted, a theme that gives only wall_color keeps the initializers above for the
  // other colours and the line thickness.
  return record<R>("qv_config::user_config", "ThemeSettings",
                   field("target_color", &R::target_color), field("wall_color", &R::wall_color),
                   field("line_color", &R::line_color),
                   field("line_thickness", &R::line_thickness))
      .all_defaulted();
}

constexpr auto describe(meta::Of<TargetDespawnAnimation>) {
  using namespace meta;
  using E = TargetDespawnAnimation;
  // The names are what a document stores, so an enumerator can be renamed in C++ without touching
  // saved files as long as its string here stays the same.
  return enumeration<E>("qv_config::user_config", "TargetDespawnAnimation",
                        unit("Glow", E::Glow), unit("Holo", E::Holo),
                        unit("Dissolve", E::Dissolve), unit("Explode", E::Explode));
}

// Nothing inside `visual` falls back to a default; a missing death effect reads as none.
constexpr auto describe(meta::Of<VisualSettings>) {
  using namespace meta;
  using R = VisualSettings;
  // Without all_defaulted, a visual object holding only show_weapon is an error rather than a
  // partly defaulted record. A field added here thus makes older documents that contain visual
  // unreadable, unless it is optional. required_in_array keeps the last optional from being
  // dropped in the array form.
  return record<R>("qv_config::user_config", "VisualSettings",
                   field("show_weapon", &R::show_weapon), field("theme", &R::theme),
                   field("target_roughness", &R::target_roughness),
                   field("muzzle_flash_size", &R::muzzle_flash_size),
                   field("weapon_sway", &R::weapon_sway), field("on_hit_effect", &R::on_hit_effect),
                   field("on_hit_effect_auto", &R::on_hit_effect_auto),
                   field("on_hit_target", &R::on_hit_target),
                   field("tracer_bullets", &R::tracer_bullets),
                   field("bullet_holes", &R::bullet_holes), field("sight_color", &R::sight_color),
                   field("target_despawn_animation", &R::target_despawn_animation)
                       .required_in_array());
}

// Only the pad may be left out of the array form; an unknown pad button reads as none (see the
// reader).
constexpr auto describe(meta::Of<KeyBinding>) {
  using namespace meta;
  using R = KeyBinding;
  // As pad carries no required_in_array, the array [key, alt] reads with no pad button, while
  // [key] alone is refused. An alt of none still has to be written out in that form.
  return record<R>("qv_config::user_config", "KeyBinding",
                   field("key", &R::key).required_in_array(),
                   field("alt", &R::alt).required_in_array(), field("pad", &R::pad));
}

constexpr auto describe(meta::Of<BindingSettings>) {
  using namespace meta;
  using R = BindingSettings;
  // There is no all_defaulted here, so a bindings object that is present must name every action.
  // Leaving out bindings as a whole is fine, because ControlSettings supplies the default set.
  return record<R>("qv_config::user_config", "BindingSettings", field("forward", &R::forward),
                   field("backward", &R::backward), field("left", &R::left),
                   field("right", &R::right), field("fire", &R::fire), field("ads", &R::ads),
                   field("jump", &R::jump), field("ads_switch", &R::ads_switch),
                   field("restart", &R::restart), field("pause", &R::pause));
}

constexpr auto describe(meta::Of<GamepadControlSettings>) {
  using namespace meta;
  using R = GamepadControlSettings;
  return record<R>("qv_config::user_config", "GamepadControlSettings",
                   field("horizontal_sens", &R::horizontal_sens),
                   field("vertical_sens", &R::vertical_sens),
                   field("invert_look", &R::invert_look),
                   field("left_deadzone", &R::left_deadzone),
                   field("right_deadzone", &R::right_deadzone))
      .all_defaulted();
}

constexpr auto describe(meta::Of<ControlSettings>) {
  using namespace meta;
  using R = ControlSettings;
  // Falling back works per key: a control object with only gamepad gets the complete default
  // bindings.
  return record<R>("qv_config::user_config", "ControlSettings", field("bindings", &R::bindings),
                   field("gamepad", &R::gamepad))
      .all_defaulted();
}

constexpr auto describe(meta::Of<UserSettings>) {
  using namespace meta;
  using R = UserSettings;
  // A document of {"fov": 90} reads as 90 degrees with fov_type Horizontal and the rest at its
  // defaults. The fallback covers missing keys at this level only; a visual object that is present
  // still follows its own stricter table.
  return record<R>("qv_config::user_config", "UserSettings",
                   field("sensitivity", &R::sensitivity), field("sensitivity_y", &R::sensitivity_y),
                   field("ads_sensitivity", &R::ads_sensitivity), field("fov", &R::fov),
                   field("fov_type", &R::fov_type), field("invert_mouse", &R::invert_mouse),
                   field("sensitivity_profile", &R::sensitivity_profile),
                   field("mouse_dpi", &R::mouse_dpi), field("audio", &R::audio),
                   field("crosshair", &R::crosshair), field("hit_crosshair", &R::hit_crosshair),
                   field("miss_crosshair", &R::miss_crosshair),
                   field("ads_crosshair", &R::ads_crosshair), field("hud", &R::hud),
                   field("visual", &R::visual), field("control", &R::control))
      .all_defaulted();
}

}  // namespace qv_config::user_config

/*
 * Holds the look of a crosshair, made of colours, an outline and three elements that are switched
 * on separately. Defaults exist on two levels: an element built alone is off with zero sizes,
 * while the enclosing record gives its elements the values of a visible crosshair. The describe
 * overloads pair each text key with a member pointer, which is how the engine's field tables learn
 * the records.
 */
#pragma once

#include <cstdint>

#include "qv_config/meta.hpp"
#include "qv_config/user_config/default_colors.hpp"

namespace qv_config::user_config::crosshair {

// A new field needs a describe entry and, unless false or zero suits the main crosshair, a value
// in the CrosshairSettings initializer, whose designators must keep this declaration order.
struct CrossSettings {
  bool enabled = false;
  float offset = 0.0f;  // gap between the centre and the inner end of each arm
  float length = 0.0f;
  float thickness = 0.0f;
  bool t_style = false;  // leaves out the arm pointing up
  float rotation = 0.0f;  // degrees
  bool firing_inaccuracy = false;
  bool movement_inaccuracy = false;

  // Reals are compared exactly, and a NaN in any of them makes a record unequal even to itself.
  friend bool operator==(const CrossSettings&, const CrossSettings&) = default;
};

struct DotSettings {
  bool enabled = false;
  float size = 0.0f;

  friend bool operator==(const DotSettings&, const DotSettings&) = default;
};

struct DiscSettings {
  bool enabled = false;
  float size = 0.0f;
  float thickness = 0.0f;
  bool firing_inaccuracy = false;
  bool movement_inaccuracy = false;

  friend bool operator==(const DiscSettings&, const DiscSettings&) = default;
};

// A default-constructed value is the main crosshair; it also fills every key a crosshair document
// leaves out, whichever of the four crosshairs is being read.
struct CrosshairSettings {
  // The digits give bytes 0, 255 and 0, so green is 255 / 255 = 1 and the colour is opaque.
  color_format::Color color = srgb_hex("00ff00");
  // Black at half opacity, spelled out because srgb_hex always gives alpha 1.
  color_format::Color outline_color = color_format::Color::srgb(0.0f, 0.0f, 0.0f, 0.5f);
  std::uint8_t outline_thickness = 1;
  // A designator left out here would fall back to the element's own default, false or zero,
  // without an error.
  CrossSettings cross{.enabled = true,
                      .offset = 4.0f,
                      .length = 4.0f,
                      .thickness = 2.0f,
                      .t_style = false,
                      .rotation = 0.0f,
                      .firing_inaccuracy = true,
                      .movement_inaccuracy = true};
  DotSettings dot{.enabled = true, .size = 3.0f};
  // Switched off but already given sizes, so setting enabled alone yields a disc of size 3 and
  // thickness 1.
  DiscSettings disc{.enabled = false,
                    .size = 3.0f,
                    .thickness = 1.0f,
                    .firing_inaccuracy = true,
                    .movement_inaccuracy = true};

  friend bool operator==(const CrosshairSettings&, const CrosshairSettings&) = default;
};

// Unlike the crosshair, its three elements have no defaults: each of their keys is required.
constexpr auto describe(meta::Of<CrossSettings>) {
  using namespace meta;
  using R = CrossSettings;
  // The quoted keys are independent of the member names: renaming a member leaves the key alone,
  // while changing a string changes the key.
  return record<R>("qv_config::user_config::crosshair", "CrossSettings",
                   field("enabled", &R::enabled), field("offset", &R::offset),
                   field("length", &R::length), field("thickness", &R::thickness),
                   field("t_style", &R::t_style), field("rotation", &R::rotation),
                   field("firing_inaccuracy", &R::firing_inaccuracy),
                   field("movement_inaccuracy", &R::movement_inaccuracy));
}

constexpr auto describe(meta::Of<DotSettings>) {
  using namespace meta;
  using R = DotSettings;
  return record<R>("qv_config::user_config::crosshair", "DotSettings",
                   field("enabled", &R::enabled), field("size", &R::size));
}

constexpr auto describe(meta::Of<DiscSettings>) {
  using namespace meta;
  using R = DiscSettings;
  return record<R>("qv_config::user_config::crosshair", "DiscSettings",
                   field("enabled", &R::enabled), field("size", &R::size),
                   field("thickness", &R::thickness),
                   field("firing_inaccuracy", &R::firing_inaccuracy),
                   field("movement_inaccuracy", &R::movement_inaccuracy));
}

constexpr auto describe(meta::Of<CrosshairSettings>) {
  using namespace meta;
  using R = CrosshairSettings;
  // Defaults apply per key of this record: without "cross" the whole default cross is used, but a
  // "cross" that lacks "length" is an error, because the element's own keys are required.
  return record<R>("qv_config::user_config::crosshair", "CrosshairSettings",
                   field("color", &R::color), field("outline_color", &R::outline_color),
                   field("outline_thickness", &R::outline_thickness), field("cross", &R::cross),
                   field("dot", &R::dot), field("disc", &R::disc))
      .all_defaulted();
}

// Complete records for two other crosshairs. They do not fill gaps in a document; the member
// defaults above do that.
CrosshairSettings default_hit_crosshair();
CrosshairSettings default_miss_crosshair();

}  // namespace qv_config::user_config::crosshair

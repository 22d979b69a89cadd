#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qv_config/error.hpp"
#include "qv_config/json_io.hpp"
#include "qv_config/meta.hpp"

namespace qv_config::color_format {

// A colour as the settings hold it: sRGB (gamma-encoded channels) or HSL (hue in degrees,
// saturation and lightness 0..1), with alpha. Components are not clamped.
struct Color {
  enum class Space : unsigned char { Srgb, Hsl };

  Space space = Space::Srgb;
  // red, green, blue for sRGB; hue, saturation, lightness for HSL.
  float c0 = 0.0f;
  float c1 = 0.0f;
  float c2 = 0.0f;
  float alpha = 1.0f;

  static constexpr Color srgb(float r, float g, float b, float a = 1.0f) {
    return Color{Space::Srgb, r, g, b, a};
  }
  static constexpr Color hsl(float h, float s, float l, float a = 1.0f) {
    return Color{Space::Hsl, h, s, l, a};
  }

  Color to_srgb() const;

  bool operator==(const Color&) const = default;
};

// Optional "#", then 3, 4, 6 or 8 hexadecimal digits. For the built-in colours, which are
// hexadecimal texts that cannot fail.
std::optional<Color> parse_hex(std::string_view text);

// Every accepted colour text: hexadecimal, "rgb(", "rgba(" and "hsl(" forms. Errors carry the
// message the user sees.
Result<Color> parse_color(std::string_view text);

// "#RRGGBBAA" in upper case, from the colour in sRGB with each component clamped to 0..1.
std::string to_text(const Color& color);

// The two halves used for every colour field of a record.
void serialize(json::Writer& w, const Color& color);
json::Status deserialize(const json::Value& v, Color& out);

// Reflected whole: its own dynamic form is a copy.
constexpr auto describe(meta::Of<Color>) { return meta::opaque<Color>("qv_config::color_format", "Color"); }

inline void write_json(meta::Of<Color>, json::Writer& w, const Color& color) { serialize(w, color); }
inline json::Status read_json(meta::Of<Color>, const json::Value& v, Color& out,
                              const json::ReadOptions&) {
  return deserialize(v, out);
}

}  // namespace qv_config::color_format

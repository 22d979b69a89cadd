/*
 * Reads colours written as hex, rgb(), rgba() or hsl() and writes them as upper-case #RRGGBBAA.
 * parse_color tries hex first and then picks a function form by its prefix, splitting the
 * arguments at commas and trimming Unicode white space around each. An HSL colour keeps its own
 * space until to_srgb converts it, which to_text does before writing. Writing rounds each channel
 * to 8 bits, so finer values do not survive a round trip.
 */
#include "qv_config/color_format.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv_config::color_format {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one UTF-8 code point at the front (or back) of s; size 0 when s is not valid there.
struct CodePoint {
  char32_t value;
  std::size_t size;
};

CodePoint front_code_point(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return {0, 0};
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  // The lead byte gives the sequence length. A continuation byte (0x80 to 0xBF) cannot start a
  // code point and gives 0.
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (n == 0 || s.size() < n) return {0, 0};
  // The shifted mask keeps only the payload bits of the lead byte. For E3 80 80, n is 3 and the
  // mask 0x0F, leaving 3; two shifts by six then give 0x3000, the ideographic space.
  char32_t cp = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return {cp, n};
}

CodePoint back_code_point(std::string_view s) {
  std::size_t start = s.size();
  // Steps back over continuation bytes to a possible lead byte, looking at four bytes at most, the
  // longest UTF-8 sequence.
  while (start > 0 && s.size() - start < 4) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  auto cp = front_code_point(s.substr(start));
  // The decoded length must cover the whole tail. In "a" followed by a stray 0x80, decoding from
  // "a" uses one byte of two, so the end counts as invalid.
  if (cp.size != s.size() - start) return {0, 0};
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  // Empty or malformed text gives size 0, which ends the loop and leaves those bytes in place.
  for (auto cp = front_code_point(s); cp.size && is_white_space(cp.value); cp = front_code_point(s)) {
    s.remove_prefix(cp.size);
  }
  for (auto cp = back_code_point(s); cp.size && is_white_space(cp.value); cp = back_code_point(s)) {
    s.remove_suffix(cp.size);
  }
  return s;
}

std::vector<std::string_view> components(std::string_view inner) {
  std::vector<std::string_view> parts;
  while (true) {
    auto comma = inner.find(',');
    // Without a comma, find returns npos and substr takes the rest. The result thus has at least
    // one part, and "1,,2" yields an empty middle part that the number parsers then judge.
    parts.push_back(trim(inner.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return parts;
}

std::optional<std::uint8_t> parse_byte(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps value from overflowing on long input. "+12" and "007" are
    // accepted; "256" and "-1" are not.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::string_view> inside(std::string_view text, std::string_view opening) {
  if (!text.starts_with(opening) || !text.ends_with(')') || text.size() < opening.size() + 1) {
    return std::nullopt;
  }
  return text.substr(opening.size(), text.size() - opening.size() - 1);
}

std::uint8_t to_byte(float component) {
  // NaN would pass through both clamping comparisons unchanged, and converting it to an integer is
  // undefined.
  if (std::isnan(component)) return 0;
  float clamped = component < 0.0f ? 0.0f : component > 1.0f ? 1.0f : component;
  return static_cast<std::uint8_t>(std::round(clamped * 255.0f));
}

// Expects h in 0 up to 360; n selects the channel: 0 red, 8 green, 4 blue. For h 120, s 1, l 0.5,
// k is 4, 0 and 8 in that order, giving 0, 1 and 0: pure green.
float hue_channel(float n, float h, float s, float l) {
  float k = std::fmod(n + h / 30.0f, 12.0f);
  float a = s * std::fmin(l, 1.0f - l);
  return l - a * std::fmax(-1.0f, std::fmin(std::fmin(k - 3.0f, 9.0f - k), 1.0f));
}

}  // namespace

Color Color::to_srgb() const {
  if (space == Space::Srgb) return *this;
  // Hues outside one turn wrap around.
  float h = std::fmod(c0, 360.0f);
  // fmod keeps the sign of its argument, so -30 stays -30 and becomes 330 here.
  if (h < 0.0f) h += 360.0f;
  return srgb(hue_channel(0.0f, h, c1, c2), hue_channel(8.0f, h, c1, c2),
              hue_channel(4.0f, h, c1, c2), alpha);
}

std::optional<Color> parse_hex(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  const std::size_t n = text.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  float bytes[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < n; ++i) {
    // All digits are checked before any arithmetic, so the -1 from hex_digit never reaches a
    // channel.
    if (hex_digit(text[i]) < 0) return std::nullopt;
  }
  if (n <= 4) {
    // Multiplying by 17 doubles the digit: "a" is 10 * 17 = 170, the same as "aa". Alpha stays 255
    // when no digit is given for it.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<float>(hex_digit(text[i]) * 17);
  } else {
    for (std::size_t i = 0; i < n / 2; ++i) {
      bytes[i] = static_cast<float>(hex_digit(text[2 * i]) * 16 + hex_digit(text[2 * i + 1]));
    }
  }
  return Color::srgb(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f);
}

Result<Color> parse_color(std::string_view text) {
  if (auto hex = parse_hex(text)) return *hex;

  if (auto inner = inside(text, "rgb(")) {
    auto parts = components(*inner);
    static constexpr const char* names[] = {"invalid r in rgb", "invalid g in rgb", "invalid b in rgb"};
    float channels[3];
    for (std::size_t i = 0; i < 3; ++i) {
      auto byte = i < parts.size() ? parse_byte(parts[i]) : std::nullopt;
      if (!byte) return fail(names[i]);
      channels[i] = *byte / 255.0f;
    }
    return Color::srgb(channels[0], channels[1], channels[2]);
  }

  if (auto inner = inside(text, "rgba(")) {
    auto parts = components(*inner);
    static constexpr const char* names[] = {"invalid r in rgba", "invalid g in rgba",
                                            "invalid b in rgba", "invalid a in rgba"};
    float values[4];
    for (std::size_t i = 0; i < 4; ++i) {
      auto value = i < parts.size() ? json::parse_f32(parts[i]) : std::nullopt;
      if (!value) return fail(names[i]);
      values[i] = *value;
    }
    // Colour channels run to 255 but alpha to 1: "rgba(255,127.5,0,0.5)" gives 1, 0.5, 0 and 0.5.
    // Values beyond those ranges are kept here and clamped only by to_byte.
    return Color::srgb(values[0] / 255.0f, values[1] / 255.0f, values[2] / 255.0f, values[3]);
  }

  if (auto inner = inside(text, "hsl(")) {
    auto parts = components(*inner);
    auto percent = [](std::string_view s) -> std::optional<float> {
      // The percent sign is mandatory for saturation and lightness, which are then stored as
      // fractions: "50%" becomes 0.5.
      if (!s.ends_with('%')) return std::nullopt;
      return json::parse_f32(s.substr(0, s.size() - 1));
    };
    auto hue = parts.size() > 0 ? json::parse_f32(parts[0]) : std::nullopt;
    if (!hue) return fail("invalid h in " + std::string(text));
    auto saturation = parts.size() > 1 ? percent(parts[1]) : std::nullopt;
    if (!saturation) return fail("invalid s in " + std::string(text));
    auto lightness = parts.size() > 2 ? percent(parts[2]) : std::nullopt;
    if (!lightness) return fail("invalid l in " + std::string(text));
    return Color::hsl(*hue, *saturation / 100.0f, *lightness / 100.0f);
  }

  return fail("Unknown/invalid color format \"" + std::string(text) + "\"");
}

std::string to_text(const Color& color) {
  const Color c = color.to_srgb();
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (float component : {c.c0, c.c1, c.c2, c.alpha}) {
    std::uint8_t byte = to_byte(component);
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

void serialize(json::Writer& w, const Color& color) { w.string(to_text(color)); }

json::Status deserialize(const json::Value& v, Color& out) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
  auto color = parse_color(v.as_string());
  if (!color) return std::unexpected(std::move(color.error()));
  // Assigned only after a successful parse, so a failed read leaves the caller's colour as it was.
  out = *color;
  return {};
}

}  // namespace qv_config::color_format

/*
 * Converts a byte of axis flags to text and back, with one name table serving both directions so
 * that a written value reads back unchanged.
 */
#include "qv_config/axes.hpp"

#include <array>
#include <charconv>
#include <string_view>

namespace qv_config::axes {

namespace {

// Indexed by the flag byte.
constexpr std::array<std::string_view, 8> names = {"", "X", "Y", "XY", "Z", "XZ", "YZ", "XYZ"};

}  // namespace

std::string Axes::text() const {
  // X is 1, Y is 2 and Z is 4, so 5 gives "XZ". Zero and values above 7 fall through to hex: 0
  // becomes "0x0" and 255 "0xff".
  if (bits >= 1 && bits <= 7) return std::string(names[bits]);
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, bits, 16);
  return "0x" + std::string(buf, res.ptr);
}

void write_json(meta::Of<Axes>, json::Writer& w, const Axes& axes) { w.string(axes.text()); }

json::Status read_json(meta::Of<Axes>, const json::Value& v, Axes& out, const json::ReadOptions&) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "an axis set"));
  std::string_view text = v.as_string();
  for (std::uint8_t bits = 1; bits <= 7; ++bits) {
    if (text == names[bits]) {
      out.bits = bits;
      return {};
    }
  }
  if (text.starts_with("0x") && text.size() > 2) {
    unsigned value = 0;
    auto res = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    // The whole tail must be hex and fit in a byte: "0x3" reads as XY, while "0x1g" and "0x100"
    // are refused.
    if (res.ec == std::errc() && res.ptr == text.data() + text.size() && value <= 0xff) {
      out.bits = static_cast<std::uint8_t>(value);
      return {};
    }
  }
  return std::unexpected(json::invalid_value(v, "an axis set"));
}

}  // namespace qv_config::axes

#pragma once

#include <string_view>

#include "qv_config/color_format.hpp"

namespace qv_config::user_config {

// The built-in colours are written as six hexadecimal digits RRGGBB, as the settings page shows
// them: each byte divided by 255, alpha 1. Only ever given literal digits.
constexpr color_format::Color srgb_hex(std::string_view rrggbb) {
  auto nibble = [](char c) {
    return c <= '9' ? c - '0' : (c >= 'a' ? c - 'a' : c - 'A') + 10;
  };
  auto byte = [&](std::size_t i) {
    return static_cast<float>(nibble(rrggbb[i]) * 16 + nibble(rrggbb[i + 1])) / 255.0f;
  };
  return color_format::Color::srgb(byte(0), byte(2), byte(4));
}

}  // namespace qv_config::user_config

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qv_config/meta.hpp"

namespace qv_config::game_config {

// The convention a field of view is given in; the user settings share it.
enum class FovType : std::uint8_t {
  Vertical = 0,        // "v"
  Horizontal = 1,      // "h": the horizontal angle of a 16:9 view
  Horizontal4By3 = 2,  // "h4:3": the horizontal angle of a 4:3 view
};

constexpr auto describe(meta::Of<FovType>) {
  using namespace meta;
  return enumeration<FovType>("qv_config::game_config", "FovType",
                              unit("Vertical", FovType::Vertical).json_name("v"),
                              unit("Horizontal", FovType::Horizontal).json_name("h"),
                              unit("Horizontal4By3", FovType::Horizontal4By3).json_name("h4:3"));
}

// "v", "h" or "h4:3".
constexpr std::string_view to_string(FovType value) {
  for (const auto& variant : meta::info<FovType>().variants) {
    if (variant.value == value) return variant.key;
  }
  return {};
}

constexpr std::optional<FovType> fov_type_from_string(std::string_view text) {
  for (const auto& variant : meta::info<FovType>().variants) {
    if (variant.key == text) return variant.value;
  }
  return std::nullopt;
}

}  // namespace qv_config::game_config

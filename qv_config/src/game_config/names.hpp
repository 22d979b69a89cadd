#pragma once

#include <string_view>

#include "qv_config/meta.hpp"

namespace qv_config::game_config::detail {

// The declared variant name of a unit enumeration value, from its field table.
template <class E>
constexpr std::string_view variant_name(E value) {
  for (const auto& variant : meta::info<E>().variants) {
    if (variant.value == value) return variant.name;
  }
  return {};
}

}  // namespace qv_config::game_config::detail

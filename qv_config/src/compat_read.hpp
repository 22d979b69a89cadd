#pragma once

// Helpers private to the conversions of the web service's documents (game and user settings).

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qv_config/game_config/compat/error.hpp"
#include "qv_config/json_io.hpp"

// Reads one required value into `var`, returning the error from the enclosing function.
#define QV_TRY(var, expr)                                      \
  auto var##_read = (expr);                                    \
  if (!var##_read) return std::unexpected(var##_read.error()); \
  auto var = std::move(*var##_read)

namespace qv_config::game_config::compat {

// A required number of `group` as a 32-bit real; `message` when it is missing.
inline Converted<float> f32_of(const json::Value& group, std::string_view key,
                               std::string_view message) {
  if (auto n = read_number(group[key])) return json::to_f32(*n);
  return conversion_error(std::string(message));
}

// Reads required numbers of `group` into float members of `out`, in the order given; the first
// one missing fails as "<key> error".
template <class Config>
Converted<void> read_f32_members(
    const json::Value& group, Config& out,
    std::initializer_list<std::pair<std::string_view, float std::type_identity_t<Config>::*>>
        members) {
  for (const auto& [key, member] : members) {
    QV_TRY(n, f32_of(group, key, std::string(key) + " error"));
    out.*member = n;
  }
  return {};
}

}  // namespace qv_config::game_config::compat

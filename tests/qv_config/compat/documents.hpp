#pragma once

// Drill documents of the web service for the conversion tests: a valid base and edits of it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qv_config/json.hpp"

namespace qv_config::compat_test {

inline json::Value parse(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : json::Value{};
}

// Replaces (or adds) a member; a null `value` with `erase` removes it.
inline void set(json::Value& object, std::string_view key, json::Value value) {
  for (auto& [k, v] : object.as_object()) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  object.as_object().emplace_back(std::string(key), std::move(value));
}

inline void erase(json::Value& object, std::string_view key) {
  std::erase_if(object.as_object(), [&](const auto& m) { return m.first == key; });
}

// The flat members of a drill the web service still serves; its configuration is `config`.
inline json::Value base_document(std::string_view config = "{}") {
  json::Value d = parse(R"({
    "id": 5261, "name": "Sixshot", "game_type_description": "<p>Six targets</p>",
    "duration": 60, "primary_metric": "targets_destroyed", "shots_per_target": 3,
    "spawn_mode": "Random3D", "num_targets": 3, "time_between_targets": 0.25,
    "position_min_dist": "2.5", "position_max_dist": "10", "target_grounded": 0,
    "target_size": 1, "target_health": 100, "health_regenerate_rate": 0,
    "target_lifetime": 4, "target_model": "Target_Sphere",
    "weapon_fire_rate": 100, "weapon_automatic": 0, "crit_dmg_multiplier": "2",
    "clip_size": 99999, "level_model": "DefaultRoom", "level_custom_textures": 0,
    "return_to_centre": 1
  })");
  set(d, "config", json::Value(config));
  return d;
}

}  // namespace qv_config::compat_test

/*
 * Turns a shotgun's pellet pattern, given in degrees, into direction changes and finds its widest
 * angle.
 */
#include "quorvex/game/weapon/shotgun.hpp"

#include <cmath>
#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/ecs/entity.hpp"
#include "quorvex/game/weapon/spread.hpp"

namespace quorvex::game::weapon::shotgun {

using spread::deg_to_rad;

Shotgun Shotgun::from_config(const qv_config::game_config::weapon::ShotgunConfig& config) {
  // Stays 0 for an empty pattern; NaN points are passed over.
  float widest = 0.0f;
  for (const auto& p : config.pattern) {
    const float length = std::sqrt(p.x * p.x + p.y * p.y) * deg_to_rad;
    if (!std::isnan(length) && length > widest) widest = length;
  }
  return Shotgun{widest};
}

void apply_pellet_offset(const std::vector<glm::vec2>& pattern, std::size_t index,
                         glm::vec3& direction, const glm::vec3& up, const glm::vec3& right) {
  if (index >= pattern.size()) {
    engine::panic(fmt::format("pellet {} is past the end of the shotgun pattern of {} points",
                              index, pattern.size()));
  }
  const glm::vec2 point = pattern[index];
  // Positive x turns right, hence the minus, and positive y turns up: the point (2, 1) on a level
  // look goes 2 degrees right, then 1 up. Both turns use the caller's axes.
  const glm::vec3 turned = glm::angleAxis(point.x * -deg_to_rad, up) * direction;
  direction = glm::angleAxis(point.y * deg_to_rad, right) * turned;
}

}  // namespace quorvex::game::weapon::shotgun

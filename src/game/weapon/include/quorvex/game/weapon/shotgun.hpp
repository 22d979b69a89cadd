#pragma once

#include <cstddef>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/reflect/schema.hpp"
#include "qv_config/game_config/weapon.hpp"

namespace quorvex::game::weapon::shotgun {

struct Shotgun {
  // Radians from the aim line to the widest pellet; the crosshair opens its gap by it.
  float max_spread = 0.0f;

  static Shotgun from_config(const qv_config::game_config::weapon::ShotgunConfig& config);

  bool operator==(const Shotgun&) const = default;
};

constexpr auto describe(engine::reflect::schema::Of<Shotgun>) {
  using namespace engine::reflect::schema;
  return record<Shotgun>("quorvex::game::weapon::shotgun", "Shotgun",
                         field("max_spread", &Shotgun::max_spread));
}

// Turns one pellet's direction by its pattern point (degrees: x to the right, y up) about the
// shot's fixed up and right axes. An index past the pattern ends the program.
void apply_pellet_offset(const std::vector<glm::vec2>& pattern, std::size_t index,
                         glm::vec3& direction, const glm::vec3& up, const glm::vec3& right);

}  // namespace quorvex::game::weapon::shotgun

#pragma once

#include <cstdint>
#include <glm/vec2.hpp>
#include <vector>

#include "engine/reflect/glm.hpp"
#include "engine/reflect/schema.hpp"
#include "qv_config/game_config/weapon.hpp"

namespace quorvex::game::weapon::recoil {

// Recoil spray state of one weapon. Offsets are radians with x the pitch (up is positive) and y
// the yaw (left is positive).
struct Recoil {
  // Turns every shot.
  glm::vec2 recoil{0.0f};
  // What the camera shows: the tracked share of `recoil` plus the view punch.
  glm::vec2 visual_recoil{0.0f};
  // The kick of the next shot.
  std::uint32_t spray_index = 0;
  // Offset at the last shot, where the movement starts.
  glm::vec2 from_recoil_position{0.0f};
  // Offset the last shot kicked to; itself returning toward rest.
  glm::vec2 to_recoil_position{0.0f};
  // Radians per second.
  float recoil_decay_speed = 1.0f;
  // n + 1 kicks for a pattern of n points: the steps from point to point, lengthened by what the
  // return takes back over one fire interval, and last the step from the final point back to
  // the reset point.
  std::vector<glm::vec2> spray_pattern;
  std::uint32_t recoil_reset_bullet = 0;
  float recoil_max_decay_speed = 0.0f;
  float recoil_tracking = 0.0f;
  float recoil_reset_time = 0.0f;
  float extra_view_punch = 0.0f;

  Recoil() = default;
  // `fire_rate` in rounds per minute.
  Recoil(const qv_config::game_config::weapon::RecoilConfig& config, float fire_rate);

  // The offset `elapsed` seconds after the last shot.
  glm::vec2 current_offset(float elapsed, float fire_rate) const;
  // One shot fired `elapsed` seconds after the previous one.
  void after_shot(float elapsed, float fire_rate);
  // Once per frame: the offsets applied to shots and shown by the camera.
  void update(double now, double last_shot_time, float fire_rate, bool zoomed,
              const qv_config::game_config::weapon::WeaponConfigAds* ads);

  bool operator==(const Recoil&) const = default;
};

constexpr auto describe(engine::reflect::schema::Of<Recoil>) {
  using namespace engine::reflect::schema;
  using R = Recoil;
  return record<R>("quorvex::game::weapon::recoil", "Recoil", field("recoil", &R::recoil),
                   field("visual_recoil", &R::visual_recoil),
                   field("spray_index", &R::spray_index),
                   field("from_recoil_position", &R::from_recoil_position),
                   field("to_recoil_position", &R::to_recoil_position),
                   field("recoil_decay_speed", &R::recoil_decay_speed),
                   field("spray_pattern", &R::spray_pattern),
                   field("recoil_reset_bullet", &R::recoil_reset_bullet),
                   field("recoil_max_decay_speed", &R::recoil_max_decay_speed),
                   field("recoil_tracking", &R::recoil_tracking),
                   field("recoil_reset_time", &R::recoil_reset_time),
                   field("extra_view_punch", &R::extra_view_punch));
}

}  // namespace quorvex::game::weapon::recoil

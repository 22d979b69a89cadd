#pragma once

#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "engine/ecs/entity.hpp"

namespace quorvex::game::player {

// One shot striking a collider: a hitscan ray's hit or a projectile's.
struct BulletHitEvent {
    // The target the struck collider belongs to; none for a wall or the floor.
    std::optional<engine::Entity> target{};
    // The shooter's equipped weapon index at the time of the shot.
    std::uint32_t weapon = 0;
    engine::Entity shooter{};
    glm::vec3 origin{0.0f};
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    // A critical collider of the target was struck; false without a target.
    bool critical = false;
    // The hit may still grant the clip's reward round.
    bool reward = false;
    bool tracer = false;
};

}  // namespace quorvex::game::player

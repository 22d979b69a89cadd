#pragma once
// Projectile bullets: each pellet of a projectile weapon flies on the fixed step, slowed by drag
// and pulled down by gravity, and tests its path against the collision world once per step. What
// it strikes becomes the same BulletHitEvent as a hitscan shot's. A particle entity, placed
// between the last two fixed-step positions, shows it.

#include <atomic>
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "engine/app/system_param.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/event.hpp"
#include "engine/time/timer.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace quorvex::game::physics::projectile {

// Shared by the pellets of one shot: the first pellet that strikes anything claims the clip's
// reward round.
using RewardFlag = std::shared_ptr<std::atomic<bool>>;

// One pellet of a projectile weapon's shot, sent by the player's firing.
struct SpawnBulletProjectile {
    RewardFlag reward_available;
    engine::Entity shooter;
    std::uint32_t weapon = 0;
    // Units per second.
    float speed = 0.0f;
    // Units per second squared, towards -y.
    float gravity = 0.0f;
    // Per second.
    float drag_coefficient = 0.0f;
    glm::vec3 origin{0.0f};
    // Unit length.
    glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

// How long a bullet that strikes nothing flies.
inline constexpr double bullet_lifetime_seconds = 10.0;
// A hit within this much flight still draws a tracer.
inline constexpr double tracer_flight_seconds = 0.1;

// On a bullet's physics entity.
struct BulletProjectile {
    engine::Timer lifetime;
    RewardFlag reward_available;
    engine::Entity shooter;
    std::uint32_t weapon = 0;
    glm::vec3 velocity{0.0f};
    float gravity = 0.0f;
    float drag_coefficient = 0.0f;
};

// Every frame of play after the shots: two entities per requested pellet, the shown particle and
// the physics entity that flies.
void bullet_spawn(engine::World& world, engine::Local<engine::EventCursor<SpawnBulletProjectile>> cursor);

// Every fixed step of play: each bullet tests the path it covers in the step, then either strikes
// (a BulletHitEvent, and the bullet goes) or moves on with drag and gravity applied.
void bullet_update(engine::World& world);

// The event and both systems, in the drill's sets.
struct ProjectilePlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::physics::projectile

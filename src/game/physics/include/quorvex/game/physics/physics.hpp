#pragma once
// Everything that moves physically in a drill moves on the fixed step (1/128 s), and the collision
// world steps with it while a drill is played. What is drawn follows at the frame rate: shown
// entities are placed between the last two fixed-step positions of their bodies.

#include <glm/vec3.hpp>

#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/time/time.hpp"
#include "engine/physics/physics.hpp"

namespace engine {
class App;
}  // namespace engine

namespace quorvex::game::physics {

// On a body moved on the fixed step: the entity that shows it, and the body's translation at the
// start of the last step. Whoever moves the body writes `previous` just before moving it.
struct PhysicsInterpolator {
    engine::Entity entity;
    glm::vec3 previous{0.0f};
};

// Places every shown entity between its body's previous and current translation, by how far the
// frame clock is into the next fixed step. Only translations are written.
void interpolate_positions(engine::Res<engine::Time<engine::Virtual>> frame, engine::Res<engine::Time<engine::Fixed>> fixed,
                           engine::Query<const engine::Transform&, const PhysicsInterpolator&> bodies,
                           engine::Query<engine::Transform&, engine::Without<PhysicsInterpolator>> shown);

// Brings the collision queries up to the colliders' current poses before the frame's shots.
void update_query_pipeline(engine::World& world);

// Places the collision world's steps: removals after each frame; sync, step and write-back
// chained in the fixed step while a drill is played; and, between the frame's look and its shots,
// colliders following their entities and the query refresh (in GameplaySet::TargetMovement).
// Interpolation runs every frame of play.
struct PhysicsSchedulePlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::physics

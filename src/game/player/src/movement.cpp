/*
 * Builds the player and its physics body, and turns move and jump input into a displacement for
 * each fixed step. The body reaches its player through the entity in PhysicsInterpolator, and
 * player_movement takes yaw, zoom and weapon from there. Velocity is not stored between steps: it
 * is worked out again from the last controller output, changed by friction, acceleration, gravity
 * and jumping, and handed back as the controller's translation. A velocity that is not finite
 * becomes zero before it can reach the controller.
 */
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/ecs/query.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/player/player.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::game::player {

namespace ep = engine::physics;
using input::Action;

PlayerBundle spawn_player(const qv_config::user_config::UserSettings& user,
                          const qv_config::game_config::GameSettings& drill, glm::vec3 spawn_point) {
    Player player;
    player.yaw = drill.player.yaw;
    player.pitch = drill.player.pitch;
    player.base_fov = qv_config::game_config::convert_fov(drill, user);
    return {engine::Name("Player"), player, weapon::Loadout(drill.weapon),
            engine::Transform::from_translation(spawn_point)};
}

PlayerPhysicsBundle player_physics_bundle(const qv_config::game_config::PlayerMovementConfig& movement,
                                          glm::vec3 spawn_point, engine::Entity player) {
    PlayerMovement m;
    m.gravity = movement.gravity;
    m.walk_speed = movement.walk_speed;
    m.jump_speed = movement.jump_speed;
    m.friction = movement.friction;
    m.acceleration = movement.acceleration;
    m.air_acceleration = movement.air_acceleration;
    // Without positive gravity air_mode is 0, and player_movement then takes the ground branch
    // even off the ground: friction applies and jumping works anywhere.
    m.air_mode = movement.gravity > 0.0f ? 1.0f : 0.0f;
    // std::max would pass a NaN first argument through, so NaN is caught before it; a height of
    // 0.2 becomes 0.5.
    float half_height = std::isnan(movement.height) ? 0.5f : std::max(movement.height, 0.5f);
    return {m,
            ep::RigidBody::KinematicPositionBased,
            physics::PhysicsInterpolator{player, spawn_point},
            ep::Collider::capsule_y(half_height, 0.5f),
            ep::CollisionGroups{ep::ALL_GROUPS & ~ep::GROUP_1, ep::GROUP_2},
            ep::KinematicCharacterController{},
            engine::Transform::from_translation(spawn_point)};
}

void player_movement_setup(engine::World& world) {
    for (auto& controller : world.query<ep::KinematicCharacterController&>())
        if (!controller.translation) controller.translation = glm::vec3(0.0f);
}

namespace {

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float fixed_dt(engine::World& world) {
    if (const auto* fixed = world.get_resource<engine::Time<engine::Fixed>>()) return fixed->timestep().as_secs_f32();
    return 1.0f / 128.0f;
}

}  // namespace

void player_movement(engine::World& world) {
    const float dt = fixed_dt(world);
    const auto* actions = world.get_resource<input::ActionState>();
    glm::vec2 move = actions ? actions->axis_pair(Action::Move) : glm::vec2(0.0f);
    bool jump = actions && actions->pressed(Action::Jump);

    for (auto [controller, interpolator, output, movement, transform] :
         world.query<ep::KinematicCharacterController&, physics::PhysicsInterpolator&,
                     const ep::KinematicCharacterControllerOutput&, const PlayerMovement&, const engine::Transform&>()) {
        Player* player = world.get_mut<Player>(interpolator.entity);
        const weapon::Loadout* loadout = world.get<weapon::Loadout>(interpolator.entity);
        if (!player || !loadout) continue;

        float modifier = 1.0f;
        // The slowdown applies only at full zoom; during the transition the player still walks at
        // full speed.
        if (player->zoom.zoom >= 1.0f) {
            if (const auto& ads = loadout->current().config.ads) modifier = ads->speed_modifier;
        }
        const float ws = movement.walk_speed * modifier;
        const float c = std::cos(player->yaw), s = std::sin(player->yaw);
        // At yaw 0 a move of (0, 1) gives (0, 0, -1) times the speed, so forward is -Z; at a
        // quarter turn (s = 1) it gives -X.
        glm::vec3 wish = ws * glm::vec3(move.x * c - move.y * s, 0.0f, -move.x * s - move.y * c);
        float len = glm::length(wish);
        glm::vec3 wishdir = len > 1.1920929e-7f ? wish / len : wish;
        // A diagonal (1, 1) has length 1.41 * ws and is capped at ws, while a half-tilted stick
        // keeps half the speed.
        float wishspeed = std::isnan(len) ? ws : std::min(len, ws);
        if (!finite(wishdir) || !std::isfinite(wishspeed)) {
            wishdir = glm::vec3(0.0f);
            wishspeed = 0.0f;
        }

        glm::vec3 vel = output.effective_translation / dt;
        if (!finite(vel)) vel = glm::vec3(0.0f);
        // Only the speed along wishdir counts, so sideways speed is left alone and nothing is
        // added once that part reaches wishspeed. With factor 8, wishspeed 16 and a step of 1/128
        // s, one call adds at most 1.
        auto accelerate = [&](float factor) {
            float add = wishspeed - glm::dot(vel, wishdir);
            if (add <= 0.0f) return;
            float limit = factor * wishspeed * dt;
            vel += wishdir * (std::isnan(limit) ? add : std::min(add, limit));
        };
        if (movement.air_mode != 0.0f && !output.grounded) {
            accelerate(movement.air_acceleration);
            vel.y -= movement.gravity * dt;
        } else {
            float h = std::sqrt(vel.x * vel.x + vel.z * vel.z);
            // Below the stop speed the body stops only when nothing drives it: a walking speed
            // whose one-step acceleration stays under the stop speed (a slow walk, or walking
            // zoomed in) would otherwise be reset to zero on every step and never get going.
            bool driven = wishspeed > 0.0f && h > 0.0f;
            if (h > movement.stop_speed || driven) {
                // Below the stop speed the loss no longer shrinks with h. With h 2, stop_speed 4,
                // friction 8 and a step of 1/128 s, drop is 0.25 and f is 0.875; the clamp at 0
                // keeps strong friction from reversing the motion.
                float drop = std::max(h, movement.stop_speed) * movement.friction * dt;
                float f = std::max((h - drop) / h, 0.0f);
                vel.x *= f;
                vel.z *= f;
            } else {
                vel = glm::vec3(0.0f);
            }
            accelerate(movement.acceleration);
            // Replaces the vertical speed instead of adding to it, so a jump starts at jump_speed
            // whatever the body did before.
            if (jump) vel.y = movement.jump_speed;
        }
        if (!finite(vel)) vel = glm::vec3(0.0f);

        interpolator.previous = transform.translation;
        controller.translation = vel * dt;
        player->moved_speed = glm::length(vel);
    }
}

}  // namespace quorvex::game::player

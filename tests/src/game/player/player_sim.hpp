/*
 * Builds a small physics world with a player, its body and, if asked, a floor, then moves it by
 * fixed steps that a test calls itself. Input set through hold() is read by the movement systems
 * inside tick(), and the accessors report what the last step left. The player's state and its
 * moving body are two entities: state() reads the first, while position, speed and ground contact
 * come from the second.
 */
#pragma once
// A drill's player stepped by hand: the physics world, the action state and the clocks, with each
// system run at a fresh change tick as the scheduler would.

#include "engine/ecs/transform.hpp"
#include "engine/ecs/world.hpp"
#include "engine/physics/physics.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/player/player.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::game::player::test {

namespace ep = engine::physics;
namespace gc = qv_config::game_config;

// With the defaults there is neither gravity nor jump speed, so a test of vertical motion has to
// pass both.
inline gc::PlayerMovementConfig movement(float gravity = 0.0f, float jump_speed = 0.0f) {
    gc::PlayerMovementConfig m;
    m.gravity = gravity;
    m.walk_speed = 4.0f;
    m.jump_speed = jump_speed;
    m.friction = 5.2f;
    m.acceleration = 5.5f;
    m.air_acceleration = 5.5f;
    m.height = 0.0f;
    return m;
}

struct Sim {
    engine::World world;
    engine::Entity player;
    engine::Entity body;
    gc::GameSettings drill;
    qv_config::user_config::UserSettings user;

    explicit Sim(gc::PlayerMovementConfig m = movement(), glm::vec3 spawn = {0, 1.02f, 0}, bool floor = true) {
        world.insert_resource(ep::PhysicsContext{});
        world.insert_resource(ep::PhysicsTimestep{});
        world.track_removals<ep::Collider>();
        world.init_resource<engine::Time<engine::Fixed>>();
        world.init_resource<input::ActionState>();
        drill.movement = m;
        // The cuboid takes half extents, so a centre at -0.5 with half height 0.5 puts the floor's
        // top at y = 0.
        if (floor) world.spawn(engine::Transform::from_xyz(0, -0.5f, 0), ep::Collider::cuboid(50, 0.5f, 50));
        player = world.spawn(spawn_player(user, drill, spawn));
        // The body is built with the player's entity, so the player has to be spawned first.
        body = world.spawn(player_physics_bundle(m, spawn, player));
    }
    void run(void (*system)(engine::World&)) {
        world.increment_change_tick();
        system(world);
    }
    // One fixed step as the program runs it (the frame's setup first).
    void tick() {
        run(player_movement_setup);
        run(player_movement);
        run(ep::sync_backend);
        run(ep::step_simulation);
        run(ep::writeback);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    void hold(glm::vec2 move, bool jump = false) {
        world.resource_mut<input::ActionState>().set(input::Action::Move, false, false, move);
        world.resource_mut<input::ActionState>().set(input::Action::Jump, jump, jump);
    }
    glm::vec3 position() { return world.get<engine::Transform>(body)->translation; }
    const Player& state() { return *world.get<Player>(player); }
    // The controller output is one step's displacement, so 128 steps a second turn it into units
    // per second: 0.03125 a step gives 4.0. Vertical motion is left out.
    float horizontal_speed() {
        auto v = world.get<ep::KinematicCharacterControllerOutput>(body)->effective_translation * 128.0f;
        return std::sqrt(v.x * v.x + v.z * v.z);
    }
    bool grounded() { return world.get<ep::KinematicCharacterControllerOutput>(body)->grounded; }
};

}  // namespace quorvex::game::player::test

// One fixed step of a walking player in a box room with 256 target colliders, and one shot's ray
// cast against them.

#include <benchmark/benchmark.h>

#include "engine/ecs/transform.hpp"
#include "engine/physics/physics.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/player/player.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace {

namespace ep = engine::physics;
namespace gp = quorvex::game::player;
using engine::Transform;

// A world driven by hand, without an App or a schedule: the constructor fills it and step() calls
// the systems of one fixed step directly.
struct Room {
    engine::World world;
    engine::Entity body;

    Room() {
        world.insert_resource(ep::PhysicsContext{});
        world.insert_resource(ep::PhysicsTimestep{});
        world.track_removals<ep::Collider>();
        world.init_resource<engine::Time<engine::Fixed>>();
        // No input plugin runs here, so the walking direction is set by hand; BM_PlayerFixedStep
        // later reverses it.
        world.init_resource<quorvex::game::input::ActionState>().set(quorvex::game::input::Action::Move, false,
                                                                     false, {0.3f, 1.0f});
        // A 40 x 10 x 40 m box room.
        world.spawn(Transform::from_xyz(0, -0.5f, 0), ep::Collider::cuboid(20, 0.5f, 20));
        // The cuboid arguments are half extents: 0.5 makes a slab 1 m thick, so a centre at y =
        // 10.5 puts the ceiling's underside at 10. The walls are offset by half a metre in the
        // same way.
        world.spawn(Transform::from_xyz(0, 10.5f, 0), ep::Collider::cuboid(20, 0.5f, 20));
        world.spawn(Transform::from_xyz(20.5f, 5, 0), ep::Collider::cuboid(0.5f, 5, 20));
        world.spawn(Transform::from_xyz(-20.5f, 5, 0), ep::Collider::cuboid(0.5f, 5, 20));
        world.spawn(Transform::from_xyz(0, 5, 20.5f), ep::Collider::cuboid(20, 5, 0.5f));
        world.spawn(Transform::from_xyz(0, 5, -20.5f), ep::Collider::cuboid(20, 5, 0.5f));
        // 256 targets in a 16 x 16 grid on the far wall's side.
        for (int i = 0; i < 256; ++i)
            world.spawn(Transform::from_xyz(-15.0f + 2.0f * float(i % 16), 1.0f + 0.5f * float(i / 16), -18.0f),
                        ep::Collider::ball(0.4f));
        qv_config::game_config::GameSettings drill;
        qv_config::game_config::PlayerMovementConfig m{0, 4, 0, 5.2f, 5.5f, 5.5f, 0};
        drill.movement = m;
        glm::vec3 spawn{0, 1.02f, 10};
        auto player = world.spawn(gp::spawn_player({}, drill, spawn));
        // The physics body is a second entity whose bundle takes the player entity, so the player
        // has to be spawned first.
        body = world.spawn(gp::player_physics_bundle(m, spawn, player));
        // Takes the first steps over the new colliders, 6 for the room and 256 targets, outside
        // the timed loops. BM_ShotRay relies on this, because it casts rays without stepping the
        // room itself.
        for (int i = 0; i < 4; ++i) step();
    }
    // Advances the change tick before each system, so that the writes of one system can be told
    // from those of the one before.
    void run(void (*system)(engine::World&)) {
        world.increment_change_tick();
        system(world);
    }
    // The order follows the data: movement is decided first, then passed to the physics backend,
    // simulated, and written back for the next step to read.
    void step() {
        run(gp::player_movement_setup);
        run(gp::player_movement);
        run(ep::sync_backend);
        run(ep::step_simulation);
        run(ep::writeback);
    }
};

void BM_PlayerFixedStep(benchmark::State& state) {
    Room room;
    int n = 0;
    for (auto _ : state) {
        room.step();
        // Walk back and forth so the player stays inside the room.
        if (++n % 512 == 0) {
            // Negates the current input, so steps 1 to 512 walk along (0.3, 1) and steps 513 to
            // 1024 along (-0.3, -1).
            auto& actions = room.world.resource_mut<quorvex::game::input::ActionState>();
            glm::vec2 move = actions.axis_pair(quorvex::game::input::Action::Move);
            actions.set(quorvex::game::input::Action::Move, false, false, -move);
        }
    }
}
BENCHMARK(BM_PlayerFixedStep);

void BM_ShotRay(benchmark::State& state) {
    Room room;
    const ep::PhysicsContext& ctx = room.world.resource<ep::PhysicsContext>();
    ep::QueryFilter shots;
    shots.groups = ep::CollisionGroups{ep::GROUP_1, ep::GROUP_1};
    int i = 0;
    for (auto _ : state) {
        // Cycles through the x positions of the 16 target columns: i = 17 gives 17 % 16 = 1 and x
        // = -13.
        float x = -15.0f + 2.0f * float(i++ % 16);
        // Before normalising, the direction spans the whole way to the targets: from z = 10 by -28
        // to -18, from x / 2 by x / 2 to x, and from y = 1.6 by 0.5 to 2.1, which lies within the
        // ball centred at y = 2.
        auto hit = ctx.cast_ray({x * 0.5f, 1.6f, 10.0f}, glm::normalize(glm::vec3(x * 0.5f, 0.5f, -28.0f)), 1000.0f,
                                true, shots);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_ShotRay);

}  // namespace

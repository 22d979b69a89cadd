#pragma once
// A world with a collision world, stepped by hand the way the scheduler would: each system runs
// at a fresh change tick.

#include "engine/ecs/transform.hpp"
#include "engine/ecs/world.hpp"
#include "engine/physics/physics.hpp"

namespace engine::physics::test {

struct PhysicsWorld {
    World world;
    PhysicsWorld() {
        world.insert_resource(PhysicsContext{});
        world.insert_resource(PhysicsTimestep{});
        world.track_removals<Collider>();
    }
    void run(void (*system)(World&)) {
        world.increment_change_tick();
        system(world);
    }
    // What a frame does before its ray casts.
    void refresh() {
        run(apply_collider_changes);
        run(update_query_pipeline);
    }
    void step() {
        run(sync_backend);
        run(step_simulation);
        run(writeback);
    }
    const PhysicsContext& context() { return world.resource<PhysicsContext>(); }
};

}  // namespace engine::physics::test

#include <gtest/gtest.h>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/world.hpp"
#include "quorvex/game/util/commands.hpp"

namespace {
using namespace engine;
using quorvex::game::state::RemoveOnRestart;
using quorvex::game::util::commands::despawn_run;

struct Camera {};

// A run's player with the camera on it and the first-person weapon on the camera, and a target
// with a bar that is not marked itself. The camera stays; everything else of the run goes, whether
// the camera leaves the player before the despawn is applied or not at all.
TEST(DespawnRun, TakesEveryEntityOfTheRunAsTheHierarchyStandsWhenApplied) {
    for (bool camera_leaves_first : {true, false}) {
        SCOPED_TRACE(camera_leaves_first ? "camera taken off the player first" : "camera left on the player");
        World world;
        const Entity player = world.spawn(RemoveOnRestart{});
        const Entity camera = world.spawn(Camera{});
        set_parent(world, camera, player);
        const Entity weapon = world.spawn(RemoveOnRestart{});
        set_parent(world, weapon, camera);
        const Entity arms = world.spawn_empty();
        set_parent(world, arms, weapon);
        const Entity target = world.spawn(RemoveOnRestart{});
        const Entity bar = world.spawn(RemoveOnRestart{});
        set_parent(world, bar, target);
        const Entity level = world.spawn_empty();

        CommandQueue queue;
        Commands commands(world, queue);
        if (camera_leaves_first) commands.entity(camera).remove_parent();
        despawn_run(commands);
        queue.apply(world);

        for (Entity gone : {player, weapon, arms, target, bar}) EXPECT_FALSE(world.contains(gone));
        EXPECT_TRUE(world.contains(level));
        EXPECT_EQ(world.contains(camera), camera_leaves_first);
        EXPECT_EQ((world.query<Entity, With<RemoveOnRestart>>().count()), 0u);
    }
}

}  // namespace

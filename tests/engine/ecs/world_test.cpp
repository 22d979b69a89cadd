#include <gtest/gtest.h>

#include <string>

#include "engine/ecs/world.hpp"

namespace {
using namespace engine;

struct Position {
    float x = 0, y = 0;
};
struct Velocity {
    float dx = 0, dy = 0;
};
struct Tag {};
struct Name2 {
    std::string text;
};

TEST(World, SpawnInsertGetRemove) {
    World world;
    Entity e = world.spawn(Position{1, 2}, Velocity{3, 4});
    ASSERT_TRUE(world.contains(e));
    EXPECT_EQ(world.get<Position>(e)->x, 1);
    EXPECT_EQ(world.get<Velocity>(e)->dy, 4);
    world.entity(e).insert(Position{5, 6}).remove<Velocity>();
    EXPECT_EQ(world.get<Position>(e)->x, 5);
    EXPECT_FALSE(world.has<Velocity>(e));
    EXPECT_TRUE(world.despawn(e));
    EXPECT_FALSE(world.contains(e));
    EXPECT_EQ(world.get<Position>(e), nullptr);
    Entity reused = world.spawn(Tag{});
    EXPECT_EQ(reused.index, e.index);
    EXPECT_NE(reused.generation, e.generation);
    EXPECT_FALSE(world.contains(e));
    EXPECT_FALSE(world.has<Tag>(e));
}
}  // namespace

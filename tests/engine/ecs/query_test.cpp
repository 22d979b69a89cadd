#include <gtest/gtest.h>

#include "engine/ecs/world.hpp"

namespace {
using namespace engine;
struct A {
    int v = 0;
};
struct B {
    int v = 0;
};
struct C {};

TEST(Query, Basic) {
    World world;
    Entity e1 = world.spawn(A{1}, B{10});
    Entity e2 = world.spawn(A{2});
    Entity e3 = world.spawn(A{3}, B{30}, C{});
    int sum = 0;
    for (auto [e, a, b] : world.query<Entity, A&, const B&>()) sum += a.v + b.v;
    EXPECT_EQ(sum, 44);
    std::vector<Entity> seen;
    for (Entity e : world.query<Entity, With<A>, Without<C>>()) seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<Entity>{e1, e2}));
    auto q = world.query<const A&, Option<const B&>>();
    int opt = 0;
    q.each([&](const A& a, Option<const B&> b) { opt += a.v * (b ? b->v : 1); });
    EXPECT_EQ(opt, 10 + 2 + 90);
    EXPECT_TRUE(q.get(e3).has_value());
    EXPECT_EQ(std::get<0>(*q.get(e3)).v, 3);
    EXPECT_EQ((world.query<const A&, With<C>>().single().v), 3);
}
}  // namespace

#include <gtest/gtest.h>

#include "engine/ecs/world.hpp"

namespace {
using namespace engine;
struct B {};
struct A {
    int v = 0;
};

TEST(Commands, SpawnReturnsIdAtOnce) {
    World world;
    CommandQueue queue;
    Commands commands(world, queue);
    Entity e = commands.spawn(A{7}).id();
    EXPECT_FALSE(world.contains(e));
    queue.apply(world);
    ASSERT_TRUE(world.contains(e));
    EXPECT_EQ(world.get<A>(e)->v, 7);
}
}  // namespace

namespace {
struct Ping {
    int n = 0;
};

TEST(Smoke, EventsObserversHierarchyResources) {
    World world;
    world.add_event<Ping>();
    EventCursor<Ping> cursor;
    world.send_event(Ping{1});
    {
        EventWriter<Ping> w(world);
        w.send(Ping{2});
    }
    EventReader<Ping> r(world, cursor);
    int sum = 0;
    for (const Ping& p : r.read()) sum += p.n;
    EXPECT_EQ(sum, 3);
    EXPECT_TRUE(r.is_empty());

    int seen = 0;
    world.add_observer<Ping>([&](Trigger<Ping>& t, World&) { seen += t->n; });
    CommandQueue q;
    Commands c(world, q);
    Entity parent = c.spawn(A{1}).id();
    c.entity(parent).with_children([](ChildBuilder& b) {
        b.spawn(A{2});
        b.spawn(A{3});
    });
    c.trigger(Ping{5});
    EXPECT_EQ(seen, 0);
    q.apply(world);
    EXPECT_EQ(seen, 5);
    ASSERT_NE(world.get<Children>(parent), nullptr);
    EXPECT_EQ(world.get<Children>(parent)->size(), 2u);
    EXPECT_EQ(descendants(world, parent).size(), 2u);

    world.init_resource<A>().v = 4;
    Res<A> res(world, 0, world.change_tick());
    EXPECT_EQ(res->v, 4);
    EXPECT_TRUE(res.is_added());
    Option<Res<B>> none = Res<B>::fetch_optional(world, 0, 1);
    EXPECT_FALSE(none.has_value());
}
}  // namespace

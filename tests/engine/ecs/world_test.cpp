/*
 * Exercises the world's storage of entities, components and resources through its public calls.
 * The small structs below serve as component types, and some of them declare further components
 * they need, which the world adds on insertion. Each test builds its own World, changes it step by
 * step and checks the state after each stage, so later expectations depend on the earlier calls.
 * Entity ids pair an index with a generation, and several tests rely on that to tell a stale id
 * from the one now using its slot.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ecs/name.hpp"
#include "engine/ecs/world.hpp"

namespace {
using namespace engine;

struct Position {
    float x = 0, y = 0;
};
struct Velocity {
    float dx = 0, dy = 0;
};
// Types without data: all that can be asked of them is whether an entity has them.
struct Marker {};
struct Disabled {};
struct Target {
    int index = 0;
    // Name is built by the given function, Disabled by its default constructor. Both are only a
    // fallback for what the entity does not have yet.
    static void required_components(RequiredComponents& r) {
        r.add<Name>([] { return Name("Target"); });
        r.add<Disabled>();
    }
};
// The default of 7 tells a Leaf the world filled in from one a caller passed, such as the Leaf{1}
// used below.
struct Leaf {
    int v = 7;
};
struct Middle {
    static void required_components(RequiredComponents& r) { r.add<Leaf>(); }
};
// Names only Middle, so a Leaf on the entity shows that the requirements of requirements were
// followed too.
struct Top {
    static void required_components(RequiredComponents& r) { r.add<Middle>(); }
};
// The unique_ptr rules out copying, so any copy made by the storage would fail to compile.
struct MoveOnly {
    std::unique_ptr<int> value;
};

TEST(World, ComponentsInsertReplaceRemoveDespawn) {
    World world;
    Entity e = world.spawn(Position{1, 2}, Velocity{3, 4});
    ASSERT_TRUE(world.contains(e));
    EXPECT_EQ(world.get<Position>(e)->x, 1);
    EXPECT_EQ(world.get<Velocity>(e)->dy, 4);

    world.entity(e).insert(Position{5, 6}).remove<Velocity>();
    EXPECT_EQ(world.get<Position>(e)->x, 5);
    EXPECT_FALSE(world.has<Velocity>(e));
    // The chain above already took Velocity away, and the result of remove tells whether there was
    // anything to take.
    EXPECT_FALSE(world.remove<Velocity>(e));

    EXPECT_TRUE(world.despawn(e));
    EXPECT_FALSE(world.despawn(e));
    EXPECT_FALSE(world.contains(e));
    // Asking a dead entity for a component gives null and does not stop the program, unlike insert
    // and entity, which the death test below covers.
    EXPECT_EQ(world.get<Position>(e), nullptr);
    EXPECT_EQ(world.entity_count(), 0u);

    // The slot is reused under a new generation; the stale id reaches nothing.
    Entity reused = world.spawn(Marker{});
    EXPECT_EQ(reused.index, e.index);
    EXPECT_NE(reused.generation, e.generation);
    EXPECT_FALSE(world.has<Marker>(e));
    EXPECT_FALSE(world.has<Position>(reused));
}

TEST(World, MoveOnlyAndTagComponentsAndBundles) {
    World world;
    Entity a = world.spawn(MoveOnly{std::make_unique<int>(3)}, Marker{});
    // A tuple is taken apart into its components and not stored as one component of tuple type.
    Entity b = world.spawn(std::tuple{MoveOnly{std::make_unique<int>(4)}, Position{1, 1}});
    EXPECT_EQ(*world.get<MoveOnly>(a)->value, 3);
    EXPECT_EQ(*world.get<MoveOnly>(b)->value, 4);
    EXPECT_TRUE(world.has<Position>(b));
    // Swap-and-pop moves b's value into a's slot.
    world.despawn(a);
    EXPECT_EQ(*world.get<MoveOnly>(b)->value, 4);
    world.insert(b, MoveOnly{std::make_unique<int>(5)});
    EXPECT_EQ(*world.get<MoveOnly>(b)->value, 5);
}

struct TargetBundle {
    Target target;
    Position position;
    // Callable only on an rvalue, because it moves the members out and leaves the bundle spent.
    // Target still brings its requirements when it arrives this way.
    auto into_bundle() && { return std::tuple{std::move(target), std::move(position)}; }
};

struct RequiredCase {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. The entity goes out
    // through the reference, which lets a case take several steps to build it.
    void (*spawn)(World&, Entity&);
    const char* expected_name;  // nullptr: no Name expected
    bool expect_disabled;
};

TEST(World, RequiredComponentsFillOnlyWhatTheSpawnerLeftOut) {
    const RequiredCase cases[] = {
        {"alone", [](World& w, Entity& e) { e = w.spawn(Target{}); }, "Target", true},
        {"explicit name after", [](World& w, Entity& e) { e = w.spawn(Target{}, Name("Custom")); }, "Custom", true},
        {"explicit name before", [](World& w, Entity& e) { e = w.spawn(Name("First"), Target{}); }, "First", true},
        {"name already on entity",
         [](World& w, Entity& e) {
             e = w.spawn(Name("Kept"));
             // The entity already has a Name, so this insertion adds Target and Disabled and
             // leaves "Kept" alone.
             w.insert(e, Target{});
         },
         "Kept", true},
        {"re-insert restores removed requirement",
         [](World& w, Entity& e) {
             e = w.spawn(Target{});
             w.remove<Disabled>(e);
             // Target is replaced here and not new, yet its requirements are checked again, which
             // brings Disabled back.
             w.insert(e, Target{2});
         },
         "Target", true},
        {"remove keeps the entity without it",
         [](World& w, Entity& e) {
             e = w.spawn(Target{});
             // A requirement is filled in when Target is inserted, not enforced afterwards, so the
             // removal lasts.
             w.remove<Disabled>(e);
         },
         "Target", false},
        {"through a bundle struct", [](World& w, Entity& e) { e = w.spawn(TargetBundle{Target{1}, Position{}}); },
         "Target", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Entity e;
        c.spawn(world, e);
        const Name* name = world.get<Name>(e);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text, c.expected_name);
        EXPECT_EQ(world.has<Disabled>(e), c.expect_disabled);
    }
}

TEST(World, RequiredComponentsAreTransitiveAndRegistrable) {
    World world;
    Entity e = world.spawn(Top{});
    EXPECT_TRUE(world.has<Middle>(e));
    ASSERT_TRUE(world.has<Leaf>(e));
    EXPECT_EQ(world.get<Leaf>(e)->v, 7);
    // The Leaf given by the caller wins over the one required two levels down.
    Entity f = world.spawn(Top{}, Leaf{1});
    EXPECT_EQ(world.get<Leaf>(f)->v, 1);

    // Adds a requirement from outside, for a type that declares none itself. The 9s show that this
    // function built the Position, since its default would be 0.
    world.register_required_components<Velocity, Position>([] { return Position{9, 9}; });
    Entity g = world.spawn(Velocity{});
    ASSERT_TRUE(world.has<Position>(g));
    EXPECT_EQ(world.get<Position>(g)->x, 9);
}

TEST(World, ReservedIds) {
    World world;
    Entity spawned = world.spawn(Marker{});
    world.despawn(spawned);

    // Reserving hands out an id before there is an entity behind it: contains says no and queries
    // do not count it, while exists_or_reserved already says yes.
    Entity reserved = world.reserve_entity();
    // A reserved id reuses the freed slot under a new generation, so the old id stays dead.
    EXPECT_EQ(reserved.index, spawned.index);
    EXPECT_NE(reserved, spawned);
    EXPECT_FALSE(world.contains(reserved));
    EXPECT_TRUE(world.exists_or_reserved(reserved));
    EXPECT_EQ(world.query<Entity>().count(), 0u);

    // A spawn in between must not be given the reserved id.
    Entity later = world.spawn(Position{});
    EXPECT_NE(later, reserved);

    // Inserting makes a reserved entity live.
    world.insert(reserved, Velocity{1, 0});
    EXPECT_TRUE(world.contains(reserved));

    Entity idle = world.reserve_entity();
    EXPECT_FALSE(world.contains(idle));
    // Makes the outstanding reservation live without inserting a component. The count of 3 is then
    // later, reserved and idle, as the first entity was despawned.
    world.flush();
    EXPECT_TRUE(world.contains(idle));
    EXPECT_EQ(world.entity_count(), 3u);
}

TEST(World, ResourcesInsertInitRemove) {
    World world;
    EXPECT_FALSE(world.contains_resource<Position>());
    EXPECT_EQ(world.get_resource<Position>(), nullptr);
    // The call returns the resource itself, so the value can be set in the same statement.
    world.init_resource<Position>().x = 3;
    EXPECT_EQ(world.resource<Position>().x, 3);
    // init_resource leaves an existing value alone; insert_resource replaces it.
    world.init_resource<Position>();
    EXPECT_EQ(world.resource<Position>().x, 3);
    world.insert_resource(Position{8, 0});
    EXPECT_EQ(world.resource<Position>().x, 8);
    world.resource_mut<Position>().y = 2;
    EXPECT_EQ(world.resource<Position>().y, 2);
    EXPECT_TRUE(world.remove_resource<Position>());
    EXPECT_FALSE(world.remove_resource<Position>());
    EXPECT_FALSE(world.contains_resource<Position>());
}

TEST(WorldDeathTest, MissingResourceAndDeadEntityStopTheProgram) {
    World world;
    // The expected text is a regular expression, and its ".*" leaves room for whatever qualifies
    // the type's name.
    EXPECT_DEATH(world.resource<Velocity>(), "Resource does not exist: .*Velocity");
    Entity e = world.spawn();
    world.despawn(e);
    EXPECT_DEATH(world.insert(e, Marker{}), "does not exist");
    EXPECT_DEATH(world.entity(e), "does not exist");
}

TEST(World, TickComparisonsSurviveWrapAndClamping) {
    // A window straddling the wrap of the 32-bit counter.
    const Tick last_run = 0xFFFFFFF0u, this_run = 5;
    EXPECT_TRUE(tick_is_newer(0xFFFFFFF8u, last_run, this_run));
    EXPECT_TRUE(tick_is_newer(2, last_run, this_run));
    EXPECT_FALSE(tick_is_newer(0xFFFFFFE0u, last_run, this_run));
    EXPECT_FALSE(tick_is_newer(last_run, last_run, this_run));

    // A tick older than the maximum age is pulled forward, so it stays older than any recent
    // window instead of wrapping round into the future.
    Tick ancient = 7, now = 7 + max_change_age + 1000;
    clamp_tick(ancient, now);
    EXPECT_EQ(Tick(now - ancient), max_change_age);
    EXPECT_FALSE(tick_is_newer(ancient, now - 10, now));
    // An age of 3 is well within the limit, so clamping must leave this tick as it is.
    Tick recent = now - 3;
    clamp_tick(recent, now);
    EXPECT_EQ(recent, now - 3);
}

TEST(World, TrackedRemovalsNameEveryEntityThatLostTheComponent) {
    World world;
    // Tracking is switched on per type, here before anything is removed. Marker never gets it, so
    // its list stays empty although two Markers go.
    world.track_removals<Velocity>();
    Entity removed = world.spawn(Velocity{});
    Entity despawned = world.spawn(Velocity{}, Marker{});
    Entity replaced = world.spawn(Velocity{});
    Entity untouched = world.spawn(Velocity{});
    world.remove<Velocity>(removed);
    world.remove<Velocity>(removed);  // already gone: not a second removal
    world.despawn(despawned);
    // Overwriting a value is no removal: the entity has a Velocity before and after.
    world.insert(replaced, Velocity{});
    world.remove<Marker>(untouched);  // other types are not tracked
    // Entities come in the order they lost the component. Taking the list also empties it, as the
    // next call shows.
    EXPECT_EQ(world.take_removed<Velocity>(), (std::vector<Entity>{removed, despawned}));
    EXPECT_TRUE(world.take_removed<Velocity>().empty());
    EXPECT_TRUE(world.take_removed<Marker>().empty());
}
}  // namespace

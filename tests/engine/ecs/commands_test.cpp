/*
 * Exercises deferred world changes: Commands records work into a CommandQueue, and that work
 * reaches the World when queue.apply(world) runs it in the order it was recorded. The usual path
 * is to queue, check what the world still hides, apply, then check the result. Observer tests send
 * triggers through the same queue or fire them directly on the world, and note in a vector which
 * observers ran. The last test issues commands while a query is being walked, where new ids are
 * handed out before any apply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ecs/world.hpp"

namespace {
using namespace engine;

struct A {
    int v = 0;
};
struct RemoveOnRestart {};
struct Log {
    std::vector<std::string> lines;
};

TEST(Commands, SpawnReturnsTheIdBeforeItApplies) {
    World world;
    CommandQueue queue;
    Commands commands(world, queue);
    Entity e = commands.spawn(A{7}).id();
    Entity empty = commands.spawn_empty().id();
    EXPECT_NE(e, empty);
    EXPECT_FALSE(world.contains(e));
    EXPECT_EQ(world.query<Entity>().count(), 0u) << "reserved ids are not visible before the flush";
    // The id can be used in other commands queued before the spawn applies.
    commands.entity(e).insert(RemoveOnRestart{});
    queue.apply(world);
    // ASSERT rather than EXPECT, because the dereference of get<A>(e) below needs the entity to
    // exist.
    ASSERT_TRUE(world.contains(e));
    EXPECT_TRUE(world.contains(empty));
    EXPECT_EQ(world.get<A>(e)->v, 7);
    EXPECT_TRUE(world.has<RemoveOnRestart>(e));
    EXPECT_TRUE(queue.empty());
}

TEST(Commands, AnEntityIsNeverSeenHalfBuiltBetweenSystems) {
    World world;
    CommandQueue queue;
    Commands commands(world, queue);
    std::vector<Entity> spawned;
    for (int i = 0; i < 5; ++i) {
        EntityCommands ec = commands.spawn(A{i});
        ec.insert(RemoveOnRestart{});
        spawned.push_back(ec.id());
    }
    // Before the sync point nothing exists; after it, everything queued for each entity does.
    EXPECT_EQ((world.query<Entity, With<A>>().count()), 0u);
    queue.apply(world);
    // A count of 0 here rules out entities that got A but not the tag; the count of 5 below rules
    // out entities that were lost altogether.
    EXPECT_EQ((world.query<Entity, With<A>, Without<RemoveOnRestart>>().count()), 0u);
    EXPECT_EQ((world.query<Entity, With<A>, With<RemoveOnRestart>>().count()), 5u);
}

// Work queued through World::commands() while a command runs is drained before the next command of
// the outer queue starts, and the same holds one level deeper. The expected order is therefore
// depth first: A, then A1 with its own child A1a, then A2, and only then B, although B was queued
// before A had run.
TEST(Commands, NestedCommandsRunRightAfterTheirParentInTheSameFlush) {
    World world;
    world.init_resource<Log>();
    CommandQueue queue;
    Commands commands(world, queue);
    auto log = [](std::string line) {
        // Captures the text by value, since the command runs at apply, long after this call's
        // parameter is gone.
        return [line](World& w) { w.resource_mut<Log>().lines.push_back(line); };
    };
    commands.add([&](World& w) {
        w.resource_mut<Log>().lines.push_back("A");
        Commands nested = w.commands();
        nested.add([](World& w2) {
            w2.resource_mut<Log>().lines.push_back("A1");
            w2.commands().add([](World& w3) { w3.resource_mut<Log>().lines.push_back("A1a"); });
        });
        nested.add(log("A2"));
    });
    commands.add(log("B"));
    queue.apply(world);
    EXPECT_EQ(world.resource<Log>().lines, (std::vector<std::string>{"A", "A1", "A1a", "A2", "B"}));
    EXPECT_TRUE(world.command_queue().empty());
}

TEST(Commands, StructuralCommandsApplyInQueueOrder) {
    World world;
    Entity e = world.spawn(A{1});
    CommandQueue queue;
    Commands commands(world, queue);
    commands.entity(e).remove<A>();
    commands.entity(e).insert(A{2});
    // Runs after the insert above, so it sees A{2} and leaves 2 * 10 = 20. In any other order it
    // would find the old value or no A at all.
    commands.entity(e).queue([](EntityWorldMut ent) { ent.get_mut<A>()->v *= 10; });
    // A is used as a resource here and as a component above; the two are stored apart, so 5 and 20
    // do not disturb each other.
    commands.insert_resource(A{5});
    // The resource already exists by the time this applies, so it keeps 5 instead of being reset
    // to the default 0.
    commands.init_resource<A>();
    queue.apply(world);
    EXPECT_EQ(world.get<A>(e)->v, 20);
    EXPECT_EQ(world.resource<A>().v, 5);

    commands.entity(e).despawn();
    // The entity is gone when this applies, and try_insert lets that pass; a plain insert in the
    // same place stops the program, as the next test shows.
    commands.entity(e).try_insert(A{3});
    commands.remove_resource<A>();
    queue.apply(world);
    EXPECT_FALSE(world.contains(e));
    EXPECT_FALSE(world.contains_resource<A>());
}

TEST(CommandsDeathTest, InsertIntoADespawnedEntityStops) {
    World world;
    Entity e = world.spawn();
    CommandQueue queue;
    Commands commands(world, queue);
    commands.entity(e).despawn();
    // Queuing succeeds because the entity is still alive at this point; the failure comes only
    // when the insert applies after the despawn.
    commands.entity(e).insert(A{});
    EXPECT_DEATH(queue.apply(world), "does not exist");
    // EXPECT_DEATH runs its statement in a child process, so here the entity is still alive and
    // has to be despawned for real before the next checks.
    world.despawn(e);
    // With the entity already dead, entity() stops at once without waiting for an apply, while
    // get_entity() reports the same state as an empty optional.
    EXPECT_DEATH(commands.entity(e), "does not exist");
    EXPECT_FALSE(commands.get_entity(e).has_value());
}

struct Tagged {
    float strength = 0;
};
struct Clicked {
    // Makes a trigger climb from its target to the parent, and on to that entity's parent, until
    // an observer stops it.
    static constexpr bool auto_propagate = true;
};

TEST(Observers, RunWhenTheTriggerCommandApplies) {
    World world;
    std::vector<std::string> log;
    world.add_observer<Tagged>([&](Trigger<Tagged>& t, World&) {
        // Logs strength as a whole number, so 0.6 becomes 6. A trigger sent without a target
        // carries a placeholder entity and gets no suffix.
        log.push_back("global " + std::to_string(int(t->strength * 10)) + (t.target().is_placeholder() ? "" : " targeted"));
    });
    Entity target = world.spawn(A{1});
    Entity other = world.spawn(A{2});
    world.entity(target).observe<Tagged>([&](Trigger<Tagged>& t, World& w) {
        log.push_back("entity " + std::to_string(w.get<A>(t.target())->v));
        w.get_mut<A>(t.target())->v = 100;
    });

    CommandQueue queue;
    Commands commands(world, queue);
    commands.trigger_targets(Tagged{0.6f}, target);
    commands.trigger_targets(Tagged{0.1f}, other);
    commands.trigger(Tagged{0.2f});
    EXPECT_TRUE(log.empty());
    queue.apply(world);
    // For target, its own observer runs before the global one and still reads 1, the value before
    // it writes 100. The entity other has no observer of its own, so it yields a global line only.
    EXPECT_EQ(log, (std::vector<std::string>{"entity 1", "global 6 targeted", "global 1 targeted", "global 2"}));
    EXPECT_EQ(world.get<A>(target)->v, 100);

    // An entity's observers go with it.
    log.clear();
    world.despawn(target);
    // The new entity takes over the freed index, so observers looked up by index alone would fire
    // for it; only the global line may appear.
    Entity reused = world.spawn(A{3});
    EXPECT_EQ(reused.index, target.index);
    world.trigger_targets(Tagged{0.3f}, reused);
    EXPECT_EQ(log, (std::vector<std::string>{"global 3 targeted"}));
}

TEST(Observers, CommandsQueuedByObserversApplyInTheSameFlushAndObserversCanBeAddedByCommands) {
    World world;
    CommandQueue queue;
    Commands commands(world, queue);
    // The observer is attached by a command queued ahead of the trigger, so it is in place when
    // the trigger applies. Its own insert goes to the world's queue and still lands within the
    // single apply.
    Entity e = commands.spawn(A{0}).observe<Tagged>([](Trigger<Tagged>& t, World& w) {
        w.commands().entity(t.target()).insert(RemoveOnRestart{});
    }).id();
    commands.trigger_targets(Tagged{}, e);
    queue.apply(world);
    EXPECT_TRUE(world.has<RemoveOnRestart>(e));
}

TEST(Observers, PropagateUpTheHierarchy) {
    World world;
    Entity root = world.spawn();
    Entity button = world.spawn();
    Entity label = world.spawn();
    world.entity(button).set_parent(root);
    world.entity(label).set_parent(button);
    std::vector<Entity> reached;
    for (Entity e : {root, button, label})
        world.observe_entity<Clicked>(e, [&](Trigger<Clicked>& t, World&) { reached.push_back(t.target()); });
    world.trigger_targets(Clicked{}, label);
    EXPECT_EQ(reached, (std::vector<Entity>{label, button, root}));

    reached.clear();
    // Button now has two observers. Stopping propagation keeps the event from root, but the
    // logging observer on button still runs, hence label and button below.
    ObserverId stop = world.observe_entity<Clicked>(button, [](Trigger<Clicked>& t, World&) { t.propagate(false); });
    world.trigger_targets(Clicked{}, label);
    EXPECT_EQ(reached, (std::vector<Entity>{label, button}));
    // Removal by id takes away just the stopping observer, so the logging one stays and all three
    // entities are reached again.
    world.remove_observer(stop);
    reached.clear();
    world.trigger_targets(Clicked{}, label);
    EXPECT_EQ(reached.size(), 3u);
}
}  // namespace

// Spawning through commands while a query is walked grows the world's entity table; the walk
// still names every entity it reaches by its own id, in a range-for loop and in each().
TEST(Commands, SpawningInsideAQueryLoopKeepsTheLoopsIds) {
    World world;
    std::vector<Entity> spawned;
    for (int i = 0; i < 4; ++i) spawned.push_back(world.spawn(A{i}));
    for (bool use_each : {false, true}) {
        SCOPED_TRACE(use_each ? "each" : "range-for");
        // Each pass applies its own queue at the end, so the second pass starts with the first
        // one's empty entities alive. They have no A, so the same four ids are still expected.
        CommandQueue queue;
        Commands commands(world, queue);
        std::vector<Entity> seen;
        auto visit = [&](Entity e, const A&) {
            seen.push_back(e);
            // Enough new ids to move the table, whatever room it had.
            for (int k = 0; k < 300; ++k) commands.spawn_empty();
        };
        auto query = world.query<Entity, const A&>();
        if (use_each) {
            query.each(visit);
        } else {
            for (auto [e, a] : query) visit(e, a);
        }
        EXPECT_EQ(seen, spawned);
        queue.apply(world);
    }
}

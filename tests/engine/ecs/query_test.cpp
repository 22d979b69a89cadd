/*
 * Checks which entities a query yields, in what order, and how change ticks decide what counts as
 * added or changed. Entities must come in the order they were spawned or reserved, whatever has
 * happened to the component storages, so many tests first disturb the storages by removing,
 * reinserting or despawning and then compare the walk with a list they kept themselves. The change
 * tests build queries from two ticks, the system's last run and the current one, mostly through a
 * small runner that hands out those ticks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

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
struct Disabled {};

TEST(Query, FiltersOptionalsAndLookups) {
    World world;
    Entity e1 = world.spawn(A{1}, B{10});
    Entity e2 = world.spawn(A{2});
    Entity e3 = world.spawn(A{3}, B{30}, C{});
    Entity only_b = world.spawn(B{99});

    int sum = 0;
    // Only e1 and e3 have both components: (1 + 10) + (3 + 30) = 44.
    for (auto [e, a, b] : world.query<Entity, A&, const B&>()) sum += a.v + b.v;
    EXPECT_EQ(sum, 44);

    std::vector<Entity> seen;
    // Filters decide what matches but add nothing to the result, so the loop variable is a plain
    // Entity rather than a tuple.
    for (Entity e : world.query<Entity, With<A>, Without<C>>()) seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<Entity>{e1, e2}));

    int weighted = 0;
    // Option keeps entities that lack B and passes an empty value for it, so e2 adds 2 * 1, next
    // to 1 * 10 for e1 and 3 * 30 for e3.
    world.query<const A&, Option<const B&>>().each(
        [&](const A& a, Option<const B&> b) { weighted += a.v * (b ? b->v : 1); });
    EXPECT_EQ(weighted, 10 + 2 + 90);

    int pointers = 0, has_c = 0;
    // A pointer term is null where B is missing, and Has<C> yields a bool; neither one narrows the
    // match, so all three entities with A are visited.
    for (auto [a, b, c] : world.query<const A&, const B*, Has<C>>()) {
        pointers += b ? b->v : 0;
        has_c += c;
    }
    EXPECT_EQ(pointers, 40);
    EXPECT_EQ(has_c, 1);

    auto q = world.query<const A&, const B&>();
    EXPECT_TRUE(q.contains(e1));
    EXPECT_FALSE(q.contains(e2));
    EXPECT_FALSE(q.contains(only_b));
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(q.get(e3).has_value());
    EXPECT_EQ(std::get<0>(*q.get(e3)).v, 3);
    EXPECT_FALSE(q.get(e2).has_value());
    world.despawn(e1);
    // The old id must not match anything after the despawn, even though other entities still have
    // A.
    EXPECT_FALSE(world.query<const A&>().get(e1).has_value());

    EXPECT_EQ((world.query<const A&, With<C>>().single().v), 3);
    EXPECT_FALSE((world.query<const A&, With<Disabled>>().get_single().has_value()));
    // Two entities, e2 and e3, still have A, so this is empty for having too many matches, while
    // the line above is empty for having none. single() stops the program in both situations.
    EXPECT_FALSE((world.query<const A&>().get_single().has_value()));
    EXPECT_EQ((world.query<Entity, With<Disabled>>().count()), 0u);
    EXPECT_TRUE((world.query<Entity, With<Disabled>>().is_empty()));
    EXPECT_EQ(world.query<Entity>().count(), 3u);
}

TEST(QueryDeathTest, SingleNeedsExactlyOne) {
    World world;
    world.spawn(A{}), world.spawn(A{});
    EXPECT_DEATH(world.query<const A&>().single(), "more than one");
    EXPECT_DEATH(world.query<const B&>().single(), "no matching entity");
}

struct OrderCase {
    const char* name;
    // Builds the world and returns the entities the query over A (with B) must yield, in order.
    std::function<std::vector<Entity>(World&)> build;
};

// Each case builds a world and returns the expected order; the same world is then walked with a
// range-for loop and with each(). The order belongs to the entity and not to the moment a
// component arrived or to the slot the entity uses.
TEST(Query, IterationFollowsSpawnOrder) {
    const OrderCase cases[] = {
        {"plain spawns",
         [](World& w) {
             // A braced initializer list is evaluated left to right, so the vector's order is the
             // order of the spawns.
             return std::vector<Entity>{w.spawn(A{}, B{}), w.spawn(A{}, B{}), w.spawn(A{}, B{})};
         }},
        {"despawn in the middle, then a spawn reusing the slot comes last",
         [](World& w) {
             Entity a = w.spawn(A{}, B{}), b = w.spawn(A{}, B{}), c = w.spawn(A{}, B{});
             w.despawn(a);
             Entity d = w.spawn(A{}, B{});
             // Confirms that the slot really is reused: d has the lowest index yet must come last,
             // so sorting by index would give the wrong order.
             EXPECT_EQ(d.index, a.index);
             return std::vector<Entity>{b, c, d};
         }},
        {"component removed and inserted again keeps the entity's place",
         [](World& w) {
             Entity a = w.spawn(A{}, B{}), b = w.spawn(A{}, B{}), c = w.spawn(A{}, B{});
             // The reinserted A is newer than those of b and c, but a was spawned first and must
             // still come first.
             w.remove<A>(a);
             w.insert(a, A{});
             return std::vector<Entity>{a, b, c};
         }},
        {"component given to an older entity later",
         [](World& w) {
             Entity a = w.spawn(B{}), b = w.spawn(A{}, B{}), c = w.spawn(A{}, B{});
             w.insert(a, A{});
             return std::vector<Entity>{a, b, c};
         }},
        {"the smaller storage drives, the order stays",
         [](World& w) {
             std::vector<Entity> all;
             for (int i = 0; i < 10; ++i) all.push_back(w.spawn(A{i}));
             // Only three of the ten entities have B, and they get it in the order 7, 2, 5; the
             // walk must still give 2, 5, 7.
             w.insert(all[7], B{}), w.insert(all[2], B{}), w.insert(all[5], B{});
             return std::vector<Entity>{all[2], all[5], all[7]};
         }},
        {"reserved entity takes its place at reservation",
         [](World& w) {
             Entity r = w.reserve_entity();
             Entity a = w.spawn(A{}, B{});
             // The id becomes a live entity only here, after a was spawned, but it was handed out
             // earlier and so comes first.
             w.insert(r, A{}, B{});
             return std::vector<Entity>{r, a};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        std::vector<Entity> expected = c.build(world);
        std::vector<Entity> got;
        for (auto [e, a, b] : world.query<Entity, A&, const B&>()) got.push_back(e);
        EXPECT_EQ(got, expected);
        got.clear();
        // Names the components in the opposite order, as filters only, and uses each(); none of
        // this may change the order.
        world.query<Entity, With<B>, With<A>>().each([&](Entity e) { got.push_back(e); });
        EXPECT_EQ(got, expected);
    }
}

TEST(Query, WithoutARequiredComponentWalksEveryLiveEntityInSpawnOrder) {
    World world;
    Entity a = world.spawn(A{}), b = world.spawn(), c = world.spawn(B{});
    world.despawn(a);
    Entity reserved = world.reserve_entity();
    Entity d = world.spawn(A{});
    std::vector<Entity> got;
    for (Entity e : world.query<Entity>()) got.push_back(e);
    EXPECT_EQ(got, (std::vector<Entity>{b, c, d})) << "a reserved entity is not live yet";
    // Turns the reserved id into a live entity without components. It then appears between c and
    // d, where it was reserved, and passes Without<A> further down.
    world.flush();
    got.clear();
    for (auto [e, maybe_a] : world.query<Entity, Option<const A&>>()) got.push_back(e);
    EXPECT_EQ(got, (std::vector<Entity>{b, c, reserved, d}));
    got.clear();
    world.query<Entity, Without<A>>().each([&](Entity e) { got.push_back(e); });
    EXPECT_EQ(got, (std::vector<Entity>{b, c, reserved}));
}

// Wide enough that a few tens of thousands of them fill an array of more than a megabyte, the size
// from which storage arrays get their own memory mapping.
struct Wide {
    int v = 0;
    // Together with v this makes 32 bytes, so 40,000 values take 1,280,000 bytes, more than a
    // megabyte.
    int pad[7] = {};
};

struct ShapeStep {
    const char* name;
    std::function<void(World&, std::vector<Entity>&)> apply;
};

// Queries read storages at the loop index where their dense arrays hold the same entities in the
// same order; every change of shape must be seen, so each entity always gets its own components.
TEST(Query, EachEntityGetsItsOwnComponentsAcrossShapeChanges) {
    constexpr int count = 40'000;
    // The steps are applied one after another to the same world, so each starts from what the
    // earlier ones left. Their order matters: the step that gives A to all.back() relies on the
    // previous one having put an entity with only Wide at the end.
    const ShapeStep steps[] = {
        {"spawned together", [](World&, std::vector<Entity>&) {}},
        {"the newest entity loses the second component",
         [](World& w, std::vector<Entity>& all) { w.remove<Wide>(all.back()); }},
        {"despawn one in the middle",
         [](World& w, std::vector<Entity>& all) { w.despawn(all[10]); }},
        {"one entity loses the second component",
         [](World& w, std::vector<Entity>& all) { w.remove<Wide>(all[20]); }},
        {"and gets it back",
         [](World& w, std::vector<Entity>& all) { w.insert(all[20], Wide{int(all[20].index)}); }},
        {"newer entities with only one of the two",
         [](World& w, std::vector<Entity>& all) {
             // Reserving first makes the index known before the component is built, so the value
             // can carry it.
             Entity a = w.reserve_entity();
             w.insert(a, A{int(a.index)});
             Entity b = w.reserve_entity();
             w.insert(b, Wide{int(b.index)});
             // Appended in the order of reservation, since all doubles as the expected walk order.
             all.push_back(a), all.push_back(b);
         }},
        {"an entity with only the second gets the first",
         [](World& w, std::vector<Entity>& all) { w.insert(all.back(), A{int(all.back().index)}); }},
        {"the first entity's first component removed",
         [](World& w, std::vector<Entity>& all) { w.remove<A>(all[0]); }},
        {"many despawned from the front",
         [](World& w, std::vector<Entity>& all) {
             // The indices run 1, 4, 7, 10 and so on, so they include all[10], which is already
             // gone; the step counts on despawn accepting a dead id.
             for (int i = 1; i < 5000; i += 3) w.despawn(all[i]);
         }},
    };
    World world;
    std::vector<Entity> all;
    for (int i = 0; i < count; ++i) {
        Entity e = world.reserve_entity();
        // Both components store their entity's own index. If a query pairs an entity with another
        // one's component, the numbers no longer match.
        world.insert(e, A{int(e.index)}, Wide{int(e.index)});
        all.push_back(e);
    }
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply(world, all);
        std::vector<Entity> expected;
        for (Entity e : all) {
            // The expected list comes from lookups by id, not from a walk, so it does not depend
            // on the iteration being tested.
            if (world.contains(e) && world.get<A>(e) && world.get<Wide>(e)) expected.push_back(e);
        }
        // Twice each, so a second pass over an unchanged world reads what the first one worked out.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<Entity> seen;
            int wrong = 0;
            world.query<Entity, A&, const Wide&>().each([&](Entity e, A& a, const Wide& w) {
                seen.push_back(e);
                // Mismatches are counted, so a shift that affects thousands of entities shows up
                // as one failed check instead of thousands.
                if (a.v != int(e.index) || w.v != int(e.index)) ++wrong;
            });
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(seen, expected);
            seen.clear();
            // Reads the same data with the components named in the opposite order and A wrapped in
            // Ref, through the range-for path.
            for (auto [e, w, a] : world.query<Entity, const Wide&, Ref<A>>()) {
                seen.push_back(e);
                if (a->v != int(e.index) || w.v != int(e.index)) ++wrong;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(seen, expected);
        }
    }
}

TEST(Query, ChangeFiltersOverStoragesInTheSameOrder) {
    World world;
    std::vector<Entity> all;
    for (int i = 0; i < 100; ++i) all.push_back(world.spawn(A{i}, B{i}));
    // The spawns carry the tick `last`; get_mut stamps the next one.
    Tick last = world.increment_change_tick();
    std::vector<Entity> written = {all[3], all[50], all[99]};
    // Stamps B on these three entities only; the other 97 keep the tick of their spawn, which is
    // not later than last and so does not count as changed.
    for (Entity e : written) world.get_mut<B>(e)->v += 1;
    Tick now = world.change_tick();
    std::vector<Entity> seen;
    // Built directly to set both ticks by hand. B is only filtered on and never fetched, yet its
    // ticks must be matched to the right entity.
    Query<Entity, const A&, Changed<B>>(world, last, now).each([&](Entity e, const A&) { seen.push_back(e); });
    EXPECT_EQ(seen, written);
    seen.clear();
    for (auto [e, a] : Query<Entity, const A&, Changed<B>>(world, last, now)) seen.push_back(e);
    EXPECT_EQ(seen, written);
}

// A query run inside another's iteration brings its own storages into order; it must not move
// values the outer query is reading.
TEST(Query, NestedQueryDoesNotReorderStoragesTheOuterOneReads) {
    World world;
    std::vector<Entity> all;
    for (int i = 0; i < 64; ++i) all.push_back(world.spawn(B{i}));
    // A only on a few, so A drives the outer query and B is looked up.
    for (int i = 0; i < 64; i += 8) world.insert(all[i], A{i});
    // Leave B out of spawn order: remove and re-insert components of early entities.
    for (int i = 0; i < 64; i += 5) {
        // The reinserted values no longer sit in spawn order, so a query that walks B alone has a
        // reason to sort the storage.
        world.remove<B>(all[i]);
        world.insert(all[i], B{i});
    }
    int wrong = 0, inner = 0;
    world.query<const A&, const B&>().each([&](const A& a, const B& b) {
        // Walks B alone while the outer query holds a reference into the same storage. Were B
        // sorted now, b could end up showing another entity's value and differ from a.
        inner += int(world.query<const B&>().count());
        if (a.v != b.v) ++wrong;
    });
    EXPECT_EQ(wrong, 0);
    // The outer query visits the 8 entities that have A (0, 8, up to 56), and each time the inner
    // one counts all 64 with B.
    EXPECT_EQ(inner, 8 * 64);
}

// A hand-made system runner: what the app's scheduler does with ticks.
struct SystemTicks {
    Tick last_run = 0;
    template <class F>
    void run(World& world, F&& body) {
        Tick this_run = world.increment_change_tick();
        body(this_run);
        last_run = this_run;
    }
};

// The flags say what the observer must report on its next run. Replacing an existing A counts as
// changed only, while removing and inserting it again counts as added as well.
struct ChangeCase {
    const char* name;
    // Acts between two runs of the observing system.
    std::function<void(World&, Entity)> between;
    bool added;
    bool changed;
};

TEST(Query, ChangeDetectionRelativeToTheSystemsLastRun) {
    const ChangeCase cases[] = {
        {"nothing happens", [](World&, Entity) {}, false, false},
        {"write through a mutable query",
         [](World& w, Entity) {
             // A separate system with its own ticks, so the observer sees the write as someone
             // else's.
             SystemTicks writer;
             writer.run(w, [&](Tick now) {
                 // Fetching A& marks the component as changed.
                 for (A& a : Query<A&>(w, writer.last_run, now)) a.v++;
             });
         },
         false, true},
        {"read-only query",
         [](World& w, Entity) {
             SystemTicks reader;
             // Fetching const A& leaves the change tick alone, so the observer must report
             // nothing.
             reader.run(w, [&](Tick now) { EXPECT_EQ(Query<const A&>(w, reader.last_run, now).count(), 1u); });
         },
         false, false},
        {"Mut not dereferenced",
         [](World& w, Entity) {
             SystemTicks s;
             // Mut is handed out for writing, but read() gives the value without marking it.
             s.run(w, [&](Tick now) { Query<Mut<A>>(w, s.last_run, now).each([](Mut<A> a) { (void)a.read(); }); });
         },
         false, false},
        {"Mut written",
         [](World& w, Entity) {
             SystemTicks s;
             // Going through -> for write access is what marks the component, in contrast to
             // read() above.
             s.run(w, [&](Tick now) { Query<Mut<A>>(w, s.last_run, now).each([](Mut<A> a) { a->v = 5; }); });
         },
         false, true},
        {"insert replaces", [](World& w, Entity e) { w.insert(e, A{3}); }, false, true},
        {"removed and inserted again", [](World& w, Entity e) { w.remove<A>(e), w.insert(e, A{3}); }, true, true},
        {"commands applied after another system",
         [](World& w, Entity e) {
             CommandQueue q;
             // The insert takes effect at apply, after the observer's last run, so it must still
             // be seen although no system wrote it.
             Commands(w, q).entity(e).insert(A{4});
             q.apply(w);
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Entity e = world.spawn(A{1});
        SystemTicks observer;
        // Performs one run of the observer and returns what it saw. The Added and Changed filters
        // and the flags on Ref are separate ways to ask the same question, so they have to agree.
        auto look = [&](bool& added, bool& changed) {
            observer.run(world, [&](Tick now) {
                added = Query<Entity, Added<A>>(world, observer.last_run, now).contains(e);
                changed = Query<Entity, Changed<A>>(world, observer.last_run, now).contains(e);
                auto ref = std::get<1>(*Query<Entity, Ref<A>>(world, observer.last_run, now).get(e));
                EXPECT_EQ(ref.is_added(), added);
                EXPECT_EQ(ref.is_changed(), changed);
            });
        };
        bool added = false, changed = false;
        look(added, changed);
        EXPECT_TRUE(added) << "first run sees the spawn";
        EXPECT_TRUE(changed);
        // Without changes in between, the second run must find nothing; this also sets the
        // baseline from which the case's own change is measured.
        look(added, changed);
        EXPECT_FALSE(added) << "seen once";
        EXPECT_FALSE(changed);
        c.between(world, e);
        look(added, changed);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(changed, c.changed);
    }
}

TEST(Query, ASystemDoesNotSeeItsOwnWritesOnItsNextRun) {
    World world;
    world.spawn(A{1});
    SystemTicks s;
    std::vector<std::size_t> changed_counts;
    for (int i = 0; i < 3; ++i) {
        s.run(world, [&](Tick now) {
            // Counts before writing in the same run. The first run sees the spawn; later runs
            // would see only the system's own earlier writes, which must not count, hence 1, 0, 0.
            changed_counts.push_back(Query<Entity, Changed<A>>(world, s.last_run, now).count());
            for (A& a : Query<A&>(world, s.last_run, now)) a.v++;
        });
    }
    EXPECT_EQ(changed_counts, (std::vector<std::size_t>{1, 0, 0}));
}

// A system that takes one entity's component by id, walks the others, then writes what it took:
// the walk must not move the storage under the reference, whichever way it iterates.
TEST(Query, AReferenceASystemTookSurvivesItsOtherQueriesWalks) {
    using Others = Query<const A&, With<B>>;
    // Every way to go through a query is listed, because each could be the one that sorts the
    // storage. They all return a number above 0 when something matched, which is all the test
    // checks.
    const std::pair<const char*, std::function<std::size_t(const Others&)>> walks[] = {
        {"range for",
         [](const Others& q) {
             std::size_t n = 0;
             // The values are 0 to 31, so the condition holds for each and n counts the entities,
             // while every component is really read.
             for (const A& a : q) n += a.v >= 0;
             return n;
         }},
        {"each",
         [](const Others& q) {
             std::size_t n = 0;
             q.each([&](const A&) { ++n; });
             return n;
         }},
        {"count", [](const Others& q) { return q.count(); }},
        {"is_empty", [](const Others& q) { return std::size_t(!q.is_empty()); }},
    };
    for (const auto& [name, walk] : walks) {
        SCOPED_TRACE(name);
        World world;
        std::vector<Entity> all;
        for (int i = 0; i < 32; ++i) all.push_back(world.spawn(A{i}, B{}));
        // Taking a component away and giving it back, as play does, leaves the storage out of
        // spawn order.
        for (int i = 0; i < 32; i += 3) {
            world.remove<A>(all[i]);
            world.insert(all[i], A{i});
        }
        // If the storage were already in order, no walk would have a reason to move anything and
        // the test would pass without proving its point.
        ASSERT_TRUE(world.storage<A>()->needs_sort());
        SystemTicks system;
        std::size_t seen = 0;
        system.run(world, [&](Tick now) {
            // The app fetches every parameter before it calls the system.
            auto body = [&](Query<A&> held, Others others) {
                // Points straight into the storage of A and is held across the walk. If the walk
                // sorted that storage, the write below would land on a different entity.
                A& mine = *held.get(all[4]);
                seen = walk(others);
                mine.v = 1000;
            };
            body(Query<A&>(world, system.last_run, now), Others(world, system.last_run, now));
        });
        EXPECT_GT(seen, 0u);
        EXPECT_EQ(world.get<A>(all[4])->v, 1000);
        std::vector<Entity> order;
        // Run after the system is done, when no reference is held any more; the order must be
        // right even though the earlier walk had to leave the values in place.
        for (auto [e, a] : world.query<Entity, const A&>()) order.push_back(e);
        EXPECT_EQ(order, all) << "queries still walk in spawn order";
    }
}

TEST(Query, ResourceChangeDetection) {
    World world;
    world.insert_resource(A{1});
    SystemTicks reader, writer;
    // Each call is one full run of the reader, so calling it also moves the reader's last run
    // forward; a second call without a write in between must return false.
    auto changed = [&] {
        bool c = false;
        reader.run(world, [&](Tick now) { c = Res<A>(world, reader.last_run, now).is_changed(); });
        return c;
    };
    EXPECT_TRUE(changed());
    EXPECT_FALSE(changed());
    // ResMut gives write access, but only using it marks the resource; read() is the way to look
    // without marking, and -> below marks it.
    writer.run(world, [&](Tick now) { EXPECT_EQ(ResMut<A>(world, writer.last_run, now).read().v, 1); });
    EXPECT_FALSE(changed()) << "read() does not mark";
    writer.run(world, [&](Tick now) { ResMut<A>(world, writer.last_run, now)->v = 2; });
    EXPECT_TRUE(changed());
    // fetch_optional reports a missing resource as empty, where constructing Res directly stops
    // the program, as the next test shows. Only presence is checked, so the tick values play no
    // part.
    EXPECT_FALSE(Res<B>::fetch_optional(world, 0, 1).has_value());
    EXPECT_TRUE(ResMut<A>::fetch_optional(world, 0, 1).has_value());
}

TEST(QueryDeathTest, MissingResourceForSystemNamesTheType) {
    World world;
    EXPECT_DEATH((Res<B>(world, 0, 1)), "Resource requested by a system does not exist: .*B");
}
}  // namespace

/*
 * Checks that parent links and child lists agree as entities are attached, moved, detached and
 * despawned. Most checks sit in a table: for every case a new six-entity Tree is built, act
 * changes it and check inspects what is left, so one case cannot affect another. One case makes
 * its changes through a command queue, and a death test covers attempts to form a cycle.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/ecs/world.hpp"

namespace {
using namespace engine;

struct Marker {};

// An entity without children has no Children component at all, so null is read as an empty list.
// The result is a copy and stays valid when the hierarchy changes.
std::vector<Entity> children_of(const World& w, Entity e) {
    const Children* c = w.get<Children>(e);
    return c ? c->entities : std::vector<Entity>{};
}

// root
//  ├─ a
//  │   ├─ a1
//  │   └─ a2
//  │       └─ a2x
//  └─ b
struct Tree {
    World world;
    Entity root, a, a1, a2, a2x, b;
    Tree() {
        root = world.spawn(), a = world.spawn(), a1 = world.spawn(), a2 = world.spawn(), a2x = world.spawn(),
        b = world.spawn();
        // The order of these calls fixes the sibling order the tests expect: a before b under
        // root, and a1 before a2 under a.
        world.entity(a).set_parent(root);
        world.entity(b).set_parent(root);
        world.entity(a).add_child(a1).add_child(a2);
        world.entity(a2x).set_parent(a2);
    }
};

TEST(Hierarchy, OrderedChildrenDepthFirstDescendantsAndAncestors) {
    Tree t;
    EXPECT_EQ(children_of(t.world, t.root), (std::vector<Entity>{t.a, t.b}));
    EXPECT_EQ(t.world.get<Parent>(t.a2)->get(), t.a);
    // Each entity comes before its children, and a whole subtree is finished before the next
    // sibling, so a2x precedes b. The starting entity is left out.
    EXPECT_EQ(descendants(t.world, t.root), (std::vector<Entity>{t.a, t.a1, t.a2, t.a2x, t.b}));
    // Nearest ancestor first, ending with the root; the entity itself is not included.
    EXPECT_EQ(ancestors(t.world, t.a2x), (std::vector<Entity>{t.a2, t.a, t.root}));
    EXPECT_EQ(root_of(t.world, t.a2x), t.root);
    EXPECT_TRUE(descendants(t.world, t.b).empty());
}

// act makes one change to a new Tree, and check then states what must hold, including for entities
// the change should have left alone.
struct HierarchyCase {
    const char* name;
    std::function<void(Tree&)> act;
    std::function<void(Tree&)> check;
};

TEST(Hierarchy, Operations) {
    const HierarchyCase cases[] = {
        {"despawn recursive removes the subtree and unlinks it from the parent",
         [](Tree& t) { despawn_recursive(t.world, t.a); },
         [](Tree& t) {
             for (Entity e : {t.a, t.a1, t.a2, t.a2x}) EXPECT_FALSE(t.world.contains(e));
             EXPECT_TRUE(t.world.contains(t.b));
             // The parent survives, so its list must lose the dead child; otherwise it would hold
             // an id that no longer exists.
             EXPECT_EQ(children_of(t.world, t.root), (std::vector<Entity>{t.b}));
         }},
        {"plain despawn orphans the children",
         [](Tree& t) { t.world.despawn(t.a); },
         [](Tree& t) {
             EXPECT_TRUE(t.world.contains(t.a1));
             EXPECT_FALSE(t.world.has<Parent>(t.a1));
             EXPECT_FALSE(t.world.has<Parent>(t.a2));
             // Only the direct children of the despawned entity lose their Parent; a2x keeps its
             // link because a2 is still alive.
             EXPECT_TRUE(t.world.has<Parent>(t.a2x));
             EXPECT_EQ(children_of(t.world, t.root), (std::vector<Entity>{t.b}));
         }},
        {"detach keeps both entities",
         [](Tree& t) { t.world.entity(t.a2).remove_parent(); },
         [](Tree& t) {
             EXPECT_TRUE(t.world.contains(t.a2));
             EXPECT_FALSE(t.world.has<Parent>(t.a2));
             EXPECT_EQ(children_of(t.world, t.a), (std::vector<Entity>{t.a1}));
             EXPECT_EQ(children_of(t.world, t.a2), (std::vector<Entity>{t.a2x}));
             // Goes on from the detach: a2 is no longer below root, so removing the rest of the
             // tree must not reach it.
             despawn_recursive(t.world, t.root);
             EXPECT_TRUE(t.world.contains(t.a2)) << "a detached subtree survives its old root";
         }},
        {"reparent moves to the end of the new parent's children",
         [](Tree& t) { t.world.entity(t.a1).set_parent(t.root); },
         [](Tree& t) {
             // a1 is added after the existing children a and b, and the next check makes sure the
             // old parent no longer lists it.
             EXPECT_EQ(children_of(t.world, t.root), (std::vector<Entity>{t.a, t.b, t.a1}));
             EXPECT_EQ(children_of(t.world, t.a), (std::vector<Entity>{t.a2}));
         }},
        {"last child leaving removes Children",
         [](Tree& t) { t.world.entity(t.a2x).remove_parent(); },
         [](Tree& t) { EXPECT_FALSE(t.world.has<Children>(t.a2)); }},
        {"despawn descendants keeps the entity",
         [](Tree& t) { despawn_descendants(t.world, t.a); },
         [](Tree& t) {
             EXPECT_TRUE(t.world.contains(t.a));
             // The component itself goes rather than staying as an empty list, in line with what
             // happens when the last child leaves.
             EXPECT_FALSE(t.world.has<Children>(t.a));
             EXPECT_FALSE(t.world.contains(t.a2x));
         }},
        {"commands: despawn recursive, detach, with_children",
         [](Tree& t) {
             CommandQueue q;
             Commands c(t.world, q);
             // Has to come before the recursive despawn. Once a2 is detached, it and a2x lie
             // outside the subtree of a; in the opposite order both would be removed along with
             // a1.
             c.entity(t.a2).remove_parent();
             c.entity(t.a).despawn_recursive();
             c.entity(t.b).with_children([](ChildBuilder& kids) {
                 kids.spawn(Marker{});
                 kids.spawn(Marker{});
             });
             q.apply(t.world);
         },
         [](Tree& t) {
             EXPECT_FALSE(t.world.contains(t.a1));
             EXPECT_TRUE(t.world.contains(t.a2x));
             EXPECT_EQ(children_of(t.world, t.b).size(), 2u);
             for (Entity kid : children_of(t.world, t.b)) EXPECT_TRUE(t.world.has<Marker>(kid));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        c.act(t);
        c.check(t);
    }
}

TEST(HierarchyDeathTest, CyclesStopTheProgram) {
    Tree t;
    // The chain up from a2x runs through a2 and a to root, so this link would close a loop and a
    // walk up the parents would never end.
    EXPECT_DEATH(t.world.entity(t.root).set_parent(t.a2x), "own ancestor");
    // The tree is still whole here, as the statement above ran in a child process. An entity as
    // its own parent is reported with a message of its own.
    EXPECT_DEATH(t.world.entity(t.a).set_parent(t.a), "own parent");
}
}  // namespace

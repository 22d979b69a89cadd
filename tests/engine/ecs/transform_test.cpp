/*
 * Checks how placement and visibility pass from parents to children, how messages sent from other
 * threads become world events, and that a name can be stored on an entity. The hierarchy tests
 * spawn entities with local values, link them with set_parent, run the matching propagate function
 * and then compare the derived components with values worked out by hand. The channel test follows
 * the same pattern: senders fill the channel, forward_channel_events moves the messages into the
 * world, and a reader with its own cursor takes them out.
 */
#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/epsilon.hpp>
#include <thread>
#include <vector>

#include "engine/ecs/channel.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"

namespace {
using namespace engine;

// All three components must agree to within 1e-4, since quarter turns built from half_pi leave
// small rounding errors that exact equality would reject.
bool near(const glm::vec3& a, const glm::vec3& b) { return glm::all(glm::epsilonEqual(a, b, 1e-4f)); }

TEST(Transform, RequiresGlobalTransformAndPropagatesDownTheHierarchy) {
    World world;
    Entity root = world.spawn(Transform::from_xyz(10, 0, 0).with_scale(glm::vec3(2)));
    Entity child = world.spawn(Transform::from_xyz(0, 1, 0).with_rotation(
        glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0))));
    Entity grandchild = world.spawn(Transform::from_xyz(0, 0, -1));
    Entity no_transform = world.spawn();
    Entity below_gap = world.spawn(Transform::from_xyz(5, 5, 5));
    world.entity(child).set_parent(root);
    world.entity(grandchild).set_parent(child);
    world.entity(no_transform).set_parent(root);
    // If propagation looked through the gap to the root, this entity would land at (10 + 2 * 5, 2
    // * 5, 2 * 5) = (20, 10, 10) instead of staying at (5, 5, 5).
    world.entity(below_gap).set_parent(no_transform);
    ASSERT_TRUE(world.has<GlobalTransform>(root));

    propagate_transforms(world);
    EXPECT_TRUE(near(world.get<GlobalTransform>(root)->translation(), {10, 0, 0}));
    // The root's scale applies to the child's offset before the root's position is added: (10, 0,
    // 0) + 2 * (0, 1, 0).
    EXPECT_TRUE(near(world.get<GlobalTransform>(child)->translation(), {10, 2, 0}));
    // The child's quarter turn about +Y maps -Z to -X; the root's scale doubles the length.
    EXPECT_TRUE(near(world.get<GlobalTransform>(grandchild)->translation(), {8, 2, 0}));
    // An entity whose parent has no transform is placed as a root.
    EXPECT_TRUE(near(world.get<GlobalTransform>(below_gap)->translation(), {5, 5, 5}));

    // The grandchild sets neither scale nor rotation itself. The 2 comes from the root and the
    // turn from the child, so the conversion has to recover inherited values.
    Transform back = world.get<GlobalTransform>(grandchild)->to_transform();
    EXPECT_TRUE(near(back.scale, glm::vec3(2)));
    EXPECT_TRUE(near(back.forward(), {-1, 0, 0}));

    // Unchanged globals are not marked changed.
    world.clear_trackers();
    // Only the child's local value changes. The grandchild's global moves with it, while the root
    // and below_gap come out as before and so must not appear in the query.
    world.get_mut<Transform>(child)->translation.y = 3;
    propagate_transforms(world);
    auto changed = world.query<Entity, Changed<GlobalTransform>>();
    std::vector<Entity> got;
    for (Entity e : changed) got.push_back(e);
    EXPECT_EQ(got, (std::vector<Entity>{child, grandchild}));
}

TEST(Transform, LookAtAndComposition) {
    Transform t = Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(near(t.forward(), {0, 0, -1}));
    t.look_at({5, 0, 5}, {0, 1, 0});
    EXPECT_TRUE(near(t.forward(), {1, 0, 0}));
    EXPECT_TRUE(near(t.up(), {0, 1, 0}));
    // Looking at its own position gives a direction of length zero, from which no rotation
    // follows, so the old one must be kept.
    Transform same = t.looking_at(t.translation, {0, 1, 0});
    EXPECT_EQ(same.rotation, t.rotation);

    Transform parent = Transform::from_xyz(1, 2, 3).with_scale(glm::vec3(2));
    Transform child = Transform::from_xyz(1, 0, 0);
    glm::vec3 composed = parent.mul_transform(child).translation;
    // Column 3 of the child's matrix is its translation with w = 1, so the product is the child's
    // origin as the parent places it: (1, 2, 3) + 2 * (1, 0, 0) = (3, 2, 3).
    glm::vec3 via_matrix = glm::vec3(parent.compute_matrix() * child.compute_matrix()[3]);
    EXPECT_TRUE(near(composed, via_matrix));
    EXPECT_TRUE(near(composed, {3, 2, 3}));
}

// The settings given to a chain of three entities, and whether each should end up visible.
struct VisCase {
    const char* name;
    Visibility root, mid, leaf;
    bool root_visible, mid_visible, leaf_visible;
};

TEST(Visibility, InheritsDownTheHierarchy) {
    const VisCase cases[] = {
        {"all inherited", Visibility::Inherited, Visibility::Inherited, Visibility::Inherited, true, true, true},
        {"hidden root hides all", Visibility::Hidden, Visibility::Inherited, Visibility::Inherited, false, false, false},
        {"visible overrides hidden parent", Visibility::Hidden, Visibility::Visible, Visibility::Inherited, false, true,
         true},
        {"hidden in the middle", Visibility::Visible, Visibility::Hidden, Visibility::Inherited, true, false, false},
        {"visible leaf under hidden", Visibility::Inherited, Visibility::Hidden, Visibility::Visible, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Entity root = world.spawn(c.root), mid = world.spawn(c.mid), leaf = world.spawn(c.leaf);
        world.entity(mid).set_parent(root);
        world.entity(leaf).set_parent(mid);
        propagate_visibility(world);
        EXPECT_EQ(world.get<InheritedVisibility>(root)->visible, c.root_visible);
        EXPECT_EQ(world.get<InheritedVisibility>(mid)->visible, c.mid_visible);
        EXPECT_EQ(world.get<InheritedVisibility>(leaf)->visible, c.leaf_visible);
    }
}

TEST(Channel, ManyThreadsSendAndTheWorldForwardsAsEvents) {
    World world;
    auto [sender, receiver] = channel<int>();
    add_channel_event(world, std::move(receiver));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([s = sender, t] {
            for (int i = 0; i < 250; ++i) s.send(t * 1000 + i);
        });
    // All senders must have finished before the forwarding, or the count of 4 * 250 messages below
    // would depend on timing.
    for (auto& th : threads) th.join();
    forward_channel_events<int>(world);
    EventCursor<int> cursor;
    EventReader<int> reader(world, cursor);
    // Starts at -1 so that each thread's first message, i = 0, already counts as greater.
    std::vector<int> per_thread_last(4, -1);
    std::size_t n = 0;
    for (int v : reader.read()) {
        ++n;
        // Undoes the senders' packing: 2037 is message 37 of thread 2. This works because i stays
        // below 1000.
        int t = v / 1000, i = v % 1000;
        EXPECT_GT(i, per_thread_last[t]) << "one sender's messages keep their order";
        per_thread_last[t] = i;
    }
    EXPECT_EQ(n, 1000u);
    // The channel was drained by the first forwarding and the cursor has read everything, so a
    // second one must deliver nothing again.
    forward_channel_events<int>(world);
    EXPECT_TRUE(EventReader<int>(world, cursor).is_empty());
}

TEST(ChannelDeathTest, SecondRegistrationStops) {
    World world;
    add_channel_event(world, channel<int>().second);
    // The statement runs in a child process, so the stop ends that process and not the test run.
    EXPECT_DEATH(add_channel_event(world, channel<int>().second), "this event channel is already initialized");
}

TEST(Name, IsAComponent) {
    World world;
    Entity e = world.spawn(Name("Volume"));
    EXPECT_EQ(world.get<Name>(e)->as_str(), "Volume");
}
}  // namespace

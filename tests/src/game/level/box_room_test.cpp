// Box rooms: the meshes and walls built from a drill's three sizes, their colliders against shot
// rays, and the room's life across a restart and the drill's end.

#include <gtest/gtest.h>

#include <cmath>

#include "../drill/drill_fixture.hpp"
#include "engine/render/components.hpp"
#include "quorvex/game/level/level.hpp"

using namespace drill_test;
using qv_config::game_config::GameSettings;
using state::AppState;
using state::GamePhase;
namespace ep = engine::physics;

namespace {

// Sends one ray through the physics context. Collider changes are applied and the query pipeline
// refreshed first, in that order, so the ray meets the colliders as they stand now and not as some
// earlier frame left them.
std::optional<ep::RayHit> shot(DrillApp& drill, glm::vec3 origin, glm::vec3 direction) {
    World& world = drill.app.world();
    ep::apply_collider_changes(world);
    ep::update_query_pipeline(world);
    return world.resource<ep::PhysicsContext>().cast_ray(
        origin, direction, 1'000'000.0f, true, ep::QueryFilter{.groups = ep::CollisionGroups{ep::ALL_GROUPS, ep::GROUP_1}});
}

}  // namespace

TEST(BoxRoom, MeshesRepeatTheGridOncePerWorldUnit) {
    const auto meshes = level::box_room_meshes({32.0f, 18.0f, 25.0f});
    // Each mesh spans two of the room's sizes, halved, and is 0.01 thick: 32 / 2 = 16 and 25 / 2 =
    // 12.5 for the first. The UVs run over the same two sizes unhalved, here 32 and 25.
    const glm::vec3 half_extents[3] = {{16.0f, 0.005f, 12.5f}, {0.005f, 9.0f, 12.5f}, {16.0f, 9.0f, 0.005f}};
    const glm::vec2 uv_max[3] = {{32.0f, 25.0f}, {18.0f, 25.0f}, {32.0f, 18.0f}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto box = meshes[i].compute_aabb();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->center, glm::vec3(0.0f));
        for (int axis = 0; axis < 3; ++axis) EXPECT_FLOAT_EQ(box->half_extents[axis], half_extents[i][axis]);
        // The bounds start inverted, so the first UV replaces both of them.
        glm::vec2 lo(1e9f), hi(-1e9f);
        for (const glm::vec2& uv : meshes[i].uvs) {
            lo = glm::min(lo, uv);
            hi = glm::max(hi, uv);
        }
        EXPECT_EQ(lo, glm::vec2(0.0f));
        EXPECT_EQ(hi, uv_max[i]);
    }
}

// The built-in drill's room is 32 x 18 x 25 around the player's spawn point (0, 0, 7.5).
TEST(BoxRoom, TheDrillIsPlayedInsideItsRoomAndTheRoomLastsUntilTheDrillEnds) {
    GameSettings settings;
    settings.duration = 60.0;
    DrillApp drill(settings);
    // The camera gets a sky before play starts, so that finding none afterwards proves the room
    // removed it.
    drill.app.world().insert(drill.camera, engine::render::Skybox{});
    drill.play();
    ASSERT_EQ(drill.phase(), GamePhase::Play);

    struct Wall {
        glm::vec3 translation;
        glm::vec3 half_extents;
    };
    // The walls are centred on the faces of a box around the world origin: 18 / 2 = 9 up and down,
    // 32 / 2 = 16 to the sides, 25 / 2 = 12.5 in front and behind. The half thickness of 0.01 puts
    // each inner face 0.01 further in, at 8.99, 15.99 and 12.49.
    const Wall expected[6] = {
        {{0, -9, 0}, {16, 0.01f, 12.5f}}, {{0, 9, 0}, {16, 0.01f, 12.5f}},  {{16, 0, 0}, {0.01f, 9, 12.5f}},
        {{-16, 0, 0}, {0.01f, 9, 12.5f}}, {{0, 0, -12.5f}, {16, 9, 0.01f}}, {{0, 0, 12.5f}, {16, 9, 0.01f}},
    };
    std::vector<std::pair<glm::vec3, glm::vec3>> walls;
    for (auto [transform, collider, groups] :
         drill.app.world().query<const Transform&, const ep::Collider&, const ep::CollisionGroups*,
                                 With<level::LevelEnvironment>>()) {
        EXPECT_EQ(collider.kind, ep::Collider::Kind::Cuboid);
        // Default groups: shots and the player meet the walls.
        EXPECT_EQ(groups, nullptr);
        walls.emplace_back(transform.translation, collider.dims);
    }
    // Six walls for six distinct expectations: once each expectation is found below, there is no
    // room for a duplicate or a stray wall.
    ASSERT_EQ(walls.size(), 6u);
    for (const Wall& wall : expected) {
        const bool found = std::any_of(walls.begin(), walls.end(), [&](const auto& w) {
            return w.first == wall.translation && w.second == wall.half_extents;
        });
        EXPECT_TRUE(found) << wall.translation.x << ", " << wall.translation.y << ", " << wall.translation.z;
    }
    // A box room has no sky.
    EXPECT_FALSE(drill.app.world().has<engine::render::Skybox>(drill.camera));

    // Shots from the spawn point in every direction stop at the wall's inner face.
    const glm::vec3 eye(0.0f, 0.0f, 7.5f);
    struct Ray {
        glm::vec3 direction;
        glm::vec3 point;
    };
    // The diagonal directions use the square root of one half to have length 1. Going up and
    // right, the ceiling comes first, after 8.99 on both axes. Going down and back, the wall is
    // 12.49 - 7.5 = 4.99 away in z, so the ray has also dropped 4.99.
    const float s = std::sqrt(0.5f);
    const Ray rays[] = {
        {{0, 1, 0}, {0, 8.99f, 7.5f}},      {{0, -1, 0}, {0, -8.99f, 7.5f}},   {{1, 0, 0}, {15.99f, 0, 7.5f}},
        {{-1, 0, 0}, {-15.99f, 0, 7.5f}},   {{0, 0, 1}, {0, 0, 12.49f}},       {{s, s, 0}, {8.99f, 8.99f, 7.5f}},
        {{0, -s, s}, {0, -4.99f, 12.49f}},
    };
    for (const Ray& ray : rays) {
        const auto hit = shot(drill, eye, ray.direction);
        ASSERT_TRUE(hit.has_value());
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(hit->point[axis], ray.point[axis], 1e-3f);
        EXPECT_FALSE(drill.app.world().has<target::Target>(hit->entity));
    }

    // A restart keeps the one room; leaving the drill takes it.
    drill.request(GamePhase::Countdown);
    drill.frames(2);
    // Twelve would mean a second room was built over the first, zero that the restart cleared it.
    EXPECT_EQ(drill.count<With<level::LevelEnvironment>>(), 6u);
    drill.request(AppState::Menu);
    drill.frames(2);
    EXPECT_EQ(drill.count<With<level::LevelEnvironment>>(), 0u);
}

// Bullet tracers headless: where a streak is and how long it is over time, how hits are paired
// with the pool, and the brightness rule of a shared material.

#include <gtest/gtest.h>

#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/asset/assets.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "quorvex/game/weapon/model/tracer.hpp"
#include "qv_config/game_config/game_config.hpp"

namespace {

using namespace quorvex::game::weapon::model;
using namespace quorvex::game::weapon::model::tracer;
using quorvex::game::player::BulletHitEvent;
namespace er = engine::render;
using engine::Duration;
using engine::Entity;

struct TracerWorld {
    engine::World world;
    engine::EventCursor<BulletHitEvent> cursor;
    Entity muzzle;

    explicit TracerWorld(std::size_t pellets = 1, bool with_muzzle = true) {
        auto& settings = world.init_resource<qv_config::game_config::GameSettings>();
        if (pellets != 1) {
            settings.weapon.shotgun = qv_config::game_config::weapon::ShotgunConfig{};
            settings.weapon.shotgun->pattern.resize(pellets);
        }
        auto& meshes = world.init_resource<engine::asset::Assets<er::Mesh>>();
        world.init_resource<engine::asset::Assets<er::Material>>();
        quorvex::game::mesh::GlobalMeshes shared;
        shared.quad = meshes.add(er::quad(glm::vec2(1.0f)));
        world.insert_resource(std::move(shared));
        world.insert_resource(quorvex::game::assets::ImageAssets{});
        world.insert_resource(engine::Time<>{});
        world.add_event<BulletHitEvent>();
        if (with_muzzle)
            muzzle = world.spawn(MuzzleFlash{}, engine::GlobalTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0))));
        create_tracer_pool(world);
    }

    std::vector<Entity> tracers() {
        std::vector<Entity> out;
        for (Entity e : world.query<Entity, engine::With<BulletTracer>>()) out.push_back(e);
        return out;
    }
    void hit(glm::vec3 point, bool tracer = true) {
        BulletHitEvent event;
        event.point = point;
        event.tracer = tracer;
        world.send_event(event);
    }
    // One frame: the hits are fired, then every tracer moves on by `delta`.
    void frame(Duration delta) {
        tracer_fire(world, engine::Local<engine::EventCursor<BulletHitEvent>>(cursor));
        world.resource_mut<engine::Time<>>().advance_by(delta);
        tracer_update(world);
    }
    const engine::Transform& transform(Entity e) { return *world.get<engine::Transform>(e); }
    float brightness() {
        const auto& handle = world.get<er::MeshMaterial3d>(tracers().front())->material;
        return world.resource<engine::asset::Assets<er::Material>>().get(handle)->standard.base_color.a;
    }
};

TEST(BulletTracer, StreakShrinksTowardsTheHitAtItsSpeed) {
    TracerWorld t;
    const Entity tracer = t.tracers().front();
    const glm::vec3 start(0, 1, 0), end(0, 1, -15);
    t.hit(end);
    // Each update shows the streak at the tracer's age and then ages it by the frame.
    struct Row {
        double age;    // seconds since the shot, as the update sees it
        double frame;  // the frame's length that follows
        float half_length;
        glm::vec3 centre;
    };
    // 15 units at 150 units a second: whole at once, half 0.05 s later, gone after 0.1 s.
    const Row rows[] = {
        {0.0, 0.05, 7.5f, {0, 1, -7.5f}},
        {0.05, 0.04, 3.75f, {0, 1, -11.25f}},
        {0.09, 0.02, 0.75f, {0, 1, -14.25f}},
        {0.11, 0.02, 0.0f, {0, 1, -14.25f}},  // gone, left where it was
    };
    tracer_fire(t.world, engine::Local<engine::EventCursor<BulletHitEvent>>(t.cursor));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.age);
        t.world.resource_mut<engine::Time<>>().advance_by(Duration::from_secs_f64(row.frame));
        tracer_update(t.world);
        EXPECT_NEAR(t.transform(tracer).scale.x, row.half_length, 1e-4f);
        EXPECT_NEAR(glm::distance(t.transform(tracer).translation, row.centre), 0.0f, 1e-4f);
        EXPECT_EQ(t.transform(tracer).scale.y, 0.006f);
    }
    // The quad's X axis lies along the shot, so its X scale is its length.
    const glm::vec3 along = t.transform(tracer).rotation * glm::vec3(1, 0, 0);
    EXPECT_NEAR(std::abs(glm::dot(along, glm::normalize(end - start))), 1.0f, 1e-5f);

    // A hit 1.5 units away shows for 0.01 s at most.
    TracerWorld near;
    near.hit({0, 1, -1.5f});
    near.frame(Duration::from_millis(10));
    EXPECT_GT(near.transform(near.tracers().front()).scale.x, 0.0f);
    near.world.resource_mut<engine::Time<>>().advance_by(Duration::from_micros(500));
    tracer_update(near.world);
    EXPECT_NEAR(near.transform(near.tracers().front()).scale.x, 0.0f, 1e-5f);
}

TEST(BulletTracer, HitsArePairedWithThePoolInOrder) {
    // One tracer, three hits in one frame, one of them without a tracer: the first fires, the
    // second is dropped, the third waits for the next frame.
    TracerWorld single;
    const Entity tracer = single.tracers().front();
    single.hit({0, 0, -5}, false);
    single.hit({0, 0, -10});
    single.hit({0, 0, -20});
    single.hit({0, 0, -30});
    single.frame(Duration::from_millis(1));
    EXPECT_EQ(single.world.get<BulletTracer>(tracer)->end, glm::vec3(0, 0, -10));
    EXPECT_EQ(single.world.get<BulletTracer>(tracer)->start, glm::vec3(0, 1, 0));
    single.frame(Duration::from_millis(1));
    EXPECT_EQ(single.world.get<BulletTracer>(tracer)->end, glm::vec3(0, 0, -30));
    single.frame(Duration::from_millis(1));
    EXPECT_EQ(single.world.get<BulletTracer>(tracer)->end, glm::vec3(0, 0, -30)) << "nothing left unread";

    // A seven-pellet volley fires all seven.
    TracerWorld shotgun(7);
    ASSERT_EQ(shotgun.tracers().size(), 7u);
    for (int i = 0; i < 7; ++i) shotgun.hit({float(i), 0, -10});
    shotgun.frame(Duration::from_millis(1));
    std::vector<float> xs;
    for (Entity e : shotgun.tracers()) xs.push_back(shotgun.world.get<BulletTracer>(e)->end.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 4, 5, 6}));

    // Without a muzzle flash the hits are used up and the tracers keep their state.
    TracerWorld bare(1, false);
    bare.hit({0, 0, -10});
    bare.frame(Duration::from_millis(1));
    EXPECT_EQ(bare.world.get<BulletTracer>(bare.tracers().front())->end, glm::vec3(0.0f));
    bare.world.spawn(MuzzleFlash{}, engine::GlobalTransform{});
    bare.frame(Duration::from_millis(1));
    EXPECT_EQ(bare.world.get<BulletTracer>(bare.tracers().front())->end, glm::vec3(0.0f));
}

TEST(BulletTracer, FullBrightnessAtMostEveryFourTenthsOfASecond) {
    TracerWorld t;
    t.frame(Duration::from_secs(1));  // a pause before the first shot
    const float expected[] = {3.0f, 0.05f, 0.3f, 0.55f, 0.8f, 3.0f, 0.05f};
    for (float brightness : expected) {
        t.hit({0, 0, -10});
        t.frame(Duration::from_millis(100));
        EXPECT_NEAR(t.brightness(), brightness, 1e-5f);
    }
    // A pool made just now starts dark: its first streak waits for the 0.4 s to pass.
    TracerWorld fresh;
    fresh.hit({0, 0, -10});
    fresh.frame(Duration::from_millis(16));
    EXPECT_EQ(fresh.brightness(), 0.0f);
}

}  // namespace

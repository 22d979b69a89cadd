// The emitters and decals driven by the frame's hit and death events, in a headless app.

#include <gtest/gtest.h>

#include "engine/app/app.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/event.hpp"
#include "engine/render/components.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/visual/decal/decal.hpp"
#include "quorvex/game/visual/particles/particles.hpp"
#include "quorvex/game/weapon/weapon.hpp"

using namespace quorvex::game;
using engine::Entity;
using engine::render::EffectProperties;
using engine::render::EffectSpawner;
using player::BulletHitEvent;
using qv_config::user_config::TargetDespawnAnimation;
using qv_config::user_config::UserSettings;

namespace {

// A small world with one emitter of each sort and two shooters. Tests send events into it, run a
// single system by hand and then look at the emitters.
struct Drill {
    engine::App app;
    // A reference into app, so app must stay declared above it: members are initialized in the
    // order they are declared.
    engine::World& world = app.world();
    Entity spark, smoke, blue, semi, automatic;

    Drill() {
        app.add_event<BulletHitEvent>();
        app.add_event<target::death::SpawnTargetDeath>();
        world.insert_resource(UserSettings{});
        // Spark and smoke carry the same marker, so a shown hit moves and fires both. They start
        // with no burst pending, so whatever burst() reports was caused by a system.
        spark = world.spawn(engine::Transform{}, EffectProperties{}, EffectSpawner{false},
                            visual::particles::OnBulletHitEffect{});
        smoke = world.spawn(engine::Transform{}, EffectProperties{}, EffectSpawner{false},
                            visual::particles::OnBulletHitEffect{});
        blue = world.spawn(engine::Transform{}, EffectProperties{}, EffectSpawner{false},
                           visual::particles::TargetExplosionffect{});
        qv_config::game_config::weapon::WeaponConfig config;
        // The first loadout is made while the config still has its defaults, the second after
        // automatic is switched on. The tests rely on the default being semi-automatic.
        semi = world.spawn(weapon::Loadout(config));
        config.automatic = true;
        automatic = world.spawn(weapon::Loadout(config));
    }

    void hit(Entity shooter, bool on_target, glm::vec3 point, glm::vec3 normal) {
        BulletHitEvent e;
        // A hit on a target is told from a hit on the level by whether target is set. The entity
        // itself has no components.
        if (on_target) e.target = world.spawn();
        e.shooter = shooter;
        e.point = point;
        e.normal = normal;
        world.send_event(e);
    }
    void run_hits() { ASSERT_TRUE(engine::run_system_cached(world, visual::particles::spawn_bullet_particles)); }
    // Reads the pending flag and clears it in one go, so a later call reports only bursts asked
    // for since then.
    bool burst(Entity e) { return std::exchange(world.get_mut<EffectSpawner>(e)->pending, false); }
};

} // namespace

TEST(HitParticles, EmittersMoveToTheLastShownHitOfTheFrame) {
    Drill d;
    d.hit(d.semi, false, {1, 2, 3}, {0, 0, 1});
    d.hit(d.semi, true, {4, 5, 6}, {1, 0, 0});
    // This hit comes last but is filtered out, so the emitters must end at (4, 5, 6), the last hit
    // that is shown, and not at (7, 8, 9).
    d.hit(d.automatic, false, {7, 8, 9}, {0, 1, 0});  // automatic weapons show nothing by default
    d.run_hits();
    for (Entity e : {d.spark, d.smoke}) {
        EXPECT_TRUE(d.burst(e));
        EXPECT_EQ(d.world.get<engine::Transform>(e)->translation, glm::vec3(4, 5, 6));
        EXPECT_EQ(*d.world.get<EffectProperties>(e)->find("normal"), glm::vec3(1, 0, 0));
    }
    EXPECT_FALSE(d.burst(d.blue));

    // With this on, a hit on the level shows nothing. The target hit from the first run is still
    // in the event queue, so the system also has to keep its reading place between runs, or that
    // hit would burst again here.
    d.world.resource_mut<UserSettings>().visual.on_hit_target = true;
    d.hit(d.semi, false, {1, 1, 1}, {0, 0, 1});
    d.run_hits();
    EXPECT_FALSE(d.burst(d.spark));
    // A shooter without a loadout counts as semi-automatic.
    d.hit(d.world.spawn(), true, {2, 2, 2}, {0, 0, 1});
    d.run_hits();
    EXPECT_TRUE(d.burst(d.spark));
}

TEST(DeathParticles, OnlyKillsWithTheExplodeAnimationBurst) {
    Drill d;
    // Sends one death and runs the system at once, so each check below concerns a single event.
    auto death = [&](std::uint8_t kind, glm::vec3 at) {
        d.world.send_event(target::death::SpawnTargetDeath{engine::Transform::from_translation(at), d.world.spawn(), kind});
        ASSERT_TRUE(engine::run_system_cached(d.world, visual::particles::spawn_target_death_particles));
    };
    death(1, {1, 1, 1});  // the default animation is Holo
    EXPECT_FALSE(d.burst(d.blue));
    d.world.resource_mut<UserSettings>().visual.target_despawn_animation = TargetDespawnAnimation::Explode;
    // Explode is now on, so kind alone decides: 0 must not burst and 2 must.
    death(0, {2, 2, 2});
    EXPECT_FALSE(d.burst(d.blue));
    death(2, {3, 3, 3});
    EXPECT_TRUE(d.burst(d.blue));
    EXPECT_EQ(d.world.get<engine::Transform>(d.blue)->translation, glm::vec3(3, 3, 3));
    // Deaths must leave the bullet hit emitters alone.
    EXPECT_FALSE(d.burst(d.spark));
}

TEST(BulletHoles, OneDecalPerLevelHitWhileTheSettingIsOn) {
    Drill d;
    auto& meshes = d.world.init_resource<engine::asset::Assets<engine::render::Mesh>>();
    auto& materials = d.world.init_resource<engine::asset::Assets<engine::render::Material>>();
    d.world.insert_resource(mesh::GlobalMeshes{{}, {}, meshes.add(engine::render::quad(glm::vec2(1.0f)))});
    material::GlobalMaterials global;
    global.bullet_hole = materials.add({});
    d.world.insert_resource(global);
    // Runs the system once and returns every hole in the world, not just the new ones, so the
    // counts add up from call to call.
    auto decals = [&] {
        EXPECT_TRUE(engine::run_system_cached(d.world, visual::decal::bullet_holes));
        std::vector<engine::Transform> out;
        for (auto [t, hole] : d.world.query<const engine::Transform&, const visual::decal::BulletHole&>()) out.push_back(t);
        return out;
    };
    d.hit(d.semi, false, {0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(decals().empty());  // off by default; the hit is left to other readers
    d.world.update_events();
    // Events last for two updates, so the second one drops the hit sent while the setting was off.
    // Otherwise it could be drawn once the setting is on and upset the counts below.
    d.world.update_events();

    d.world.resource_mut<UserSettings>().visual.bullet_holes = true;
    d.hit(d.semi, true, {0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(decals().empty());  // targets get none
    d.hit(d.semi, false, {1, 0, 0}, {0, 0, 1});
    d.hit(d.semi, false, {2, 0, 0}, {0, 0, 1});
    d.hit(d.semi, false, {3, 0, 0}, {0, 1, 0});
    auto made = decals();
    ASSERT_EQ(made.size(), 3u);
    // Both holes have the same normal, so their rotations can differ only by the roll.
    EXPECT_NE(made[0].rotation, made[1].rotation);  // each has its own roll
    // The third hit has normal +Y at height 0, so its decal is raised to y = 0.01. Using index 2
    // relies on the query returning the holes in the order they were spawned.
    EXPECT_NEAR(made[2].translation.y, 0.01f, 1e-6f);
    for (auto [e, hole] : d.world.query<Entity, const visual::decal::BulletHole&>()) {
        // The marker lets a restart clear the holes along with the rest of the run.
        EXPECT_TRUE(d.world.has<state::RemoveOnRestart>(e));
        EXPECT_TRUE(d.world.has<engine::render::Mesh3d>(e));
    }
}

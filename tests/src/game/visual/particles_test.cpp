/*
 * Checks which hits and target deaths give sparks under the visual settings, what the effect
 * builders write into a fresh particle, and how live particles come and go with the app's states.
 * The early tests call plain functions with hand-made settings and need no app. The last one runs
 * ParticlesPlugin in an app on a manual clock, where a state asked for through NextState is
 * entered during the next update, so its requests build on one another and must keep their order.
 */
#include <gtest/gtest.h>

#include "engine/app/app.hpp"
#include "engine/ecs/name.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/visual/particles/particles.hpp"

using namespace quorvex::game::visual::particles;
using engine::render::EffectProperties;
using engine::render::Particle;
using engine::render::ParticleRandom;
using engine::render::PropertyReader;
using qv_config::user_config::TargetDespawnAnimation;
using qv_config::user_config::UserSettings;
using qv_config::user_config::VisualSettings;

TEST(HitEffects, SettingsDecideWhichHitsShowSparks) {
    struct Case {
        bool on_hit_effect, on_hit_effect_auto, on_hit_target, hit_target, automatic, shown;
    };
    // The rows fit one rule: on_hit_effect must be on, an automatic weapon also needs
    // on_hit_effect_auto, and on_hit_target also needs hit_target. The third row fails on its
    // automatic weapon alone.
    const Case cases[] = {
        // Defaults: semi-automatic hits show it, on walls too; automatic ones do not.
        {true, false, false, false, false, true},
        {true, false, false, true, false, true},
        {true, false, false, true, true, false},
        {true, true, false, false, true, true},
        // Only target hits: the level shows nothing, whatever the weapon.
        {true, true, true, false, false, false},
        {true, true, true, false, true, false},
        {true, true, true, true, true, true},
        {false, true, false, true, false, false},
    };
    for (const auto& c : cases) {
        VisualSettings v;
        v.on_hit_effect = c.on_hit_effect;
        v.on_hit_effect_auto = c.on_hit_effect_auto;
        v.on_hit_target = c.on_hit_target;
        // A failure prints the five inputs as digits in field order, so 10011 is the third row.
        EXPECT_EQ(shows_hit_effect(v, c.hit_target, c.automatic), c.shown)
            << c.on_hit_effect << c.on_hit_effect_auto << c.on_hit_target << c.hit_target << c.automatic;
    }
    VisualSettings v;
    // Kinds 1 and 2 spark under Explode while kind 0 does not; Dissolve shows none even for kind
    // 1.
    for (auto [animation, kind, shown] :
         {std::tuple{TargetDespawnAnimation::Explode, 1, true}, std::tuple{TargetDespawnAnimation::Explode, 2, true},
          std::tuple{TargetDespawnAnimation::Explode, 0, false}, std::tuple{TargetDespawnAnimation::Dissolve, 1, false}}) {
        v.target_despawn_animation = animation;
        EXPECT_EQ(shows_death_sparks(v, static_cast<std::uint8_t>(kind)), shown);
    }
    // The setting is optional, and an empty one counts as no sparks, even for a kind that sparks
    // under Explode.
    v.target_despawn_animation.reset();
    EXPECT_FALSE(shows_death_sparks(v, 1));
}

TEST(ParticleEffects, BurstsStartWithTheirRandomRanges) {
    // The fixed seed gives the same draws on each run, so a failure can be repeated.
    ParticleRandom random(7);
    auto spark = build_spark_effect();
    auto smoke = build_smoke_effect();
    EXPECT_EQ(spark.spawn_count, 4u);
    EXPECT_EQ(smoke.spawn_count, 4u);
    EffectProperties props;
    props.set("normal", {0.0f, 0.0f, 1.0f});
    for (int i = 0; i < 200; ++i) {
        Particle p;
        spark.init(p, PropertyReader(spark.properties, &props), random);
        float speed = glm::length(p.velocity);
        EXPECT_GE(speed, 20.0f);
        EXPECT_LT(speed, 20.5f + 1e-3f);
        EXPECT_FLOAT_EQ(p.lifetime, 0.2f);
        // normal + an offset in [-0.2, 0.4) per axis, then normalised.
        glm::vec3 d = p.velocity / speed;
        // The worst draw has z at 1 - 0.2 = 0.8 with x and y near 0.4, which normalises to about
        // 0.82, so 0.6 leaves room.
        EXPECT_GT(d.z, 0.6f);

        Particle s;
        smoke.init(s, PropertyReader(smoke.properties, &props), random);
        EXPECT_GE(glm::length(s.velocity), 1.0f - 1e-4f);
        EXPECT_LT(glm::length(s.velocity), 1.2f + 1e-4f);
        EXPECT_GE(s.rotation, 0.0f);
        EXPECT_LT(s.rotation, 6.2831855f);
        // Offsets in [-0.1, 0): the smoke leans towards -x and -y.
        EXPECT_LE(s.velocity.x, 0.0f);
        EXPECT_LE(s.velocity.y, 0.0f);
    }
    // Without a normal (the blue sparks) the direction is the offset alone.
    Particle blue;
    build_blue_spark_effect().init(blue, PropertyReader(spark.properties, nullptr), random);
    // The tolerance spans 20.0 to 20.5, the same speed range as the sparks above.
    EXPECT_NEAR(glm::length(blue.velocity), 20.25f, 0.25f);
}

TEST(ParticleEffects, LooksOverLifetime) {
    auto spark = build_spark_effect();
    EXPECT_EQ(spark.color.sample(0.0f), glm::vec4(16, 16, 16, 1));
    EXPECT_EQ(spark.color.sample(1.0f), glm::vec4(8, 0, 0, 0));
    EXPECT_EQ(spark.size.sample(0.1f), glm::vec3(0.4f, 0.04f, 1.0f));
    EXPECT_EQ(build_blue_spark_effect().color.sample(0.6f), glm::vec4(0, 0, 8, 1));
    // The projectile dot: invisible for 0.02 s of its 10000 s life, fully bright from 0.05 s.
    auto dot = build_projectile_effect();
    EXPECT_EQ(dot.color.sample(0.01f / 10000.0f).a, 0.0f);
    // Samples take a fraction of the lifetime, hence the division by 10000. 0.035 s lies halfway
    // between 0.02 s and 0.05 s, so the alpha is half.
    EXPECT_NEAR(dot.color.sample(0.035f / 10000.0f).a, 0.5f, 1e-3f);
    EXPECT_EQ(dot.color.sample(0.05f / 10000.0f).a, 1.0f);
}

TEST(ParticleLifecycle, BurstsBelongToTheDrill) {
    namespace st = quorvex::game::state;
    engine::App app;
    st::add_states(app);
    // A spark lives 0.2 s, which is twenty of these 10 ms steps, so sparks missing an update or
    // two after a burst were cleared and did not just run out.
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(10)));
    app.insert_resource(quorvex::game::assets::ImageAssets{});
    app.insert_resource(UserSettings{});
    app.add_event<quorvex::game::player::BulletHitEvent>();
    app.add_event<quorvex::game::target::death::SpawnTargetDeath>();
    app.add_plugins(ParticlesPlugin{});
    // The type of the value picks which NextState is written, so one lambda serves both AppState
    // and GamePhase.
    auto request = [&](auto value) {
        app.world().resource_mut<engine::NextState<decltype(value)>>().set(value);
        app.update();
    };
    app.update();
    request(st::AppState::Menu);  // loading ends: the emitters are made and burst once
    auto flying = [&] {
        std::size_t n = 0;
        for (const auto& state : app.world().query<const engine::render::ParticleState&>()) n += state.particles.size();
        return n;
    };
    std::size_t emitters = 0;
    // The name check alone would pass with no emitter at all; the count after the loop closes that
    // gap.
    for (auto [name, emitter] : app.world().query<const engine::Name&, const engine::render::ParticleEffect3d&>()) {
        ++emitters;
        EXPECT_TRUE(name.text == "SparkParticleEffect" || name.text == "BlueSparkParticleEffect" ||
                    name.text == "SmokeParticleEffect")
            << name.text;
    }
    EXPECT_EQ(emitters, 3u);
    EXPECT_TRUE(app.world().contains_resource<GlobalParticleEffects>());
    EXPECT_GT(flying(), 0u);

    request(st::AppState::InGame(false, false));
    request(st::GamePhase::Countdown);
    EXPECT_EQ(flying(), 0u);
    request(st::GamePhase::Play);
    // Restarting the spawners by hand makes a burst without sending a hit event, so the next
    // countdown has particles to clear.
    for (auto& spawner : app.world().query<engine::render::EffectSpawner&>()) spawner.restart();
    app.update();
    EXPECT_GT(flying(), 0u);
    request(st::GamePhase::Countdown);  // a restart
    EXPECT_EQ(flying(), 0u);
    request(st::GamePhase::Play);
    for (auto& spawner : app.world().query<engine::render::EffectSpawner&>()) spawner.restart();
    app.update();
    request(st::AppState::Menu);  // leaving the drill
    EXPECT_EQ(flying(), 0u);
}

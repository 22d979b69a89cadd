// Scripted rules: counting events, firing on thresholds within repetition limits, time rules.

#include <gtest/gtest.h>

#include <limits>

#include "drill_fixture.hpp"
#include "engine/app/one_shot.hpp"
#include "quorvex/game/script/condition.hpp"
#include "quorvex/game/script/script.hpp"
#include "quorvex/game/weapon/weapon.hpp"

using namespace drill_test;
using namespace qv_config::game_config::action;
using quorvex::game::script::condition::ScriptEventCounter;
using quorvex::game::script::condition::ScriptTimeCounter;

namespace {

struct Fired {
    std::vector<ScriptAction> actions;
};

void collect(EventReader<ScriptAction> actions, ResMut<Fired> fired) {
    for (const auto& a : actions.read()) fired->actions.push_back(a);
}

// The counters a drill's rules become, fed events by hand.
struct Rules {
    World world;
    explicit Rules(std::vector<ScriptRule> rules, double duration = 60.0) {
        qv_config::game_config::GameSettings settings;
        settings.duration = duration;
        settings.dynamic_actions = std::move(rules);
        world.insert_resource(std::move(settings));
        world.insert_resource(Fired{});
        world.init_resource<drill::GameDuration>();
        world.add_event<ScriptAction>();
        world.add_event<player::BulletHitEvent>();
        world.add_event<target::death::SpawnTargetDeath>();
        world.add_event<target::TargetSpawnEvent>();
        world.add_event<audio::SoundEvent>();
        world.add_event<weapon::ClipEmpty>();
        EXPECT_TRUE(engine::run_system_cached(world, script::setup_scripts).has_value());
    }
    template <class E>
    std::size_t send(E event) {
        world.send_event(std::move(event));
        EXPECT_TRUE(engine::run_system_cached(world, script::condition::read_script_event<E>).has_value());
        return drain();
    }
    std::size_t at(double seconds) {
        auto& clock = world.resource_mut<drill::GameDuration>();
        clock.timer = Timer(Duration::from_secs(1000), TimerMode::Once);
        clock.timer.tick(Duration::from_secs_f64(seconds));
        EXPECT_TRUE(engine::run_system_cached(world, script::condition::read_script_time).has_value());
        return drain();
    }
    std::size_t drain() {
        world.resource_mut<Fired>().actions.clear();
        EXPECT_TRUE(engine::run_system_cached(world, collect).has_value());
        return world.resource<Fired>().actions.size();
    }
};

const ScriptAction end{EndGame{}};
const ScriptAction grow{EditTargetSize{0.5f}};

}  // namespace

TEST(ScriptRules, EventRulesFireOnTheirCountWithinTheirRepetitions) {
    const player::BulletHitEvent hit{.target = Entity{1, 0}};
    const player::BulletHitEvent miss{};
    Rules rules({{Hit{3}, {end, grow}, 2},
                 {Miss{1}, {grow}, 0},
                 {Kill{0}, {end}, 0},
                 {Spawn{2}, {}, 1},
                 {Shot{2}, {grow}, 0},
                 {ClipEmpty{}, {end}, 2}});
    std::vector<std::size_t> hit_fires;
    for (int i = 0; i < 9; ++i) hit_fires.push_back(rules.send(hit));
    // Both actions at the 3rd and 6th hit, then never again.
    EXPECT_EQ(hit_fires, (std::vector<std::size_t>{0, 0, 2, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(rules.world.resource<Fired>().actions.size(), 0u);
    EXPECT_EQ(rules.send(miss), 1u);
    EXPECT_EQ(rules.send(miss), 1u);

    // Threshold 0 fires on every kill; timeouts never count.
    EXPECT_EQ(rules.send(target::death::SpawnTargetDeath{.kind = target::death::timed_out}), 0u);
    EXPECT_EQ(rules.send(target::death::SpawnTargetDeath{.kind = target::death::killed}), 1u);
    EXPECT_EQ(rules.send(target::death::SpawnTargetDeath{.kind = target::death::killed_critically}), 1u);

    // Only the gun's sound is a shot; every empty clip fires its rule, up to its repetitions.
    EXPECT_EQ(rules.send(audio::SoundEvent::Gun), 0u);
    EXPECT_EQ(rules.send(audio::SoundEvent::Spawn), 0u);
    EXPECT_EQ(rules.send(audio::SoundEvent::Gun), 1u);
    EXPECT_EQ(rules.send(weapon::ClipEmpty{}), 1u);
    EXPECT_EQ(rules.send(weapon::ClipEmpty{}), 1u);
    EXPECT_EQ(rules.send(weapon::ClipEmpty{}), 0u);

    // A rule without actions still counts and uses up its repetition.
    rules.send(target::TargetSpawnEvent{});
    rules.send(target::TargetSpawnEvent{});
    for (auto& c : rules.world.query<ScriptEventCounter<target::TargetSpawnEvent>&>()) EXPECT_EQ(c.fired, 1u);
}

TEST(ScriptRules, TimeRulesFireAtTheirMomentAndEveryPeriodAfter) {
    Rules once({{PercentageTime{0.5}, {grow}, 1}});
    EXPECT_EQ(once.at(29.99), 0u);
    EXPECT_EQ(once.at(30.0), 1u);
    EXPECT_EQ(once.at(60.0), 0u);

    Rules repeating({{PercentageTime{0.5}, {grow}, 0}});
    EXPECT_EQ(repeating.at(30.0), 1u);
    EXPECT_EQ(repeating.at(45.0), 0u);
    EXPECT_EQ(repeating.at(60.0), 1u);

    // A period of 0 would fire on every frame: the drill check refuses it, and a rule that gets
    // past it fires once.
    qv_config::game_config::GameSettings settings;
    settings.dynamic_actions = {{AbsoluteTime{0.0}, {grow}, 0}};
    EXPECT_FALSE(settings.validate().has_value());
    Rules zero({{AbsoluteTime{0.0}, {grow}, 0}});
    EXPECT_EQ(zero.at(0.0), 1u);
    EXPECT_EQ(zero.at(0.0), 0u);
    EXPECT_EQ(zero.at(10.0), 0u);
}

TEST(ScriptRules, RestartRebuildsEveryRuleFromZero) {
    qv_config::game_config::GameSettings settings;
    settings.duration = 30.0;
    settings.dynamic_actions = {{Spawn{4}, {grow}, 0}, {AbsoluteTime{10.0}, {grow}, 0}};
    DrillApp drill(settings);
    drill.play();
    auto counters = [&] {
        return drill.count<With<ScriptEventCounter<target::TargetSpawnEvent>>>() +
               drill.count<With<ScriptTimeCounter>>();
    };
    EXPECT_EQ(counters(), 2u);
    drill.frames(1);
    for (auto& c : drill.app.world().query<ScriptEventCounter<target::TargetSpawnEvent>&>()) {
        EXPECT_EQ(c.fired, 1u);
        EXPECT_EQ(c.count, 2u);
    }
    drill.request(state::GamePhase::Countdown);
    drill.frames(1);
    EXPECT_EQ(counters(), 2u);
    for (auto& c : drill.app.world().query<ScriptEventCounter<target::TargetSpawnEvent>&>()) {
        EXPECT_EQ(c.fired, 0u);
        EXPECT_EQ(c.count, 0u);
    }
}

TEST(ScriptActions, SpawnerMaximumChangesBuildTheirSlotsOrAreRefused) {
    struct Case {
        std::uint32_t change;
        std::uint32_t max;
    };
    for (const Case& c : std::initializer_list<Case>{
             {2, 8},                // raised: two more slots built and filled
             {0xFFFFFFFEu, 4},      // -2 as the wrapping sum: lowered
             {0xFFFFFFF0u, 6},      // -16 would wrap to billions: refused
             {995, 6},              // past the drill's cap of live targets: refused
         }) {
        SCOPED_TRACE(c.change);
        qv_config::game_config::GameSettings settings;
        settings.duration = 30.0;
        settings.target_spawning[0].distance_from_targets_min = 0.0f;
        settings.dynamic_actions = {{AbsoluteTime{0.05}, {EditMaxTargets{c.change}}, 1}};
        DrillApp drill(settings);
        drill.play();
        drill.frames(10);
        const auto& spawner = std::get<1>(drill.app.world().query<Entity, const target::spawning::TargetSpawner&>().single());
        EXPECT_EQ(spawner.max_targets, c.max);
        EXPECT_EQ((drill.count<With<target::Target>, Without<target::TargetPhysics>>()), std::max(c.max, 6u));
        EXPECT_EQ(drill.live_targets().size(), c.max > 6 ? c.max : 6u);
    }
}

TEST(ScriptActions, ModifierAndDistanceChangesKeepTheirValuesUsable) {
    qv_config::game_config::GameSettings settings;
    settings.duration = 30.0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    settings.dynamic_actions = {{AbsoluteTime{0.05},
                                 {EditTargetSize{nan}, EditTargetSize{-10.0f}, EditTargetLifetime{2.5},
                                  EditSpawnDistance{-100.0f}, EditTargetSpeed{1.0f}},
                                 1}};
    DrillApp drill(settings);
    drill.play();
    drill.frames(10);
    const auto& modifiers = drill.app.world().resource<drill::DynamicTargetModifiers>();
    EXPECT_EQ(modifiers.size, -10.0f);
    EXPECT_EQ(modifiers.lifetime, 2.5);
    EXPECT_EQ(modifiers.speed, 1.0f);
    const auto& spawner = std::get<1>(drill.app.world().query<Entity, const target::spawning::TargetSpawner&>().single());
    EXPECT_EQ(spawner.distance_from_targets_min, 0.0f);
    EXPECT_EQ(spawner.distance_from_targets_max, 0.0f);
    // A target entering play now is as small as a target may be.
    Entity first = drill.live_targets()[0];
    drill.shoot(first);
    drill.frames(3);
    float smallest = 1.0f;
    for (Entity e : drill.live_targets()) smallest = std::min(smallest, drill.app.world().get<Transform>(e)->scale.x);
    EXPECT_EQ(smallest, 0.01f);
}

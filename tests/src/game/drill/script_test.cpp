// Scripted rules: counting events, firing on thresholds within repetition limits, time rules.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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

// Checks scripted rules at two levels. Rules builds a bare world in which setup_scripts turns the
// settings' rules into counters; a test then feeds it one event or one clock time and counts the
// actions that come out, none of which is carried out there. The drill tests play a DrillApp
// instead, where conditions send actions late in a frame and the action systems apply them in the
// next, so a check on their effect needs a further frame. Fired gathers the actions: collect
// appends to it, and drain empties it before counting.
struct Fired {
    std::vector<ScriptAction> actions;
};

// Run through the cached runner, it keeps its reading position between runs and so picks up an
// action once; without that, actions of earlier sends would be counted again.
void collect(EventReader<ScriptAction> actions, ResMut<Fired> fired) {
    for (const auto& a : actions.read()) fired->actions.push_back(a);
}

// The counters a drill's rules become, fed events by hand.
struct Rules {
    World world;
    // The resources and event types are registered here, ahead of setup_scripts, because no plugin
    // is added to this bare world. The duration matters to percentage rules: with the default 60
    // s, half is 30 s.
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
    // Runs just the reader for E, so counters of other event types stay as they were. The result
    // counts actions, not firings: a rule with two actions gives 2, and one without actions gives
    // 0 although it fired.
    template <class E>
    std::size_t send(E event) {
        world.send_event(std::move(event));
        EXPECT_TRUE(engine::run_system_cached(world, script::condition::read_script_event<E>).has_value());
        return drain();
    }
    // Sets the clock to an absolute moment by ticking a fresh timer, so a moment may be repeated
    // or skipped to. The one-shot timer stops at 1000 s, which bounds the moments a test can ask
    // for.
    std::size_t at(double seconds) {
        auto& clock = world.resource_mut<drill::GameDuration>();
        clock.timer = Timer(Duration::from_secs(1000), TimerMode::Once);
        clock.timer.tick(Duration::from_secs_f64(seconds));
        EXPECT_TRUE(engine::run_system_cached(world, script::condition::read_script_time).has_value());
        return drain();
    }
    // Clearing before collecting makes the result the number of actions sent since the last call.
    std::size_t drain() {
        world.resource_mut<Fired>().actions.clear();
        EXPECT_TRUE(engine::run_system_cached(world, collect).has_value());
        return world.resource<Fired>().actions.size();
    }
};

// Aborts when there is no such spawner, because a reference has to be returned and there is
// nothing to refer to. The reference points into the world, so callers read their field at once.
const target::spawning::TargetSpawner& spawner_of(DrillApp& drill, std::uint32_t index) {
    for (const auto& s : drill.app.world().query<const target::spawning::TargetSpawner&>()) {
        if (s.index == index) return s;
    }
    ADD_FAILURE() << "no spawner " << index;
    std::abort();
}

const ScriptAction end{EndGame{}};
const ScriptAction grow{EditTargetSize{0.5f}};

}  // namespace

TEST(ScriptRules, EventRulesFireOnTheirCountWithinTheirRepetitions) {
    // A bullet hit with a target counts for Hit rules and one without for Miss rules, though both
    // are the same event type.
    const player::BulletHitEvent hit{.target = Entity{1, 0}};
    const player::BulletHitEvent miss{};
    // A rule is a condition, its actions and its number of repetitions, with 0 for no limit.
    Rules rules({{Hit{3}, {end, grow}, 2},
                 {Miss{1}, {grow}, 0},
                 {Kill{0}, {end}, 0},
                 {Spawn{2}, {}, 1},
                 {Shot{2}, {grow}, 0},
                 {ClipEmpty{}, {end}, 2}});
    std::vector<std::size_t> hit_fires;
    // Nine hits reach the threshold of 3 three times; the limit of 2 silences the last. The miss
    // rule listens to the same event type and adds nothing.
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
    // The second gun sound completes the pair; the spawn sound in between left the count at 1.
    EXPECT_EQ(rules.send(audio::SoundEvent::Gun), 1u);
    EXPECT_EQ(rules.send(weapon::ClipEmpty{}), 1u);
    EXPECT_EQ(rules.send(weapon::ClipEmpty{}), 1u);
    EXPECT_EQ(rules.send(weapon::ClipEmpty{}), 0u);

    // A rule without actions still counts and uses up its repetition.
    rules.send(target::TargetSpawnEvent{});
    // Two spawns reach the threshold of 2; the fired count is read directly because no action
    // reveals it.
    rules.send(target::TargetSpawnEvent{});
    for (auto& c : rules.world.query<ScriptEventCounter<target::TargetSpawnEvent>&>()) EXPECT_EQ(c.fired, 1u);
}

TEST(ScriptRules, TimeRulesFireAtTheirMomentAndEveryPeriodAfter) {
    Rules once({{PercentageTime{0.5}, {grow}, 1}});
    // Half of 60 s is 30 s. With its one repetition used there, the rule stays silent at 60 s.
    EXPECT_EQ(once.at(29.99), 0u);
    EXPECT_EQ(once.at(30.0), 1u);
    EXPECT_EQ(once.at(60.0), 0u);

    Rules repeating({{PercentageTime{0.5}, {grow}, 0}});
    EXPECT_EQ(repeating.at(30.0), 1u);
    // Next due at 30 + 30 = 60 s, so 45 s is too early.
    EXPECT_EQ(repeating.at(45.0), 0u);
    EXPECT_EQ(repeating.at(60.0), 1u);

    // A moment of 0 fires at once; with its period of 0 it fires once per frame, never more,
    // up to its repetition.
    Rules zero({{AbsoluteTime{0.0}, {grow}, 0}, {PercentageTime{0.0}, {grow, grow}, 2}});
    // 1 action from the unlimited rule and 2 from the other. After two calls the second rule has
    // used up its repetitions, and 1 is left.
    EXPECT_EQ(zero.at(0.0), 3u);
    EXPECT_EQ(zero.at(0.0), 3u);
    EXPECT_EQ(zero.at(10.0), 1u);
    EXPECT_EQ(zero.at(10.0), 1u);
}

// Rules of the first moment, and a rule sharing out a drill of no length, play: the drill check
// lets them through and their actions happen as play begins.
TEST(ScriptDrill, RulesOfMomentZeroActInTheFirstFrameOfPlay) {
    qv_config::game_config::GameSettings settings;
    settings.duration = 30.0;
    settings.dynamic_actions = {{AbsoluteTime{0.0}, {EditTargetSize{1.0f}}, 1},
                                {PercentageTime{0.0}, {EditTargetLifetime{2.0}}, 0}};
    ASSERT_TRUE(settings.validate().has_value());
    DrillApp drill(settings);
    // collect is not part of the drill's schedule, so its resource is put in by hand and the test
    // runs it itself.
    drill.app.world().insert_resource(Fired{});
    drill.play();
    ASSERT_EQ(drill.phase(), state::GamePhase::Play);
    // Both rules fired and sent their actions in the first frame of play, with one frame of drill
    // time on the clock.
    EXPECT_EQ(drill.clock().timer.elapsed(), Duration::from_millis(10));
    for (const auto& c : drill.app.world().query<const ScriptTimeCounter&>()) EXPECT_EQ(c.fired, 1u);
    ASSERT_TRUE(engine::run_system_cached(drill.app.world(), collect).has_value());
    EXPECT_EQ(drill.app.world().resource<Fired>().actions,
              (std::vector<ScriptAction>{EditTargetSize{1.0f}, EditTargetLifetime{2.0}}));
    // The action systems, which ran before the conditions in that frame, apply them in the next.
    drill.frames(1);
    // A reference to the live resource, so the checks after the next frame read the new values.
    const auto& modifiers = drill.app.world().resource<drill::DynamicTargetModifiers>();
    EXPECT_EQ(modifiers.size, 1.0f);
    EXPECT_EQ(modifiers.lifetime, 2.0);
    // The repeating one goes on once per frame.
    drill.frames(1);
    EXPECT_EQ(modifiers.size, 1.0f);
    // Two firings of 2.0 have been applied by now, while the size rule was limited to one.
    EXPECT_EQ(modifiers.lifetime, 4.0);

    qv_config::game_config::GameSettings instant;
    instant.duration = 0.0;
    // Half of a length of 0 is moment 0, so the rule is due in the first frame, before the drill
    // ends.
    instant.dynamic_actions = {{PercentageTime{0.5}, {EditTargetSize{1.0f}}, 1}};
    ASSERT_TRUE(instant.validate().has_value());
    DrillApp short_drill(instant);
    short_drill.play();
    for (const auto& c : short_drill.app.world().query<const ScriptTimeCounter&>()) EXPECT_EQ(c.fired, 1u);
    short_drill.frames(1);
    EXPECT_EQ(short_drill.phase(), state::GamePhase::PostGame);
}

TEST(ScriptRules, ATimeRulePastWhatAClockHoldsWaitsForGood) {
    Rules rules({});
    // Fires first at 1 s and then adds a period of Duration::max(); the sum is held at the maximum
    // instead of overflowing, so 999 s is still too early.
    rules.world.spawn(ScriptTimeCounter{{grow}, Duration::from_secs(1), Duration::max(), 0, 0});
    EXPECT_EQ(rules.at(1.0), 1u);
    EXPECT_EQ(rules.at(999.0), 0u);
    for (const auto& c : rules.world.query<const ScriptTimeCounter&>()) EXPECT_EQ(c.next, Duration::max());

    // The drill check refuses moments no clock holds.
    qv_config::game_config::GameSettings settings;
    settings.dynamic_actions = {{AbsoluteTime{1e20}, {grow}, 0}};
    EXPECT_FALSE(settings.validate().has_value());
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
    // The 6 starting targets against a threshold of 4: one firing, with 2 carried towards the
    // next.
    for (auto& c : drill.app.world().query<ScriptEventCounter<target::TargetSpawnEvent>&>()) {
        EXPECT_EQ(c.fired, 1u);
        EXPECT_EQ(c.count, 2u);
    }
    drill.request(state::GamePhase::Countdown);
    drill.frames(1);
    // Still 2 and not 4: the restart removes the old counters as well as building new ones.
    EXPECT_EQ(counters(), 2u);
    for (auto& c : drill.app.world().query<ScriptEventCounter<target::TargetSpawnEvent>&>()) {
        EXPECT_EQ(c.fired, 0u);
        EXPECT_EQ(c.count, 0u);
    }
}

TEST(ScriptActions, SpawnerMaximumChangesBuildTheirSlotsOrAreRefused) {
    // The spawner starts with a maximum of 6 and the change is added in 32-bit wrapping
    // arithmetic. So 0xFFFFFFFE gives 4, while 0xFFFFFFF0 gives 4294967286, which is turned down.
    // max is the value expected afterwards, 6 where the change is refused.
    struct Case {
        std::uint32_t change;
        std::uint32_t max;
        std::size_t kinds = 1;
    };
    for (const Case& c : std::initializer_list<Case>{
             {2, 8},                // raised: two more slots built and filled
             {0xFFFFFFFEu, 4},      // -2 as the wrapping sum: lowered
             {0xFFFFFFF0u, 6},      // -16 would wrap to billions: refused
             {995, 6},              // past the drill's cap of live targets: refused
             {495, 6, 20},          // 501 alive of 20 kinds, past the cap of pooled targets: refused
         }) {
        SCOPED_TRACE(c.change);
        qv_config::game_config::GameSettings settings;
        const auto kind = settings.targets[0];
        // The pool holds one target per slot and kind, so 20 kinds would turn 501 slots into 10020
        // pooled targets.
        settings.targets.assign(c.kinds, kind);
        settings.duration = 30.0;
        // With no minimum distance, a new target is not kept out of play for lack of room.
        settings.target_spawning[0].distance_from_targets_min = 0.0f;
        settings.dynamic_actions = {{AbsoluteTime{0.05}, {EditMaxTargets{c.change}}, 1}};
        DrillApp drill(settings);
        drill.play();
        auto maximum = [&] { return spawner_of(drill, 0).max_targets; };
        // Stops in the very frame the maximum changes, so the live count below is taken then. A
        // refused change runs all 10 frames, past the rule's 0.05 s.
        for (int frame = 0; frame < 10 && maximum() == 6; ++frame) drill.frames(1);
        EXPECT_EQ(maximum(), c.max);
        // Lowering the maximum to 4 neither frees pool members nor takes live targets out at once:
        // both counts stay at 6.
        EXPECT_EQ((drill.count<With<target::Target>, Without<target::TargetPhysics>>()), std::max(c.max, 6u) * c.kinds);
        // The new targets are in play in the frame of the change.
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
    // The NaN has to be dropped rather than added: a sum with NaN stays NaN, and the -10 after it
    // would be lost.
    EXPECT_EQ(modifiers.size, -10.0f);
    EXPECT_EQ(modifiers.lifetime, 2.5);
    EXPECT_EQ(modifiers.speed, 1.0f);
    const auto& spawner = std::get<1>(drill.app.world().query<Entity, const target::spawning::TargetSpawner&>().single());
    // Distances lowered by 100 stop at 0 instead of going negative.
    EXPECT_EQ(spawner.distance_from_targets_min, 0.0f);
    EXPECT_EQ(spawner.distance_from_targets_max, 0.0f);
    // A target entering play now is as small as a target may be.
    Entity first = drill.live_targets()[0];
    // The size change applies to a target as it enters play, so one is shot to bring in another.
    drill.shoot(first);
    drill.frames(3);
    float smallest = 1.0f;
    for (Entity e : drill.live_targets()) smallest = std::min(smallest, drill.app.world().get<Transform>(e)->scale.x);
    // A size change of -10 would give a negative scale; it is held at 0.01.
    EXPECT_EQ(smallest, 0.01f);
}

namespace {

// What a headless drill's rule changed: how often it fired (each firing adds 1 to the size change).
float firings(DrillApp& drill) { return drill.app.world().resource<drill::DynamicTargetModifiers>().size; }

std::size_t deaths_of(DrillApp& drill, std::uint8_t kind) {
    std::size_t n = 0;
    for (const auto& d : drill.seen().deaths) n += d.kind == kind;
    return n;
}

}  // namespace

TEST(ScriptDrill, EveryConditionFiresItsRuleOnAPlayedDrill) {
    struct Case {
        const char* name;
        ScriptEvent condition;
        std::function<void(DrillApp&)> play;
        float expected;
    };
    const auto frames = [](int n) { return [n](DrillApp& d) { d.frames(n); }; };
    for (const Case& c : std::vector<Case>{
             {"every 2nd hit: 3 hits", Hit{2},
              [](DrillApp& d) {
                  // Hits 1 and 2 fire the rule; the third is left over in its count.
                  for (int i = 0; i < 3; ++i) {
                      d.shoot(d.live_targets()[std::size_t(i)]);
                      d.frames(1);
                  }
              },
              1.0f},
             {"every miss: 2 misses", Miss{1},
              [](DrillApp& d) {
                  for (int i = 0; i < 2; ++i) {
                      d.app.world().send_event(player::BulletHitEvent{.origin = {0, 0, 0}, .point = {0, 50, 0}});
                      d.frames(1);
                  }
              },
              2.0f},
             {"every 2nd gun shot: 4 shots and another sound", Shot{2},
              [](DrillApp& d) {
                  for (auto sound : {audio::SoundEvent::Gun, audio::SoundEvent::Gun, audio::SoundEvent::Hit,
                                     audio::SoundEvent::Gun, audio::SoundEvent::Gun}) {
                      d.app.world().send_event(sound);
                      d.frames(1);
                  }
              },
              2.0f},
             {"every kill: 2 kills", Kill{1},
              [](DrillApp& d) {
                  // Taken once, so the two shots go to different targets whatever the first one
                  // does to the list.
                  const auto live = d.live_targets();
                  d.shoot(live[0]);
                  d.shoot(live[1]);
                  d.frames(3);
              },
              2.0f},
             {"every 0.1 s of drill time: 0.35 s", AbsoluteTime{0.1}, frames(35), 3.0f},
             {"every quarter of a 1 s drill: 0.6 s", PercentageTime{0.25}, frames(60), 2.0f},
             {"every empty clip: 2", ClipEmpty{},
              [](DrillApp& d) {
                  for (int i = 0; i < 2; ++i) {
                      d.app.world().send_event(weapon::ClipEmpty{});
                      d.frames(1);
                  }
              },
              2.0f},
             {"every 3rd spawn: the 6 targets of the start", Spawn{3}, frames(1), 2.0f},
         }) {
        SCOPED_TRACE(c.name);
        qv_config::game_config::GameSettings settings;
        // A 1 s drill makes the percentage rule due at 0.25 and 0.5 s; the absolute one is due at
        // 0.1, 0.2 and 0.3 s. Both runs stop before the next moment.
        settings.duration = 1.0;
        settings.dynamic_actions = {{c.condition, {EditTargetSize{1.0f}}, 0}};
        DrillApp drill(settings);
        drill.play();
        c.play(drill);
        // An action sent late in a frame is applied in the next.
        drill.frames(1);
        EXPECT_EQ(firings(drill), c.expected);
    }
}

TEST(ScriptDrill, EveryActionChangesThePlayedDrill) {
    using Settings = qv_config::game_config::GameSettings;
    // prepare changes the settings before the drill is built; check runs once the rule's actions
    // have had time to act.
    struct Case {
        const char* name;
        std::vector<ScriptAction> actions;
        std::function<void(Settings&)> prepare;
        std::function<void(DrillApp&)> check;
    };
    const auto nothing = [](Settings&) {};
    for (const Case& c : std::vector<Case>{
             {"despawning every target times each out", {DespawnAllTargets{}}, nothing,
              [](DrillApp& d) {
                  // The rule fires once, and the spawner has refilled all six places by the time
                  // of this check.
                  EXPECT_EQ(deaths_of(d, target::death::timed_out), 6u);
                  EXPECT_EQ(deaths_of(d, target::death::killed), 0u);
                  EXPECT_EQ(d.live_targets().size(), 6u);
              }},
             {"ending the game", {EndGame{}}, nothing,
              [](DrillApp& d) {
                  EXPECT_EQ(d.phase(), state::GamePhase::PostGame);
                  // Recorded as the drill's full length plus the frame it ended in.
                  EXPECT_EQ(d.clock().play_time, Duration::from_secs(30) + Duration::from_millis(10));
              }},
             {"taking health kills every target", {EditTargetHealth{-1000.0}}, nothing,
              [](DrillApp& d) { EXPECT_EQ(deaths_of(d, target::death::killed), 6u); }},
             {"giving health stops at the maximum", {EditTargetHealth{1000.0}}, nothing,
              [](DrillApp& d) {
                  // 1 plus 1000 is cut back to the target's maximum of 1.
                  for (Entity e : d.live_targets()) EXPECT_EQ(d.app.world().get<target::Target>(e)->health, 1.0);
              }},
             {"shrinking, speeding up and lengthening later targets",
              {EditTargetSize{-10.0f}, EditTargetSpeed{1.5f}, EditTargetAcceleration{2.0f}, EditTargetLifetime{2.5}},
              nothing,
              [](DrillApp& d) {
                  const auto& m = d.app.world().resource<drill::DynamicTargetModifiers>();
                  EXPECT_EQ(m.size, -10.0f);
                  EXPECT_EQ(m.speed, 1.5f);
                  EXPECT_EQ(m.acceleration, 2.0f);
                  EXPECT_EQ(m.lifetime, 2.5);
                  // Counted beforehand so that the newest record is known to be the replacement.
                  const std::size_t before = d.seen().spawns.size();
                  d.shoot(d.live_targets()[0]);
                  d.frames(3);
                  ASSERT_EQ(d.seen().spawns.size(), before + 1);
                  const Entity placed = d.seen().spawns.back().entity;
                  EXPECT_EQ(d.app.world().get<Transform>(placed)->scale, glm::vec3(0.01f));
                  // The settings' 60000 s and the 2.5 s added.
                  EXPECT_EQ(d.app.world().get<target::Target>(placed)->lifetime.duration(),
                            Duration::from_secs_f64(60002.5));
              }},
             {"raising the first spawner's maximum builds and fills its new slots", {EditMaxTargets{2}}, nothing,
              [](DrillApp& d) {
                  EXPECT_EQ(spawner_of(d, 0).max_targets, 8u);
                  EXPECT_EQ((d.count<With<target::Target>, Without<target::TargetPhysics>>()), 8u);
                  EXPECT_EQ(d.live_targets().size(), 8u);
              }},
             // The new slots are numbered on from the largest slot of any spawner: past a
             // spawner of 10 slots a maximum of 8 builds none, and with the pool in play the
             // first spawner stays below it.
             {"only the first spawner grows, and no slot is built below a larger spawner's",
              {EditMaxTargets{2}},
              [](Settings& s) {
                  // A copy of the first spawner with its own 10 slots; together they start with 6
                  // + 10 = 16 targets.
                  s.target_spawning.push_back(s.target_spawning[0]);
                  s.target_spawning[1].max_targets = 10;
              },
              [](DrillApp& d) {
                  EXPECT_EQ(spawner_of(d, 0).max_targets, 8u);
                  EXPECT_EQ(spawner_of(d, 1).max_targets, 10u);
                  EXPECT_EQ((d.count<With<target::Target>, Without<target::TargetPhysics>>()), 16u);
                  EXPECT_EQ(d.live_targets().size(), 16u);
                  EXPECT_EQ(spawner_of(d, 0).current_targets + spawner_of(d, 1).current_targets, 16u);
              }},
             {"a larger second spawner's slots number on from the first's",
              {EditMaxTargets{5}},
              [](Settings& s) {
                  s.target_spawning.push_back(s.target_spawning[0]);
                  s.target_spawning[1].max_targets = 8;
              },
              [](DrillApp& d) {
                  // Slots 8, 9 and 10 are built: 17 pool members, every one in play.
                  EXPECT_EQ(spawner_of(d, 0).max_targets, 11u);
                  EXPECT_EQ((d.count<With<target::Target>, Without<target::TargetPhysics>>()), 17u);
                  EXPECT_EQ(d.live_targets().size(), 17u);
                  // 6 at the start and the 3 new ones; its maximum of 11 is not reached.
                  EXPECT_EQ(spawner_of(d, 0).current_targets, 9u);
              }},
             {"moving the spawn distances", {EditSpawnDistance{-5.0f}}, nothing,
              [](DrillApp& d) {
                  // The change moves both ends: the lower stops at 0, the upper goes to 20 - 5 =
                  // 15.
                  EXPECT_EQ(spawner_of(d, 0).distance_from_targets_min, 0.0f);
                  EXPECT_EQ(spawner_of(d, 0).distance_from_targets_max, 15.0f);
              }},
             {"setting the spawn distances", {SetSpawnDistance{-1.0f, 4.0f}}, nothing,
              [](DrillApp& d) {
                  EXPECT_EQ(spawner_of(d, 0).distance_from_targets_min, 0.0f);
                  EXPECT_EQ(spawner_of(d, 0).distance_from_targets_max, 4.0f);
              }},
         }) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.duration = 30.0;
        c.prepare(settings);
        // Assigned after prepare, and due at 0.05 s: the 10 frames below leave about as long again
        // for applying it and for deaths and replacements to follow.
        settings.dynamic_actions = {{AbsoluteTime{0.05}, c.actions, 1}};
        DrillApp drill(settings);
        drill.play();
        drill.frames(10);
        c.check(drill);
    }
}

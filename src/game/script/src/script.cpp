/*
 * Turns the drill's rules into counter entities and fires their actions while the drill is in
 * play. setup_scripts spawns one counter per rule on entering Countdown: rules tied to a moment
 * get a ScriptTimeCounter, the others a ScriptEventCounter for the event type they count. In
 * ScriptUpdate, read_script_time compares the former with the drill's timer and sends due actions
 * as ScriptAction events. The action systems, among them game_events, read those events and change
 * the drill.
 */
#include "quorvex/game/script/script.hpp"

#include <cmath>

#include "engine/log/log.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/script/condition.hpp"
#include "quorvex/game/target/death.hpp"
#include "quorvex/game/target/target.hpp"
#include "quorvex/game/util/commands.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace quorvex::game::script {

using namespace qv_config::game_config::action;
using condition::ScriptEventCounter;
using condition::ScriptTimeCounter;
using util::commands::spawn_restart_scoped;

namespace {

// E has to be named at the call because only F can be deduced. The condition picks which events of
// type E count, so one event type can serve several kinds of rule.
template <class E, class F>
ScriptEventCounter<E> counter(const ScriptRule& rule, std::uint32_t threshold, F condition) {
    return ScriptEventCounter<E>{rule.actions, std::move(condition), 0, threshold, 0, rule.repetition};
}

// NaN, infinities and negative values are only warned about here; the value still goes on to
// duration_from_secs, so no rule is dropped.
engine::Duration moment(double secs) {
    // The drill check refuses moments no clock can reach; one slipping through fires at once.
    if (!(std::isfinite(secs) && secs >= 0.0)) {
        QV_LOG_WARN("A script moment of {} s cannot be reached; the rule fires at the start", secs);
    }
    return drill::duration_from_secs(secs);
}

}  // namespace

// Gates only the ScriptUpdate systems. setup_scripts runs without it, as an empty rule list makes
// it spawn nothing.
bool run_if_scripts_enabled(engine::Res<qv_config::game_config::GameSettings> settings) {
    return !settings->dynamic_actions.empty();
}

// Each entry into Countdown spawns a full set of counters with their counts at 0. Those of the
// previous run must be gone by then, or every rule would act twice, hence the restart scope.
void setup_scripts(engine::Commands commands, engine::Res<qv_config::game_config::GameSettings> settings) {
    using player::BulletHitEvent;
    using target::TargetSpawnEvent;
    using target::death::SpawnTargetDeath;
    for (const ScriptRule& rule : settings->dynamic_actions) {
        std::visit(
            [&](const auto& event) {
                using T = std::decay_t<decltype(event)>;
                if constexpr (std::is_same_v<T, Hit>) {
                    spawn_restart_scoped(commands, counter<BulletHitEvent>(rule, event.n, [](const BulletHitEvent& hit) {
                                             // Hit and Miss share BulletHitEvent and split it by
                                             // whether a target is set, so each such event counts
                                             // for exactly one of the two.
                                             return hit.target.has_value();
                                         }));
                } else if constexpr (std::is_same_v<T, Miss>) {
                    spawn_restart_scoped(commands, counter<BulletHitEvent>(rule, event.n, [](const BulletHitEvent& hit) {
                                             return !hit.target.has_value();
                                         }));
                } else if constexpr (std::is_same_v<T, Kill>) {
                    spawn_restart_scoped(commands,
                                         counter<SpawnTargetDeath>(rule, event.n, [](const SpawnTargetDeath& death) {
                                             // A target that ran out of lifetime also dies through
                                             // this event but is no kill.
                                             return death.kind != target::death::timed_out;
                                         }));
                } else if constexpr (std::is_same_v<T, Spawn>) {
                    spawn_restart_scoped(commands, counter<TargetSpawnEvent>(rule, event.n,
                                                                             [](const TargetSpawnEvent&) { return true; }));
                } else if constexpr (std::is_same_v<T, PercentageTime> || std::is_same_v<T, AbsoluteTime>) {
                    double secs;
                    // Has to be decided at compile time, since each of the two event types has
                    // only its own field. A fraction of 0.25 in a drill of 60 s gives 15 s.
                    if constexpr (std::is_same_v<T, PercentageTime>) {
                        secs = event.fraction * settings->duration;
                    } else {
                        secs = event.seconds;
                    }
                    const engine::Duration at = moment(secs);
                    // The moment serves both as the first due time and as the interval: 15 s with
                    // a repetition of 3 fires at 15, 30 and 45 s.
                    spawn_restart_scoped(commands, ScriptTimeCounter{rule.actions, at, at, 0, rule.repetition});
                } else if constexpr (std::is_same_v<T, Shot>) {
                    spawn_restart_scoped(commands, counter<audio::SoundEvent>(rule, event.n, [](audio::SoundEvent sound) {
                                             // Shots are counted by the gun's sound, so a shot
                                             // that sends no Gun sound event would not count.
                                             return sound == audio::SoundEvent::Gun;
                                         }));
                } else {
                    // A new event kind in the variant stops the build here instead of being
                    // handled as ClipEmpty.
                    static_assert(std::is_same_v<T, ClipEmpty>);
                    spawn_restart_scoped(commands, counter<weapon::ClipEmpty>(rule, 1, [](const weapon::ClipEmpty&) {
                                             return true;
                                         }));
                }
            },
            rule.event);
    }
}

namespace condition {

// Sends the actions of every time counter that is due on the drill's own timer.
void read_script_time(engine::Res<drill::GameDuration> duration, engine::Query<ScriptTimeCounter&> counters,
                      engine::EventWriter<ScriptAction> actions) {
    const engine::Duration now = duration->timer.elapsed();
    for (ScriptTimeCounter& counter : counters) {
        // A repetition of 0 means no limit; otherwise the counter stays but is skipped once it has
        // fired that often.
        if (counter.repetition != 0 && counter.fired >= counter.repetition) continue;
        // The next moment is reckoned from the last due time, not from now, so a late frame does
        // not shift later ones. If a rule due every 15 s is first seen at 47 s, it fires in that
        // frame and in the next two, which leaves it due at 60 s.
        if (now < counter.next) continue;
        // A rule fires at most once per frame, so one whose period is 0 fires in every frame of
        // play (up to its repetition) and never loops on its moment. Past the longest time a
        // clock holds the rule waits for good.
        counter.next = engine::Duration::max() - counter.next < counter.interval ? engine::Duration::max()
                                                                                 : counter.next + counter.interval;
        counter.fired += 1;
        for (const ScriptAction& action : counter.actions) actions.send(action);
    }
}

}  // namespace condition

namespace action {

// Several EndGame actions in one frame do no more than repeat the call with the same times and
// request the same phase. Once PostGame is entered, InPlay is gone and the script systems stop.
void game_events(engine::ResMut<drill::GameDuration> duration, engine::EventReader<ScriptAction> actions,
                 engine::NextState<state::GamePhase>& next, engine::Res<engine::Time<engine::Virtual>> time) {
    for (const ScriptAction& action : actions.read()) {
        if (!std::holds_alternative<EndGame>(action)) continue;
        duration->end(time->elapsed(), time->delta());
        next.set(state::GamePhase::PostGame);
    }
}

}  // namespace action

// BulletHitEvent, SpawnTargetDeath and TargetSpawnEvent are read below but not added here, so this
// plugin relies on them being registered elsewhere.
void ScriptPlugin::build(engine::App& app) {
    app.add_schedule(ScriptUpdate);
    app.add_event<ScriptAction>();
    app.add_event<audio::SoundEvent>();
    app.add_event<weapon::ClipEmpty>();
    app.add_systems(engine::OnEnter(state::GamePhase::Countdown), setup_scripts);
    // Both conditions hold for the whole group: with the pause menu open InPlay is absent, so
    // neither counters nor actions advance.
    app.add_systems(ScriptUpdate,
                    engine::group(action::target_events, action::target_spawner_events, action::game_events,
                                  condition::read_script_time,
                                  condition::read_script_event<player::BulletHitEvent>,
                                  condition::read_script_event<audio::SoundEvent>,
                                  condition::read_script_event<weapon::ClipEmpty>,
                                  condition::read_script_event<target::death::SpawnTargetDeath>,
                                  condition::read_script_event<target::TargetSpawnEvent>)
                        .run_if(engine::in_state(state::InPlay{}) && engine::condition(run_if_scripts_enabled)));
    // Running after Update lets the counters see events sent during Update in the same frame.
    app.world().resource_mut<engine::MainScheduleOrder>().insert_after(engine::Update, ScriptUpdate);
}

}  // namespace quorvex::game::script

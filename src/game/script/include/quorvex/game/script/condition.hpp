#pragma once
// The conditions of a drill's scripted rules: counters of game events and moments of drill time,
// each firing its rule's actions as ScriptAction events.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/ecs/event.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/time/duration.hpp"
#include "qv_config/game_config/action.hpp"
#include "quorvex/game/drill/duration.hpp"

namespace quorvex::game::script::condition {

using qv_config::game_config::action::ScriptAction;

// One event rule counting events of type E.
template <class E>
struct ScriptEventCounter {
    std::vector<ScriptAction> actions;
    // Which events count.
    std::function<bool(const E&)> condition;
    std::uint32_t count = 0;
    std::uint32_t threshold = 0;
    std::uint32_t fired = 0;
    // 0: without limit.
    std::uint32_t max_repetitions = 0;
};

// One time rule: fires when the drill time reaches `next`, then once per `interval`.
struct ScriptTimeCounter {
    std::vector<ScriptAction> actions;
    engine::Duration next;
    engine::Duration interval;
    std::uint32_t fired = 0;
    // 0: without limit.
    std::uint32_t repetition = 0;
};

template <class E>
void read_script_event(engine::EventReader<E> events, engine::Query<ScriptEventCounter<E>&> counters,
                       engine::EventWriter<ScriptAction> actions) {
    for (const E& event : events.read()) {
        for (ScriptEventCounter<E>& counter : counters) {
            if (counter.max_repetitions != 0 && counter.fired >= counter.max_repetitions) continue;
            if (!counter.condition(event)) continue;
            counter.count += 1;
            if (counter.count < counter.threshold) continue;
            counter.count = 0;
            counter.fired += 1;
            for (const ScriptAction& action : counter.actions) actions.send(action);
        }
    }
}

void read_script_time(engine::Res<drill::GameDuration> duration, engine::Query<ScriptTimeCounter&> counters,
                      engine::EventWriter<ScriptAction> actions);

}  // namespace quorvex::game::script::condition

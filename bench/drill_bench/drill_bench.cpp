// One frame of play of a drill with 256 live targets moving through the collision world: the
// target clock and misses on the fixed step, the physics step that moves the bodies, drawing
// positions between steps, and the drill clock. Goal: under 0.25 ms of CPU per frame.

#include <benchmark/benchmark.h>

#include "engine/physics/physics.hpp"
#include "engine/state/state.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/drill/play.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/target.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "quorvex/game/util/rng.hpp"

using namespace engine;
using namespace quorvex::game;

namespace {

qv_config::game_config::GameSettings crowded_drill(std::uint32_t targets) {
    qv_config::game_config::GameSettings settings;
    settings.duration = 1e6;
    settings.targets[0].lifetime = 1e6;
    settings.targets[0].collider = true;
    settings.target_spawning[0].max_targets = targets;
    settings.target_spawning[0].distance_from_targets_min = 0.0f;
    return settings;
}

void frame_of_play(benchmark::State& bench) {
    const auto targets = static_cast<std::uint32_t>(bench.range(0));
    util::rng::seed_thread_rng(1);
    App app;
    state::add_states(app);
    // One fixed step per frame, as at 128 frames per second.
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_nanos(7'812'500)));
    app.insert_resource(quorvex::launch::LaunchOptions{});
    app.insert_resource(crowded_drill(targets));
    app.insert_resource(qv_config::user_config::UserSettings{});
    app.init_resource<ui::error_report::ErrorReport>();
    app.add_plugins(physics::PhysicsPlugin{});
    drill::add_drill_play(app);
    app.update();
    app.world().resource_mut<NextState<state::AppState>>().set(state::AppState::InGame(false, false));
    app.update();
    app.update();
    app.world().resource_mut<NextState<state::GamePhase>>().set(state::GamePhase::Play);
    app.update();

    std::size_t live = 0;
    auto& rng = util::rng::thread_rng();
    for (physics::Velocity& velocity :
         app.world().query<physics::Velocity&, With<target::TargetPhysics>, Without<Disabled>>()) {
        velocity.linvel = glm::vec3(rng.next_f32() - 0.5f, rng.next_f32() - 0.5f, rng.next_f32() - 0.5f) * 4.0f;
        ++live;
    }
    if (live != targets) bench.SkipWithError("not every target is live");

    for (auto _ : bench) app.update();
    bench.counters["live_targets"] = double(live);
}

}  // namespace

BENCHMARK(frame_of_play)->Arg(256)->Unit(benchmark::kMicrosecond);

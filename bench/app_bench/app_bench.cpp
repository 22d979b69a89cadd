// The cost of a frame whose systems all sit behind false run conditions: what the schedule
// machinery itself costs per frame.

#include <benchmark/benchmark.h>

#include "engine/state/state.hpp"

using namespace engine;

namespace {

enum class Mode { Menu, Playing };

struct Score {
    int value = 0;
};
struct Enabled {
    bool on = false;
};

void gated(ResMut<Score> score) { ++score->value; }
bool enabled(Res<Enabled> e) { return e->on; }

// Half of the systems wait for a state value, half for a resource flag, each with its own
// condition, the way the game's per-frame systems are registered.
App app_with_gated_systems(int count) {
    App app;
    app.insert_resource(Score{});
    app.insert_resource(Enabled{});
    app.init_state(Mode::Menu);
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_nanos(1'000'000'000 / 144)));
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            app.add_systems(Update, system(gated).run_if(in_state(Mode::Playing)));
        } else {
            app.add_systems(Update, system(gated).run_if(condition(enabled)));
        }
    }
    app.update();
    return app;
}

void BM_FrameWithGatedSystems(benchmark::State& state) {
    App app = app_with_gated_systems(int(state.range(0)));
    for (auto _ : state) app.update();
    if (app.world().resource<Score>().value != 0) state.SkipWithError("a gated system ran");
}
BENCHMARK(BM_FrameWithGatedSystems)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

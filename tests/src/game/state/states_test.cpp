#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"

using namespace quorvex::game::state;
using engine::App;
using engine::State;

namespace {

App stepped_app() {
    App app;
    add_states(app);
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(10)));
    return app;
}

template <class S>
std::optional<S> state_of(App& app) {
    if (auto* s = app.world().get_resource<State<S>>()) return s->value;
    return std::nullopt;
}

template <class S>
void request(App& app, S value) {
    app.world().resource_mut<engine::NextState<S>>().set(value);
}

TEST(ProgramStates, StartInLoadingWithTheLoadingSubStates) {
    App app = stepped_app();
    app.update();
    EXPECT_EQ(state_of<AppState>(app), AppState::Loading);
    EXPECT_EQ(state_of<LoadPhase>(app), LoadPhase::Loading);
    EXPECT_EQ(state_of<UpdaterPhase>(app), UpdaterPhase::CheckingForUpdates);
    EXPECT_FALSE(state_of<InGame>(app));
    EXPECT_FALSE(state_of<InPlay>(app));
    EXPECT_FALSE(state_of<GamePhase>(app));
}

}  // namespace

/*
 * Runs ShadowPlugin in an app with only the states and a manual clock, and reads the Lighting
 * resource after each state change.
 */
#include <gtest/gtest.h>

#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/visual/shadow.hpp"

namespace {

using engine::render::Lighting;
using engine::render::LightingModel;
using quorvex::game::state::AppState;

// The drill's lighting takes over once, when the program leaves loading, and stays.
TEST(ShadowHack, SwitchesToTheShadowedEnvironmentWhenLoadingEnds) {
    engine::App app;
    quorvex::game::state::add_states(app);
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(10)));
    app.add_plugins(quorvex::game::visual::shadow::ShadowPlugin{});
    app.update();
    // One update without a request stays in loading, so the plugin alone must not switch the
    // model.
    EXPECT_EQ(app.world().resource<Lighting>().model, LightingModel::Standard);
    app.world().resource_mut<engine::NextState<AppState>>().set(AppState::Webview);
    app.update();
    EXPECT_EQ(app.world().resource<Lighting>().model, LightingModel::ShadowedEnvironment);
    // A second state change shows that leaving Webview does not bring the standard model back.
    app.world().resource_mut<engine::NextState<AppState>>().set(AppState::Menu);
    app.update();
    EXPECT_EQ(app.world().resource<Lighting>().model, LightingModel::ShadowedEnvironment);
}

} // namespace

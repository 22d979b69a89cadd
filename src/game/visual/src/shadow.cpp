/*
 * Waits until the Loading app state is left, then sets the shared Lighting resource to the
 * shadowed environment model; build only registers the resource and the system.
 */
#include "quorvex/game/visual/shadow.hpp"

#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::visual::shadow {

void shadow_hack(engine::ResMut<engine::render::Lighting> lighting) {
    lighting->model = engine::render::LightingModel::ShadowedEnvironment;
}

void ShadowPlugin::build(engine::App& app) {
    app.init_resource<engine::render::Lighting>();
    app.add_systems(engine::OnExit(state::AppState::Loading), shadow_hack);
}

} // namespace quorvex::game::visual::shadow

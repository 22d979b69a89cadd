/*
 * Assembles the drawing side of the game: the mesh store, the custom material types, the shared
 * resources and the warm-up.
 */
#include "quorvex/game/material/plugin.hpp"

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/material/custom.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/material/pipeline.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"

namespace quorvex::game::material {

void MaterialPlugin::build(engine::App& app) {
    app.init_resource<engine::asset::Assets<engine::render::Mesh>>();
    app.add_plugins(CustomMaterialsPlugin{});
    // Waits for loading to end because the shared materials use the loaded images; the warm-up
    // decoys later read both resources.
    app.add_systems(engine::OnExit(state::AppState::Loading), init_global_materials, mesh::init_global_meshes);
    pipeline::pipeline_plugin(app);
}

} // namespace quorvex::game::material

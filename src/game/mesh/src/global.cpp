/*
 * Builds the shared meshes once and publishes their handles as a resource.
 */
#include "quorvex/game/mesh/global.hpp"

namespace quorvex::game::mesh {

void init_global_meshes(engine::Commands commands, engine::ResMut<engine::asset::Assets<engine::render::Mesh>> meshes) {
    GlobalMeshes global;
    global.sphere = meshes->add(engine::render::sphere(0.5f, 5));
    // Takes half extents, so 0.5 gives a cube of side 1.
    global.cube = meshes->add(engine::render::cuboid(glm::vec3(0.5f)));
    // Half sizes again: 1 gives 2 x 2.
    global.quad = meshes->add(engine::render::quad(glm::vec2(1.0f)));
    commands.insert_resource(std::move(global));
}

} // namespace quorvex::game::mesh

#pragma once

#include "engine/app/system_param.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/render/mesh.hpp"

namespace quorvex::game::mesh {

// The meshes shared by targets, decals, the muzzle flash and the warm-up, made once when loading ends.
struct GlobalMeshes {
    engine::asset::Handle<engine::render::Mesh> sphere;  // radius 0.5, icosphere of 5 subdivisions
    engine::asset::Handle<engine::render::Mesh> cube;    // 1 x 1 x 1, centred
    engine::asset::Handle<engine::render::Mesh> quad;    // 2 x 2 in the XY plane, facing +Z
};

void init_global_meshes(engine::Commands commands, engine::ResMut<engine::asset::Assets<engine::render::Mesh>> meshes);

} // namespace quorvex::game::mesh

#pragma once

#include "engine/app/system_param.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/material.hpp"

namespace qv_config::user_config {
struct UserSettings;
}
namespace quorvex::game::assets {
struct ImageAssets;
}

namespace quorvex::game::material {

// The standard materials shared by every entity that needs them, made once when loading ends.
// They are edited in place (theme changes), so every holder follows without being touched.
struct GlobalMaterials {
    engine::asset::Handle<engine::render::Material> target;
    engine::asset::Handle<engine::render::Material> alt_target;
    engine::asset::Handle<engine::render::Material> muzzle_flash;
    engine::asset::Handle<engine::render::Material> grid;
    engine::asset::Handle<engine::render::Material> return_to_centre;
    engine::asset::Handle<engine::render::Material> bullet_hole;
};

void init_global_materials(engine::Commands commands, engine::Res<qv_config::user_config::UserSettings> settings,
                           engine::Res<assets::ImageAssets> images,
                           engine::ResMut<engine::asset::Assets<engine::render::Material>> materials,
                           engine::ResMut<engine::asset::Assets<engine::asset::Image>> image_store);

} // namespace quorvex::game::material

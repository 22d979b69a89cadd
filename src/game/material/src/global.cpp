/*
 * Creates the materials that the whole game shares and publishes their handles as the
 * GlobalMaterials resource. Colours, roughness and the grid picture come from the user's settings,
 * the flash and bullet hole textures from the loaded image assets, which must therefore be present
 * first.
 */
#include "quorvex/game/material/global.hpp"

#include "engine/render/components.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/material/grid.hpp"

namespace quorvex::game::material {

using engine::render::AlphaMode;
using engine::render::Material;
using engine::render::srgb_to_linear;

namespace {

// Settings colours may be stored in another format, so they go through sRGB to the linear values
// that base_color takes.
glm::vec4 linear(const qv_config::color_format::Color& color) {
    auto s = color.to_srgb();
    return srgb_to_linear({s.c0, s.c1, s.c2, s.alpha});
}

Material standard(glm::vec4 base_color, float roughness) {
    Material m;
    m.standard.base_color = base_color;
    m.standard.perceptual_roughness = roughness;
    return m;
}

} // namespace

void init_global_materials(engine::Commands commands, engine::Res<qv_config::user_config::UserSettings> settings,
                           engine::Res<assets::ImageAssets> images,
                           engine::ResMut<engine::asset::Assets<Material>> materials,
                           engine::ResMut<engine::asset::Assets<engine::asset::Image>> image_store) {
    const auto& visual = settings->visual;
    GlobalMaterials global;
    global.target = materials->add(standard(linear(visual.theme.target_color), visual.target_roughness));
    // Written as sRGB bytes over 255, so 0xf7 becomes 247 / 255, about 0.97, before the conversion
    // to linear.
    global.alt_target = materials->add(standard(srgb_to_linear({0xf7 / 255.0f, 0x42 / 255.0f, 0x36 / 255.0f, 1.0f}),
                                                visual.target_roughness));

    Material flash = standard(srgb_to_linear({1.0f, 1.0f, 1.0f, 0.0f}), 0.5f);
    flash.standard.base_color_texture = images->muzzle_flash;
    flash.standard.alpha_mode = AlphaMode::Add;
    global.muzzle_flash = materials->add(std::move(flash));

    auto grid_image = image_store->add(grid::make_grid_image(visual.theme));
    // White leaves the texture's colours as they are, since the base colour multiplies them.
    Material grid = standard(glm::vec4(1.0f), 0.5f);
    grid.standard.base_color_texture = grid_image;
    // Removes the specular reflection, so walls show no highlights from lights.
    grid.standard.reflectance = 0.0f;
    global.grid = materials->add(std::move(grid));

    Material centre = standard(srgb_to_linear({1.0f, 0.5f, 0.5f, 1.0f}), 0.2f);
    centre.standard.alpha_mode = AlphaMode::Add;
    global.return_to_centre = materials->add(std::move(centre));

    Material hole = standard(glm::vec4(1.0f), 0.5f);
    hole.standard.base_color_texture = images->hole_decal;
    // Multiplying darkens the surface behind the decal; white parts of the texture leave it
    // unchanged.
    hole.standard.alpha_mode = AlphaMode::Multiply;
    global.bullet_hole = materials->add(std::move(hole));

    // Inserted through commands, so the resource appears once they are applied, not within this
    // system.
    commands.insert_resource(std::move(global));
}

} // namespace quorvex::game::material

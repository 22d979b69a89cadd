#pragma once

#include "engine/app/app.hpp"
#include "engine/render/components.hpp"

namespace quorvex::game::visual::shadow {

// The game's scenes are lit only by the skybox's environment maps; directional lights stay to cast
// shadows, which darken what they cover. Switches every mesh shader to that lighting.
void shadow_hack(engine::ResMut<engine::render::Lighting> lighting);

// Runs `shadow_hack` once, as the program leaves its loading state.
struct ShadowPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::visual::shadow

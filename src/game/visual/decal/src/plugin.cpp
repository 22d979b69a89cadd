#include "quorvex/game/visual/decal/plugin.hpp"

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/visual/decal/decal.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/mesh/global.hpp"

namespace quorvex::game::visual::decal {

void DecalPlugin::build(engine::App& app) {
    // After the frame's shots, so a shot's hole shows in the frame it was fired.
    app.add_systems(engine::Update, engine::group(bullet_holes, bullet_holes_update)
                                        .after(GameplaySet::PlayerShoot)
                                        .run_if(engine::in_state(state::InPlay{})));
}

} // namespace quorvex::game::visual::decal

/*
 * Wires the weapon model's plugins, animation setup and per-frame effects into the app.
 */
#include "engine/app/app.hpp"
#include "engine/scene/animation.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/assets/animations.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "quorvex/game/weapon/model/tracer.hpp"

namespace quorvex::game::weapon::model {

void WeaponModelPlugin::build(engine::App& app) {
    app.add_plugins(util::spring::SpringPlugin{}, engine::scene::ScenePlugin{});
    // Waits for the Loading state to end before init_animations runs.
    app.add_systems(engine::OnExit(state::AppState::Loading), assets::init_animations);
    // These four come after PlayerShoot, so that they see the shots of the same frame.
    app.add_systems(engine::Update, engine::group(weapon_shoot_animation, weapon_sway, weapon_muzzle, weapon_sounds)
                                        .after(GameplaySet::PlayerShoot)
                                        .run_if(engine::in_state(state::InPlay{})));
    // Chained so that a tracer claimed by tracer_fire is placed and sized by tracer_update in the
    // same frame.
    app.add_systems(engine::Update, engine::chain(tracer::tracer_fire, tracer::tracer_update)
                                        .after(GameplaySet::PlayerShoot)
                                        .run_if(engine::in_state(state::InPlay{})));
}

}  // namespace quorvex::game::weapon::model

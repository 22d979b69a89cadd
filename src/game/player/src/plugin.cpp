#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/plugin.hpp"

namespace quorvex::game::player {

void PlayerPlugin::build(engine::App& app) {
    using state::AppState;
    using state::GamePhase;
    using state::InPlay;
    app.add_systems(engine::FixedUpdate, engine::system(player_movement)
                                             .before(engine::physics::PhysicsSet::SyncBackend)
                                             .run_if(engine::in_state(InPlay{})));
    // After the reload, and look before the camera: the motion that arrived before a frame turns
    // the camera drawn in it.
    app.add_systems(engine::Update,
                    engine::chain(player_controller, sights_controller, player_camera)
                        .in_set(GameplaySet::PlayerLook)
                        .after(weapon::weapon_clip)
                        .run_if(engine::in_state(InPlay{})),
                    engine::system(player_movement_setup).run_if(engine::in_state(InPlay{})));
    // Field-of-view changes show at once while counting down and in the pause menu.
    app.add_systems(engine::Update,
                    engine::system(player_camera)
                        .run_if(engine::in_state(GamePhase::Countdown) &&
                                engine::in_state(AppState::InGame(false, false))),
                    engine::system(player_camera).run_if(engine::in_state(AppState::InGame(true, false))));
}

}  // namespace quorvex::game::player

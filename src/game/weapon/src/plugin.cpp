/*
 * Runs the reload of the equipped weapon and registers the weapon event and the loadout type.
 */
#include "quorvex/game/weapon/plugin.hpp"

#include "engine/reflect/reflection.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::weapon {

void weapon_clip(engine::Query<Loadout&> loadouts, engine::Res<engine::Time<>> time) {
  for (Loadout& loadout : loadouts) {
    WeaponState& weapon = loadout.current_mut();
    // A finished timer is skipped, so the clip is not refilled again every frame. Only the current
    // weapon is ticked: one that is swapped out keeps its reload progress.
    if (weapon.reload.finished()) continue;
    weapon.reload.tick(time->delta());
    if (weapon.reload.just_finished()) {
      // Without a clip, has_ammo does not look at remaining.
      weapon.remaining = weapon.config.clip ? weapon.config.clip->size : 0;
    }
  }
}

void build(engine::App& app) {
  app.add_event<ClipEmpty>();
  app.init_resource<engine::reflect::TypeRegistry>();
  app.world().resource_mut<engine::reflect::TypeRegistry>().register_type<Loadout>();
  app.add_systems(engine::Update, engine::system(weapon_clip)
                                      .in_set(GameplaySet::PlayerLook)
                                      .run_if(engine::in_state(state::InPlay{})));
}

}  // namespace quorvex::game::weapon

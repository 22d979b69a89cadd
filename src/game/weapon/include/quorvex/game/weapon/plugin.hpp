#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace quorvex::game::weapon {

// Runs the equipped weapon's reload; the frame that finishes it refills the clip.
void weapon_clip(engine::Query<Loadout&> loadouts, engine::Res<engine::Time<>> time);

// The clip-empty event, the loadout's reflection and the reload system, first of the look chain
// while a drill is in play.
void build(engine::App& app);

}  // namespace quorvex::game::weapon

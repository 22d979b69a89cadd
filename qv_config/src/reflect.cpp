/*
 * Registers the weapon, target, level, random generator and score types listed below with the
 * registry the caller passes in.
 */
#include "qv_config/reflect.hpp"

#include "qv_config/axes.hpp"
#include "qv_config/curve.hpp"
#include "qv_config/game_config/level.hpp"
#include "qv_config/game_config/target.hpp"
#include "qv_config/game_config/weapon.hpp"
#include "qv_config/rand.hpp"
#include "qv_config/user_config/user_score.hpp"

namespace qv_config {

// The registry is only borrowed for the call. The list is written by hand, so a new type that must
// be found through reflection needs its own line here.
void register_types(engine::reflect::TypeRegistry& registry) {
  registry.register_type<game_config::weapon::WeaponConfig>();
  registry.register_type<game_config::target::TargetMovementAction>();
  registry.register_type<game_config::target::ScheduleType>();
  registry.register_type<game_config::target::RelativeSpawn>();
  registry.register_type<game_config::level::PointVolume>();
  registry.register_type<game_config::level::CuboidVolume>();
  registry.register_type<rand::F32Generator>();
  registry.register_type<rand::F64Generator>();
  registry.register_type<user_score::UserScore>();
}

}  // namespace qv_config

#pragma once
// The player's weapons and their live state: fire timing, bursts, clip and reload, shot
// directions, with the spread, recoil and shotgun sub-states.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

#include "engine/reflect/schema.hpp"
#include "engine/time/reflect.hpp"
#include "engine/time/timer.hpp"
#include "quorvex/game/util/curve.hpp"
#include "quorvex/game/weapon/recoil.hpp"
#include "quorvex/game/weapon/shotgun.hpp"
#include "quorvex/game/weapon/spread.hpp"
#include "qv_config/game_config/weapon.hpp"

namespace quorvex::game::weapon {

// Sent for every shot that leaves the clip empty.
struct ClipEmpty {};

// A shot due this frame: its time on the game clock and whether it follows up a running burst.
struct ShotTime {
  double time = 0.0;
  bool burst = false;
  bool operator==(const ShotTime&) const = default;
};

class WeaponState {
 public:
  // Seconds on the game clock; far in the past so that the first pull fires at once.
  double last_shot_time = -1000.0;
  // Rounds left in the clip; 0 without a clip.
  std::uint32_t remaining = 0;
  // Finished while the weapon is ready; running while it reloads.
  engine::Timer reload;
  std::uint32_t remaining_burst_shots = 0;
  // Damage by hit distance, when the record has a fall-off that makes a curve.
  std::optional<util::curve::SamplingCurve> damage;
  qv_config::game_config::weapon::WeaponConfig config;
  std::optional<spread::Spread> spread;
  std::optional<recoil::Recoil> recoil;
  std::optional<shotgun::Shotgun> shotgun;

  WeaponState() = default;
  explicit WeaponState(qv_config::game_config::weapon::WeaponConfig config);

  // No clip, or rounds left.
  bool has_ammo() const;
  // Whether a shot is due in the frame that ends at `now` (game-clock seconds) and lasted `delta`,
  // with the sights at zoom progress `zoom`.
  std::optional<ShotTime> next_shot(double now, double delta, float zoom) const;
  void consume_round();
  // One per point of the shotgun pattern, else one.
  std::size_t pellet_count() const;
  // Spread, recoil and burst bookkeeping after a shot.
  void after_shot(double shot_time, bool burst);
  void reward_on_hit();
  void refresh_on_kill();
  bool clip_empty() const;
  void start_reload();
  // Direction of pellet `pellet` of the current shot for a look rotation without recoil.
  glm::vec3 shot_direction(const glm::quat& look, std::size_t pellet);
};

// The damage curve is left out: it is built from the record once and is no value of its own. A
// clone through reflection is refused naming it (and so is one of a loadout that holds a weapon);
// a weapon state built from reflected values has no curve.
constexpr auto describe(engine::reflect::schema::Of<WeaponState>) {
  using namespace engine::reflect::schema;
  using W = WeaponState;
  return record<W>("quorvex::game::weapon", "WeaponState",
                   field("last_shot_time", &W::last_shot_time), field("remaining", &W::remaining),
                   field("reload", &W::reload),
                   field("remaining_burst_shots", &W::remaining_burst_shots),
                   field("config", &W::config), field("spread", &W::spread),
                   field("recoil", &W::recoil), field("shotgun", &W::shotgun))
      .with_hidden("damage");
}

// Component of the player: its weapons and the one in use. The program builds it with one weapon
// and never changes which.
struct Loadout {
  std::size_t equipped = 0;
  std::vector<WeaponState> weapons;

  Loadout() = default;
  explicit Loadout(qv_config::game_config::weapon::WeaponConfig config);

  // The equipped weapon; an index outside the list ends the program.
  const WeaponState& current() const;
  WeaponState& current_mut();

  // Once per frame: the equipped weapon's firing and movement inaccuracy, then its recoil.
  // `now` is the frame clock's elapsed seconds; `zoomed` whether the sights are fully up.
  void update_inaccuracy(double now, bool zoomed, float moved_speed);
};

constexpr auto describe(engine::reflect::schema::Of<Loadout>) {
  using namespace engine::reflect::schema;
  return record<Loadout>("quorvex::game::weapon", "Loadout",
                         field("equipped", &Loadout::equipped),
                         field("weapons", &Loadout::weapons));
}

// The fire button in this frame, as the input actions report it.
struct Trigger {
  // Down during the frame: held, or pressed (and perhaps released again) in it.
  bool held = false;
  // Went down during the frame.
  bool just_pressed = false;
};

struct FireFrame {
  // The game clock's elapsed seconds at the end of the frame, and the frame's length.
  double now = 0.0;
  double delta = 0.0;
  // Zoom progress of the sights (1 when fully up).
  float zoom = 0.0f;
  Trigger trigger;
  // Shots still allowed by the drill's shot limit.
  std::uint32_t max_shots = 0;
};

struct FireOutcome {
  // 0 or 1: a weapon fires at most once a frame.
  std::uint32_t shots = 0;
  // 1 when the shot left the clip empty and started the reload.
  std::uint32_t clip_empties = 0;
};

// Fires the equipped weapon for one frame, at most once: shots whose interval is shorter than a
// frame are not caught up, so a held trigger keeps the configured rate only while frames are
// shorter than the interval, and fires once a frame below that. For the shot, after its round is
// taken, `on_shot` sends the pellets (and gives the hit reward); then the after-shot step runs and
// an emptied clip starts its reload.
FireOutcome fire(Loadout& loadout, const FireFrame& frame,
                 const std::function<void(WeaponState&, const ShotTime&)>& on_shot);

}  // namespace quorvex::game::weapon

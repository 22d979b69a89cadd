#pragma once

#include <cstdint>
#include <glm/vec2.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv_config/curve.hpp"
#include "qv_config/meta.hpp"
#include "qv_config/vectors.hpp"

namespace qv_config::game_config::weapon {

enum class AdsScalingMode : std::uint8_t { Fov = 0, Focal = 1 };
enum class AdsControlMode : std::uint8_t { Hold = 0, Toggle = 1 };

// Aim-down-sights zoom. It has no default of its own: whoever builds one gives every field.
struct WeaponConfigAds {
  float zoom_amount = 0.0f;
  std::optional<float> secondary_zoom_amount;
  // Seconds for a full zoom in or out.
  float duration = 0.0f;
  AdsScalingMode camera_scaling = AdsScalingMode::Fov;
  AdsScalingMode mouse_scaling = AdsScalingMode::Fov;
  AdsControlMode control_mode = AdsControlMode::Hold;
  float speed_modifier = 0.0f;
  double fire_rate_modifier = 0.0;
  bool unscope_on_shot = false;
  float firing_inaccuracy = 0.0f;
  // Degrees.
  float walking_inaccuracy = 0.0f;
  float running_inaccuracy = 0.0f;
  float recoil_scale = 0.0f;

  bool operator==(const WeaponConfigAds&) const = default;
};

struct ClipConfig {
  std::uint32_t size = 5;
  // Seconds.
  double reload_time = 1.0;
  bool reward_on_hit = false;
  bool refresh_on_kill = false;

  bool operator==(const ClipConfig&) const = default;
};

// Degrees, the decay speed in degrees per second.
struct SpreadConfig {
  float spread_min = 0.2f;
  float spread_max = 1.5f;
  float spread_decay_speed = 1.8f;
  float spread_increment = 0.2f;
  float walking_inaccuracy = 2.0f;
  float running_inaccuracy = 8.0f;

  bool operator==(const SpreadConfig&) const = default;
};

struct RecoilConfig {
  // Aim offsets in degrees that the successive shots of one spray reach.
  std::vector<glm::vec2> spray_pattern{
      {0.0f, 0.1f}, {0.0f, 0.2f}, {0.0f, 0.3f}, {0.0f, 0.4f}, {0.0f, 0.5f}};
  // The point, counted from 1, a spray goes on with after its last point; absent: the last one.
  std::optional<std::uint32_t> recoil_reset_bullet;
  float recoil_reset_time = 0.5f;
  float recoil_max_decay_speed = 30.0f;
  float recoil_tracking = 0.5f;
  float extra_view_punch = 1.5f;

  bool operator==(const RecoilConfig&) const = default;
};

struct TaggingConfig {
  float strength = 0.5f;
  float duration = 0.5f;

  bool operator==(const TaggingConfig&) const = default;
};

struct ProjectileConfig {
  float speed = 500.0f;
  float gravity = 9.81f;
  float drag_coefficient = 0.0f;

  bool operator==(const ProjectileConfig&) const = default;
};

struct BurstFireConfig {
  std::uint32_t count = 2;
  // Seconds between the shots of one burst.
  double delay = 0.1;

  bool operator==(const BurstFireConfig&) const = default;
};

struct ShotgunConfig {
  // A centre pellet and a hexagon of radius one degree around it.
  std::vector<glm::vec2> pattern{{-0.5f, 0.866f}, {0.5f, 0.866f},   {-1.0f, 0.0f},  {0.0f, 0.0f},
                                 {1.0f, 0.0f},    {-0.5f, -0.866f}, {0.5f, -0.866f}};

  bool operator==(const ShotgunConfig&) const = default;
};

// The weapon of a drill. It has no default of its own: the built-in drills and the drill
// conversion give every field. An absent part switches its feature off.
struct WeaponConfig {
  double damage = 0.0;
  // Damage by hit distance; replaces `damage` when present.
  std::optional<curve::CurveConfig<double>> damage_fall_off;
  double critical_hit_multiplier = 0.0;
  bool automatic = false;
  // Rounds per minute.
  double fire_rate = 0.0;
  std::optional<ClipConfig> clip;
  std::optional<WeaponConfigAds> ads;
  std::optional<SpreadConfig> spread;
  std::optional<RecoilConfig> recoil;
  std::optional<TaggingConfig> tagging;
  std::optional<ProjectileConfig> projectile;
  std::optional<ShotgunConfig> shotgun;
  std::optional<BurstFireConfig> burst_fire;

  bool operator==(const WeaponConfig&) const = default;
};

// ---- Field tables ----

inline constexpr std::string_view weapon_module = "qv_config::game_config::weapon";

constexpr auto describe(meta::Of<AdsScalingMode>) {
  using namespace meta;
  return enumeration<AdsScalingMode>(weapon_module, "AdsScalingMode",
                                     unit("Fov", AdsScalingMode::Fov),
                                     unit("Focal", AdsScalingMode::Focal));
}

constexpr auto describe(meta::Of<AdsControlMode>) {
  using namespace meta;
  return enumeration<AdsControlMode>(weapon_module, "AdsControlMode",
                                     unit("Hold", AdsControlMode::Hold),
                                     unit("Toggle", AdsControlMode::Toggle));
}

constexpr auto describe(meta::Of<WeaponConfigAds>) {
  using namespace meta;
  using A = WeaponConfigAds;
  return record<A>(
      weapon_module, "WeaponConfigAds", field("zoom_amount", &A::zoom_amount),
      field("secondary_zoom_amount", &A::secondary_zoom_amount), field("duration", &A::duration),
      field("camera_scaling", &A::camera_scaling), field("mouse_scaling", &A::mouse_scaling),
      field("control_mode", &A::control_mode), field("speed_modifier", &A::speed_modifier),
      field("fire_rate_modifier", &A::fire_rate_modifier),
      field("unscope_on_shot", &A::unscope_on_shot),
      field("firing_inaccuracy", &A::firing_inaccuracy),
      field("walking_inaccuracy", &A::walking_inaccuracy),
      field("running_inaccuracy", &A::running_inaccuracy), field("recoil_scale", &A::recoil_scale));
}

constexpr auto describe(meta::Of<ClipConfig>) {
  using namespace meta;
  return record<ClipConfig>(weapon_module, "ClipConfig", field("size", &ClipConfig::size),
                            field("reload_time", &ClipConfig::reload_time),
                            field("reward_on_hit", &ClipConfig::reward_on_hit),
                            field("refresh_on_kill", &ClipConfig::refresh_on_kill))
      .all_defaulted();
}

constexpr auto describe(meta::Of<SpreadConfig>) {
  using namespace meta;
  using S = SpreadConfig;
  return record<S>(weapon_module, "SpreadConfig", field("spread_min", &S::spread_min),
                   field("spread_max", &S::spread_max),
                   field("spread_decay_speed", &S::spread_decay_speed),
                   field("spread_increment", &S::spread_increment),
                   field("walking_inaccuracy", &S::walking_inaccuracy),
                   field("running_inaccuracy", &S::running_inaccuracy))
      .all_defaulted();
}

constexpr auto describe(meta::Of<RecoilConfig>) {
  using namespace meta;
  using R = RecoilConfig;
  return record<R>(weapon_module, "RecoilConfig", field("spray_pattern", &R::spray_pattern),
                   field("recoil_reset_bullet", &R::recoil_reset_bullet),
                   field("recoil_reset_time", &R::recoil_reset_time),
                   field("recoil_max_decay_speed", &R::recoil_max_decay_speed),
                   field("recoil_tracking", &R::recoil_tracking),
                   field("extra_view_punch", &R::extra_view_punch))
      .all_defaulted();
}

constexpr auto describe(meta::Of<TaggingConfig>) {
  using namespace meta;
  return record<TaggingConfig>(weapon_module, "TaggingConfig",
                               field("strength", &TaggingConfig::strength),
                               field("duration", &TaggingConfig::duration))
      .all_defaulted();
}

constexpr auto describe(meta::Of<ProjectileConfig>) {
  using namespace meta;
  return record<ProjectileConfig>(weapon_module, "ProjectileConfig",
                                  field("speed", &ProjectileConfig::speed),
                                  field("gravity", &ProjectileConfig::gravity),
                                  field("drag_coefficient", &ProjectileConfig::drag_coefficient))
      .all_defaulted();
}

constexpr auto describe(meta::Of<BurstFireConfig>) {
  using namespace meta;
  return record<BurstFireConfig>(weapon_module, "BurstFireConfig",
                                 field("count", &BurstFireConfig::count),
                                 field("delay", &BurstFireConfig::delay))
      .all_defaulted();
}

constexpr auto describe(meta::Of<ShotgunConfig>) {
  using namespace meta;
  return record<ShotgunConfig>(weapon_module, "ShotgunConfig",
                               field("pattern", &ShotgunConfig::pattern))
      .all_defaulted();
}

constexpr auto describe(meta::Of<WeaponConfig>) {
  using namespace meta;
  using W = WeaponConfig;
  return record<W>(weapon_module, "WeaponConfig", field("damage", &W::damage),
                   field("damage_fall_off", &W::damage_fall_off),
                   field("critical_hit_multiplier", &W::critical_hit_multiplier),
                   field("automatic", &W::automatic), field("fire_rate", &W::fire_rate),
                   field("clip", &W::clip), field("ads", &W::ads), field("spread", &W::spread),
                   field("recoil", &W::recoil), field("tagging", &W::tagging),
                   field("projectile", &W::projectile), field("shotgun", &W::shotgun),
                   field("burst_fire", &W::burst_fire));
}

// The variant name: "Fov", "Focal", "Hold", "Toggle".
std::string_view to_string(AdsScalingMode value);
std::string_view to_string(AdsControlMode value);

// `fov` (degrees) scaled by `factor` in the manner of `mode`: the angle itself (Fov) or the focal
// length (Focal).
float scale_fov(AdsScalingMode mode, float fov, float factor);
// The factor on mouse look between a base and a zoomed field of view (degrees).
float sensitivity_ratio(AdsScalingMode mode, float base_fov, float zoomed_fov);

// The weapon record as compact JSON, every member present in declaration order.
std::string serialize(const WeaponConfig& weapon);

}  // namespace qv_config::game_config::weapon

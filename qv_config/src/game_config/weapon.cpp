/*
 * Scales fields of view given in degrees, derives matching sensitivity ratios and writes a weapon
 * configuration as JSON.
 */
#include "qv_config/game_config/weapon.hpp"

#include <cmath>

#include "names.hpp"
#include "qv_config/json_io.hpp"

namespace qv_config::game_config::weapon {

std::string_view to_string(AdsScalingMode value) { return detail::variant_name(value); }
std::string_view to_string(AdsControlMode value) { return detail::variant_name(value); }

// Outside Fov mode the tangent of the half angle is scaled: 90 with factor 0.5 gives about 53.13,
// not 45, and sensitivity_ratio(90, 53.13) returns 0.5 again.
float scale_fov(AdsScalingMode mode, float fov, float factor) {
  if (mode == AdsScalingMode::Fov) return fov * factor;
  return 2.0f * std::atan(std::tan(fov * 0.017453292f * 0.5f) * factor) * 57.29578f;
}

float sensitivity_ratio(AdsScalingMode mode, float base_fov, float zoomed_fov) {
  if (mode == AdsScalingMode::Fov) return zoomed_fov / base_fov;
  return std::tan(zoomed_fov * 0.017453292f * 0.5f) / std::tan(base_fov * 0.017453292f * 0.5f);
}

std::string serialize(const WeaponConfig& weapon) { return json::to_string(weapon); }

}  // namespace qv_config::game_config::weapon

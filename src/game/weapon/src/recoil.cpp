#include "quorvex/game/weapon/recoil.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/log/log.hpp"
#include "quorvex/game/weapon/spread.hpp"

namespace quorvex::game::weapon::recoil {

using spread::deg_to_rad;

Recoil::Recoil(const qv_config::game_config::weapon::RecoilConfig& config, float fire_rate) {
  std::vector<glm::vec2> points;
  points.reserve(config.spray_pattern.size());
  for (const auto& p : config.spray_pattern) points.emplace_back(-p.y * deg_to_rad, p.x * deg_to_rad);

  // The drill check refuses an empty pattern and a reset point outside it; a weapon built past
  // it still gets a usable kick list: no kick at all, or the nearest point of the pattern.
  if (points.empty()) {
    QV_LOG_WARN("The weapon's recoil has no spray pattern; its shots get no recoil");
    points.emplace_back(0.0f, 0.0f);
  }
  const auto n = static_cast<std::uint32_t>(points.size());
  std::uint32_t reset = config.recoil_reset_bullet.value_or(n);
  if (reset < 1 || reset > n) {
    QV_LOG_WARN("The weapon's recoil reset bullet {} lies outside its spray pattern of {} points",
                reset, n);
    reset = std::clamp(reset, 1u, n);
  }

  const float max_decay = config.recoil_max_decay_speed * deg_to_rad;
  const float interval = 60.0f / fire_rate;
  const float reset_time = config.recoil_reset_time;
  // Each point is lengthened by what the return takes back over one fire interval, so that the
  // offset sits on the point when the next shot comes.
  const auto compensated = [&](glm::vec2 p) {
    const float length = glm::length(p);
    if (length == 0.0f) return p;
    const float ratio = length / (reset_time - interval);
    const float speed = std::isnan(ratio) ? max_decay : (max_decay < ratio ? max_decay : ratio);
    return p * (speed * interval / length + 1.0f);
  };

  spray_pattern.reserve(n + 1);
  spray_pattern.push_back(compensated(points[0]));
  for (std::uint32_t i = 1; i < n; ++i) spray_pattern.push_back(compensated(points[i]) - points[i - 1]);
  spray_pattern.push_back(compensated(points[reset - 1]) - points[n - 1]);

  recoil_reset_bullet = reset;
  recoil_max_decay_speed = max_decay;
  recoil_tracking = config.recoil_tracking;
  recoil_reset_time = reset_time;
  extra_view_punch = config.extra_view_punch * deg_to_rad;
}

glm::vec2 Recoil::current_offset(float elapsed, float fire_rate) const {
  // 1 at the shot, 0 one fire interval later, not capped above.
  const float w = std::fmax(elapsed / (-60.0f / fire_rate) + 1.0f, 0.0f);
  const float q = std::fmin(recoil_decay_speed * elapsed / glm::length(to_recoil_position), 1.0f);
  const glm::vec2 decayed = (1.0f - q) * to_recoil_position;
  return w * from_recoil_position + (1.0f - w) * decayed;
}

void Recoil::after_shot(float elapsed, float fire_rate) {
  from_recoil_position = current_offset(elapsed, fire_rate);
  // Back at rest (a NaN counts as not at rest): the spray starts over.
  if (from_recoil_position.x <= 0.0f && from_recoil_position.y <= 0.0f) spray_index = 0;
  to_recoil_position = from_recoil_position - spray_pattern[spray_index];
  spray_index += 1;
  if (spray_index > spray_pattern.size() - 1) spray_index = recoil_reset_bullet;
  const float ratio = glm::length(to_recoil_position) / recoil_reset_time;
  recoil_decay_speed = std::isnan(ratio) ? recoil_max_decay_speed
                                         : std::fmin(recoil_max_decay_speed, ratio);
}

void Recoil::update(double now, double last_shot_time, float fire_rate, bool zoomed,
                    const qv_config::game_config::weapon::WeaponConfigAds* ads) {
  const auto elapsed = static_cast<float>(now - last_shot_time);
  const glm::vec2 offset = current_offset(elapsed, fire_rate);
  const bool sighted = zoomed && ads != nullptr;
  recoil = sighted ? offset * ads->recoil_scale : offset;
  visual_recoil = recoil * (sighted ? 1.0f : recoil_tracking);
  if (!(elapsed < 0.1f)) return;
  const float t = elapsed / -0.1f + 1.0f;
  const glm::vec2 step = to_recoil_position - from_recoil_position;
  const float inverse_length = 1.0f / glm::length(step);
  const glm::vec2 direction =
      std::isfinite(inverse_length) && inverse_length > 0.0f ? step * inverse_length : glm::vec2(0.0f);
  const float punch = extra_view_punch * (sighted ? 1.0f / ads->zoom_amount : 1.0f);
  const glm::vec2 kick = t * direction;
  visual_recoil += punch * kick * kick;
}

}  // namespace quorvex::game::weapon::recoil

// Any bytes as a start-drill document, as the configuration text of a valid drill document and
// as an embedded crosshair document: every conversion ends in a record or an error, the entry
// check of a converted drill runs to its end, and the start-drill outcome either enters the drill
// or reports an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qv_config/game_config/compat/drill.hpp"
#include "qv_config/game_config/compat/start_drill.hpp"
#include "qv_config/game_config/compat/user_score.hpp"
#include "qv_config/json.hpp"
#include "qv_config/user_config/compat/compat.hpp"

namespace {

using namespace qv_config;

// Parsed once and shared by every run. The result is dereferenced unchecked, so an edit that
// breaks the literal's JSON makes every run undefined instead of reporting an error.
const json::Value& base_document() {
  static const json::Value base = *json::parse(R"({
    "id": 1, "name": "f", "duration": 60, "primary_metric": "hits", "shots_per_target": 3,
    "spawn_mode": "Random3D", "num_targets": 3, "time_between_targets": 0.25,
    "position_min_dist": "2.5", "position_max_dist": "10", "target_health": 100,
    "health_regenerate_rate": 0, "target_lifetime": 4, "target_model": "Target_Sphere",
    "weapon_fire_rate": 100, "weapon_automatic": 0, "crit_dmg_multiplier": "2",
    "level_model": "DefaultRoom", "return_to_centre": 1, "target_moving": 1,
    "game_options": {"texture": {"target_colour": "fff", "wall_colour": "000", "line_colour": "111",
      "line_thickness": 1}, "control": {"gamepad": {"horizontal_sens": 1, "vertical_sens": 1,
      "invert_look": false, "left_deadzone": 0, "right_deadzone": 0}},
      "audio": {"volume": 1, "music": 1, "spawn": 1, "despawn": 1, "gun": 1, "reward": 1, "crit": 1,
      "custom_sounds": false}, "hud": {"enabled": true, "stats": 1, "show_target_health_bar": true,
      "show_target_lifetime_bar": true, "fps": true, "clip": true, "status_bar_size": 1,
      "objective_bar": true, "spawn_indicator": true}, "visual": {"show_weapon": true,
      "target_roughness": 0.1, "muzzle_flash_size": 1, "weapon_sway": true, "on_hit_effect": true,
      "on_hit_effect_auto": true, "on_hit_target": true, "tracer_bullets": true,
      "bullet_holes": true, "sight_colour": "fff", "target_despawn_animation": "glow"}}
  })");
  return base;
}

// Conversion results are thrown away because either a record or an error is acceptable here; only
// the start-drill outcome below has a rule to test.
void convert_all(const json::Value& document) {
  if (auto drill = game_config::compat::convert_legacy_drill(document)) {
    (void)drill->validate();
  }
  (void)user_config::compat::convert_legacy_user_settings({}, document);
  (void)game_config::compat::user_score::convert_legacy_user_score(document);
  const auto outcome = game_config::compat::start_drill(document, {});
  // Equal flags mean the drill is entered with an error set, or refused without one; both abort.
  if (outcome.enter_drill == outcome.error.has_value()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Input that is not JSON skips these direct conversions but still reaches the embedded ones
  // below.
  if (auto value = json::parse(text)) {
    convert_all(*value);
    (void)user_config::compat::convert_legacy_crosshair(*value);
    (void)user_config::compat::convert_legacy_bindings(*value);
  }
  // A copy, so the entries added here do not pile up in the shared base from run to run.
  json::Value document = base_document();
  // The bytes go in as a string value, so the outer document keeps its shape whatever they hold,
  // and the converters meet broken text one level down. The base has none of these three keys, so
  // no duplicates arise.
  document.as_object().emplace_back("config", text);
  document.as_object().emplace_back("crosshair_config", text);
  document.as_object().emplace_back("ads_config", text);
  convert_all(document);
  return 0;
}

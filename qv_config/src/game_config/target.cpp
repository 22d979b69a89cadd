/*
 * Maps the older spawn settings of a JSON document onto the current spawning modes and relative
 * directions, and names enumeration values. The two converters read the same members with the same
 * defaults but work independently: one picks the mode, the other the per-axis directions, and only
 * the latter can fail. Neither changes the document.
 */
#include "qv_config/game_config/target.hpp"

#include <span>

#include "names.hpp"

namespace qv_config::game_config::target {

// Matches by substring, so any path or query around the file name is accepted. Both searches are
// needed because "target2.glb" does not contain "target.glb". Models of another kind give false.
bool is_legacy_target_model(const TargetModel& model) {
  const auto* gltf = std::get_if<GltfModel>(&model);
  if (gltf == nullptr) return false;
  const std::string_view url = gltf->url;
  return url.find("target.glb") != std::string_view::npos ||
         url.find("target2.glb") != std::string_view::npos;
}

namespace {

// A member of another kind, such as a number, is treated like an absent one and gives the
// fallback.
std::string_view text_member(const json::Value& document, std::string_view key,
                             std::string_view fallback) {
  const json::Value* member = document.find(key);
  return member != nullptr && member->is_string() ? std::string_view(member->as_string())
                                                  : fallback;
}

}  // namespace

TargetSpawningMode read_legacy_spawn_mode(const json::Value& document) {
  const std::string_view spawn_mode = text_member(document, "spawn_mode", "Original");
  if (spawn_mode == "Original") return TargetSpawningMode::FixedLocations;
  if (spawn_mode == "Peripheral") return TargetSpawningMode::Peripheral;
  if (spawn_mode == "Ladder" || spawn_mode == "Oscillation") {
    return TargetSpawningMode::RelativePositions;
  }
  if (spawn_mode == "180") return TargetSpawningMode::Spawn180;
  if (spawn_mode == "MultiArea") return TargetSpawningMode::MultiSpawnArea;
  if (spawn_mode == "AlternatingAreas") return TargetSpawningMode::AlternatingSpawnArea;
  if (spawn_mode == "Random3D") return TargetSpawningMode::RandomInSpawnArea;
  // An unrecognised mode ends here, so the code below handles "Random" alone.
  if (spawn_mode != "Random") return TargetSpawningMode::RandomInSpawnArea2D;

  // Only a whole number written without fraction or exponent counts as a target count.
  const json::Value* count = document.find("num_targets");
  if (count == nullptr || count->kind() != json::Value::Kind::Unsigned ||
      count->as_unsigned() < 3) {
    return TargetSpawningMode::RelativePositions;
  }
  // With "Random", num_targets 3 and no position_mode the result is RandomInSpawnArea2D;
  // num_targets 2, or 3.0, has already returned RelativePositions.
  return text_member(document, "position_mode", "Random") == "Random"
             ? TargetSpawningMode::RandomInSpawnArea2D
             : TargetSpawningMode::RelativePositions;
}

Result<RelativeSpawn> convert_legacy_spawn_mode(const json::Value& document) {
  using D = RelativeSpawnDirection;
  const std::string_view spawn_mode = text_member(document, "spawn_mode", "Original");
  const std::string_view position_mode = text_member(document, "position_mode", "Random");
  struct Rule {
    std::string_view position_mode;
    D x;
    D y;
  };
  static constexpr Rule ladder[] = {
      {"Horizontal", D::StartRandomAndContinue, D::None},
      {"Vertical", D::None, D::StartRandomAndContinue},
      {"Sideways", D::StartRandomAndContinue, D::StartRandomRangeAndContinue},
      {"Diagonal", D::StartRandomAndContinue, D::StartRandomAndContinue},
      {"Upwards", D::StartRandomRangeAndContinue, D::StartRandomAndContinue},
      {"Random", D::StartRandomRangeAndContinue, D::StartRandomRangeAndContinue},
  };
  static constexpr Rule oscillation[] = {
      {"Horizontal", D::OscillateStartingPositive, D::None},
      {"Vertical", D::None, D::OscillateStartingPositive},
  };
  static constexpr Rule other[] = {
      {"Horizontal", D::RandomDirection, D::None},
      {"Vertical", D::None, D::RandomDirection},
      {"Sideways", D::RandomDirection, D::RandomRange},
      {"Diagonal", D::RandomDirection, D::RandomDirection},
      {"Upwards", D::RandomRange, D::RandomDirection},
      {"Random", D::RandomRange, D::RandomRange},
  };
  // Modes other than Ladder and Oscillation, including the default "Original", use this general
  // table.
  std::span<const Rule> rules = other;
  if (spawn_mode == "Ladder") rules = ladder;
  if (spawn_mode == "Oscillation") rules = oscillation;
  // Ladder with "Sideways" gives StartRandomAndContinue on x and StartRandomRangeAndContinue on y;
  // z is None in every result. Oscillation has no "Random" row, so it fails when position_mode is
  // absent.
  for (const Rule& rule : rules) {
    if (rule.position_mode == position_mode) return RelativeSpawn{rule.x, rule.y, D::None};
  }
  return fail("Invalid spawn position mode");
}

// A value without an entry in the field table gives an empty view.
std::string_view to_string(ScheduleType value) { return detail::variant_name(value); }
std::string_view to_string(RelativeSpawnDirection value) { return detail::variant_name(value); }
std::string_view to_string(TargetSpawningMode value) { return detail::variant_name(value); }

}  // namespace qv_config::game_config::target

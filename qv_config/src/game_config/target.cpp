#include "qv_config/game_config/target.hpp"

#include "names.hpp"

namespace qv_config::game_config::target {

bool is_legacy_target_model(const TargetModel& model) {
  const auto* gltf = std::get_if<GltfModel>(&model);
  if (gltf == nullptr) return false;
  const std::string_view url = gltf->url;
  return url.find("target.glb") != std::string_view::npos ||
         url.find("target2.glb") != std::string_view::npos;
}

std::string_view to_string(ScheduleType value) { return detail::variant_name(value); }
std::string_view to_string(RelativeSpawnDirection value) { return detail::variant_name(value); }
std::string_view to_string(TargetSpawningMode value) { return detail::variant_name(value); }

}  // namespace qv_config::game_config::target

/*
 * Turns an entity's point or cuboid component into one volume value, and picks random points
 * inside such a value.
 */
#include "quorvex/game/level/volume.hpp"

#include <algorithm>
#include <variant>

namespace quorvex::game::level::volume {

using qv_config::game_config::level::CuboidVolume;
using qv_config::game_config::level::PointVolume;
using qv_config::game_config::level::Volume;

std::optional<Volume> LevelVolumes::volume(engine::Entity entity) const {
    auto item = items_.get(entity);
    if (!item) return std::nullopt;
    auto [point, cuboid] = *item;
    // The point wins if an entity carries both components.
    if (point) return Volume(*point);
    if (cuboid) return Volume(*cuboid);
    return std::nullopt;
}

glm::vec3 sample_volume_point(const Volume& volume, qv_config::rand::WyRand& rng, glm::vec3 margins) {
    if (const auto* point = std::get_if<PointVolume>(&volume)) return point->position;
    const auto& cuboid = std::get<CuboidVolume>(volume);
    // Margins come off both ends of an axis: size 4 with margin 0.5 leaves 3, while size 1 with
    // margin 1 clamps to 0, the centre.
    const glm::vec3 room = glm::max(cuboid.size - 2.0f * margins, glm::vec3(0.0f));
    glm::vec3 local;
    // Draws once per axis even when its room is 0, so a cuboid takes three draws and a point none.
    for (int axis = 0; axis < 3; ++axis) local[axis] = (rng.next_f32() - 0.5f) * room[axis];
    return cuboid.center + cuboid.rotation * local;
}

}  // namespace quorvex::game::level::volume

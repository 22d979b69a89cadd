#pragma once
// A drill spawner at run time: which target configuration and which volume come next, and where
// a new target is placed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/ecs/entity.hpp"
#include "qv_config/game_config/target.hpp"
#include "qv_config/rand.hpp"
#include "quorvex/game/target/target.hpp"

namespace quorvex::game::level::volume {
class LevelVolumes;
}

namespace quorvex::game::target::spawning {

// A spawn volume and the volume that bounds the movement of targets spawned there.
struct VolumeEntry {
    engine::Entity volume;
    std::optional<engine::Entity> movement;
    bool operator==(const VolumeEntry&) const = default;
};

namespace relative {
struct RelativeTargetSpawner {
    qv_config::game_config::target::RelativeSpawn rules;
    // Unit direction of the last relative step.
    std::optional<glm::vec3> last_direction;
};
}  // namespace relative

struct TargetSpawner {
    std::uint32_t index = 0;
    // Targets present or on their way.
    std::uint32_t current_targets = 0;
    std::uint32_t max_targets = 0;
    double time_between_targets = 0.0;
    qv_config::game_config::target::ScheduleType target_schedule{};
    std::size_t last_target_config_index = 0;
    std::vector<std::uint32_t> targets;
    qv_config::game_config::target::ScheduleType volume_schedule{};
    std::vector<VolumeEntry> volumes;
    std::size_t last_volume_index = 0;
    std::optional<VolumeEntry> first_volume;
    std::optional<VolumeEntry> last_volume;
    std::optional<glm::vec3> last_position;
    std::optional<relative::RelativeTargetSpawner> relative_spawn;
    float distance_from_targets_min = 0.0f;
    float distance_from_targets_max = 0.0f;
    bool grounded = false;
    qv_config::rand::WyRand rng;

    // The spawner of drill spawner `index`; draws its generator from the thread's.
    static TargetSpawner create(const qv_config::game_config::target::SpawnerConfig& config, std::uint32_t index,
                                std::vector<VolumeEntry> volumes, std::optional<VolumeEntry> first_volume);

    // Counts and returns the next target configuration, or nothing when the spawner is full.
    std::optional<std::uint32_t> next_target();

    struct Placement {
        glm::vec3 position{0.0f};
        std::optional<engine::Entity> movement_volume;
    };
    // Chooses the volume and the place of a new target with bounds `bbox`, away from the `live`
    // bodies and `extra` (where a target just left play) as the distance rules ask.
    Placement next_spawn(const Aabb3d& bbox, const level::volume::LevelVolumes& volumes,
                         std::span<const glm::vec3> live, std::optional<glm::vec3> extra);
};

}  // namespace quorvex::game::target::spawning

#pragma once
// A drill spawner at run time: which target configuration and which volume come next, and where
// a new target is placed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/reflect.hpp"
#include "engine/reflect/glm.hpp"
#include "engine/reflect/schema.hpp"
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

constexpr auto describe(engine::reflect::schema::Of<VolumeEntry>) {
    using namespace engine::reflect::schema;
    return tuple_record<VolumeEntry>("quorvex::game::target::spawning", "VolumeEntry", &VolumeEntry::volume,
                                     &VolumeEntry::movement);
}

namespace relative {
struct RelativeTargetSpawner {
    qv_config::game_config::target::RelativeSpawn rules;
    // Unit direction of the last relative step.
    std::optional<glm::vec3> last_direction;
};

constexpr auto describe(engine::reflect::schema::Of<RelativeTargetSpawner>) {
    using namespace engine::reflect::schema;
    using R = RelativeTargetSpawner;
    return record<R>("quorvex::game::target::spawning::relative", "RelativeTargetSpawner", field("rules", &R::rules),
                     field("last_direction", &R::last_direction));
}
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

// The generator is left out: a spawner built from reflected values draws a fresh one.
constexpr auto describe(engine::reflect::schema::Of<TargetSpawner>) {
    using namespace engine::reflect::schema;
    using S = TargetSpawner;
    return record<S>("quorvex::game::target::spawning", "TargetSpawner", field("index", &S::index),
                     field("current_targets", &S::current_targets), field("max_targets", &S::max_targets),
                     field("time_between_targets", &S::time_between_targets),
                     field("target_schedule", &S::target_schedule),
                     field("last_target_config_index", &S::last_target_config_index), field("targets", &S::targets),
                     field("volume_schedule", &S::volume_schedule), field("volumes", &S::volumes),
                     field("last_volume_index", &S::last_volume_index), field("first_volume", &S::first_volume),
                     field("last_volume", &S::last_volume), field("last_position", &S::last_position),
                     field("relative_spawn", &S::relative_spawn),
                     field("distance_from_targets_min", &S::distance_from_targets_min),
                     field("distance_from_targets_max", &S::distance_from_targets_max),
                     field("grounded", &S::grounded))
        .with_hidden("rng", [](S& spawner) { spawner.rng = util::rng::owned_rng(); });
}

}  // namespace quorvex::game::target::spawning

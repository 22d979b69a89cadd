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
#include "qv_config/game_config/level.hpp"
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
    // Unit direction of the last relative step, after it turned back at the volume's borders.
    std::optional<glm::vec3> last_direction;

    // The unit direction of the next step from the rules (zero when they give none).
    glm::vec3 next_direction(qv_config::rand::WyRand& rng);
    // One step from `last_position` in `volume`, of a length drawn between `min` and `max`; an
    // axis whose move alone would leave the volume goes the other way. The result lies in the
    // volume (the point itself for a point volume).
    glm::vec3 next_position(const qv_config::game_config::level::Volume& volume, const glm::vec3& last_position,
                            float min, float max, qv_config::rand::WyRand& rng);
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
    // Chooses the volume and the place of a new target with bounds `bbox`: a step from the last
    // place for a relative spawner, else a place drawn in the volume that keeps the distance
    // limits to the `live` bodies and `reference` (where a target just left play) as far as 256
    // draws can. Either is fitted into a cuboid with room around the target.
    Placement next_spawn(const Aabb3d& bbox, const level::volume::LevelVolumes& volumes,
                         std::span<const glm::vec3> live, std::optional<glm::vec3> reference);
};

// `p` moved so that the target's bounds, widened by 0.8 to each side and 0.25 above, lie within
// the cuboid's world box (the lower limit wins where it is too small); a grounded target stands on
// the cuboid's floor instead.
glm::vec3 fit_to_volume(glm::vec3 p, const Aabb3d& bounds, const qv_config::game_config::level::CuboidVolume& cuboid,
                        bool grounded);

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

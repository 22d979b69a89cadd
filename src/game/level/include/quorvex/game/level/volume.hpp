#pragma once
// The drill's volumes as entities: one per entry of the drill's volume list, found again by the
// spawners through their entities.

#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "engine/app/system_param.hpp"
#include "engine/ecs/query.hpp"
#include "qv_config/game_config/level.hpp"
#include "qv_config/rand.hpp"

namespace quorvex::game::level::volume {

// The position of a volume entity's entry in the drill's volume list.
struct LevelVolumeIndex {
    std::uint32_t index = 0;
    bool operator==(const LevelVolumeIndex&) const = default;
};

// Looks volume entities up: a point, a cuboid, or nothing for an entity that is no volume.
class LevelVolumes {
public:
    using Items = engine::Query<const qv_config::game_config::level::PointVolume*,
                                const qv_config::game_config::level::CuboidVolume*>;
    explicit LevelVolumes(Items items) : items_(std::move(items)) {}

    std::optional<qv_config::game_config::level::Volume> volume(engine::Entity entity) const;

private:
    Items items_;
};

// A uniformly random point of a cuboid (rotated and centred, shrunk on each side by `margins`,
// never below zero size) or the point of a point volume. Draws x, y, z in this order.
glm::vec3 sample_volume_point(const qv_config::game_config::level::Volume& volume,
                              qv_config::rand::WyRand& rng, glm::vec3 margins = glm::vec3(0.0f));

}  // namespace quorvex::game::level::volume

template <>
struct engine::SystemParam<quorvex::game::level::volume::LevelVolumes> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static quorvex::game::level::volume::LevelVolumes fetch(State&, World& w, SystemMeta& m, Tick now) {
        return quorvex::game::level::volume::LevelVolumes(
            quorvex::game::level::volume::LevelVolumes::Items(w, m.last_run, now));
    }
};

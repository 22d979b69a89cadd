#include "quorvex/game/target/spawning.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "quorvex/game/level/volume.hpp"
#include "quorvex/game/util/rng.hpp"

namespace quorvex::game::target::spawning {

using qv_config::game_config::level::CuboidVolume;
using qv_config::game_config::level::Volume;
using qv_config::game_config::target::ScheduleType;
namespace rng = util::rng;

namespace {

// Draws to find a place that keeps the distance rules; past them the last draw is taken, so a
// crowded volume still gets its target.
constexpr int placement_attempts = 16;

bool inside(const Volume& volume, const glm::vec3& p) {
    const auto box = volume.aabb();
    return glm::all(glm::greaterThanEqual(p, box.min)) && glm::all(glm::lessThanEqual(p, box.max));
}

}  // namespace

TargetSpawner TargetSpawner::create(const qv_config::game_config::target::SpawnerConfig& config, std::uint32_t index,
                                    std::vector<VolumeEntry> volumes, std::optional<VolumeEntry> first_volume) {
    TargetSpawner spawner;
    spawner.index = index;
    spawner.max_targets = config.max_targets;
    spawner.time_between_targets = config.time_between_targets;
    spawner.target_schedule = config.target_schedule;
    spawner.targets = config.targets;
    spawner.volume_schedule = config.volume_schedule;
    // The ordered schedule starts with the first entry.
    spawner.last_volume_index = config.volumes.empty() ? 0 : config.volumes.size() - 1;
    spawner.volumes = std::move(volumes);
    spawner.first_volume = first_volume;
    if (config.relative_spawn) spawner.relative_spawn = relative::RelativeTargetSpawner{*config.relative_spawn, {}};
    spawner.distance_from_targets_min = config.distance_from_targets_min.value_or(0.0f);
    spawner.distance_from_targets_max =
        config.distance_from_targets_max.value_or(std::numeric_limits<float>::infinity());
    spawner.grounded = config.grounded;
    spawner.rng = rng::owned_rng();
    return spawner;
}

std::optional<std::uint32_t> TargetSpawner::next_target() {
    if (current_targets >= max_targets || targets.empty()) return std::nullopt;
    current_targets += 1;
    if (target_schedule == ScheduleType::Ordered) {
        last_target_config_index = (last_target_config_index + 1) % targets.size();
    } else {
        last_target_config_index = rng::below(rng, targets.size());
    }
    return targets[last_target_config_index];
}

TargetSpawner::Placement TargetSpawner::next_spawn(const Aabb3d& bbox, const level::volume::LevelVolumes& level,
                                                   std::span<const glm::vec3> live, std::optional<glm::vec3> extra) {
    std::optional<VolumeEntry> entry;
    if (first_volume) {
        entry = std::exchange(first_volume, std::nullopt);
    } else if (relative_spawn && last_volume) {
        entry = last_volume;
    } else {
        if (volumes.empty()) engine::panic("Target spawner had invalid volume config");
        switch (volume_schedule) {
        case ScheduleType::Ordered:
            last_volume_index = (last_volume_index + 1) % volumes.size();
            break;
        case ScheduleType::UniformRandom:
            last_volume_index = rng::below(rng, volumes.size());
            break;
        case ScheduleType::LeastActive: {
            std::vector<std::size_t> counts(volumes.size(), 0);
            std::size_t fewest = std::numeric_limits<std::size_t>::max();
            for (std::size_t i = 0; i < volumes.size(); ++i) {
                if (auto v = level.volume(volumes[i].volume)) {
                    counts[i] = std::size_t(std::count_if(live.begin(), live.end(),
                                                          [&](const glm::vec3& p) { return inside(*v, p); }));
                }
                fewest = std::min(fewest, counts[i]);
            }
            std::vector<std::size_t> candidates;
            for (std::size_t i = 0; i < volumes.size(); ++i) {
                if (counts[i] == fewest) candidates.push_back(i);
            }
            last_volume_index = candidates[rng::below(rng, candidates.size())];
            break;
        }
        }
        entry = volumes[last_volume_index];
        last_volume = entry;
    }
    const auto volume = level.volume(entry->volume);
    if (!volume) engine::panic("Target spawner had invalid volume config");

    // The target's whole box stays inside a cuboid.
    const glm::vec3 margins = glm::max(-bbox.min, bbox.max);
    auto draw = [&] {
        glm::vec3 p = level::volume::sample_volume_point(*volume, rng, margins);
        if (grounded) {
            if (const auto* cuboid = std::get_if<CuboidVolume>(&*volume)) p.y = cuboid->aabb().min.y - bbox.min.y;
        }
        return p;
    };
    auto keeps_distance = [&](const glm::vec3& p) {
        auto fits = [&](const glm::vec3& other) {
            const float d = glm::distance(p, other);
            return d >= distance_from_targets_min && d <= distance_from_targets_max;
        };
        return std::all_of(live.begin(), live.end(), fits) && (!extra || fits(*extra));
    };
    glm::vec3 position = draw();
    for (int attempt = 1; attempt < placement_attempts && !keeps_distance(position); ++attempt) position = draw();
    last_position = position;
    return Placement{position, entry->movement};
}

}  // namespace quorvex::game::target::spawning

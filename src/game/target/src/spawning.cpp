/*
 * Decides which configuration a spawner brings in next and where it appears. next_target reserves
 * a place in the count and picks the configuration; next_spawn then picks a volume and a position
 * in it. The position is a step from the last one for a relative spawner, the point itself for a
 * point volume, or the best of several random candidates in a cuboid. The spawner remembers its
 * last indices, volume and position, so each call depends on the ones before.
 */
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
using qv_config::game_config::level::PointVolume;
using qv_config::game_config::level::Volume;
using qv_config::game_config::target::ScheduleType;
namespace rng = util::rng;

namespace {

// Candidates a spawn may draw after its first while looking for one that keeps the distances.
constexpr int further_candidates = 255;

// Inside a volume as placement judges it: a point only at the point itself; a cuboid within half
// its size on each of its own axes, the border included.
bool inside(const Volume& volume, const glm::vec3& p) {
    if (const auto* point = std::get_if<PointVolume>(&volume)) return p == point->position;
    const auto& cuboid = std::get<CuboidVolume>(volume);
    const glm::vec3 local = glm::inverse(cuboid.rotation) * (p - cuboid.center);
    return glm::all(glm::lessThanEqual(glm::abs(local), cuboid.size * 0.5f));
}

// How a candidate stands to the references: closer than the minimum, within the maximum, and
// within one and a half times the maximum.
struct Nearness {
    std::size_t within_min = 0;
    std::size_t within_max = 0;
    std::size_t within_far = 0;
};

// Counts are cumulative: with min 2 and max 4, a neighbour at distance 5 counts only as far (up to
// 6), while one at 1 counts in all three. The reference place is counted like a live target.
Nearness nearness(const glm::vec3& p, std::span<const glm::vec3> live, const std::optional<glm::vec3>& reference,
                  float min, float max) {
    Nearness n;
    auto count = [&](const glm::vec3& other) {
        const float d = glm::distance(p, other);
        n.within_min += d <= min;
        n.within_max += d <= max;
        n.within_far += d <= 1.5f * max;
    };
    if (reference) count(*reference);
    for (const glm::vec3& other : live) count(other);
    return n;
}

// Whether `candidate` stands better than `best` as to the distances.
bool better(const Nearness& candidate, const Nearness& best) {
    // Clearing the minimum comes first: a best that is too close gives way to a candidate clear of
    // everything, and between two that are too close the earlier stays.
    if (best.within_min > 0) return candidate.within_min == 0;
    if (candidate.within_min > 0) return false;
    if (best.within_max == 0 && candidate.within_max > 0) return true;
    // A best with a neighbour within the maximum also has it within one and a half times that, so
    // it is not given up here for a merely far one.
    return best.within_far == 0 && candidate.within_far > 0;
}

// A uniformly drawn place of the target's origin that keeps its bounds inside the cuboid.
glm::vec3 cuboid_candidate(const CuboidVolume& cuboid, const Aabb3d& bounds, qv_config::rand::WyRand& rng) {
    const glm::vec3 half = cuboid.size * 0.5f;
    glm::vec3 local;
    for (int axis = 0; axis < 3; ++axis) {
        // The bounds are taken off both ends: a half size of 5 and bounds from -0.5 to 0.5 leave
        // -4.5 to 4.5 for the origin.
        const float lower = -half[axis] - bounds.min[axis];
        const float upper = half[axis] - bounds.max[axis];
        local[axis] = lower + rng.next_f32() * (upper - lower);
    }
    return cuboid.center + cuboid.rotation * local;
}

// Stretches a draw from 0..1 to -1..1; 0.25 becomes -0.5.
float range_value(qv_config::rand::WyRand& rng) { return 2.0f * rng.next_f32() - 1.0f; }

float random_sign(qv_config::rand::WyRand& rng) { return (rng.next_u64() & 1) == 0 ? 1.0f : -1.0f; }

}  // namespace

// Moves a place so that the target and some free room around it fit within the cuboid's box along
// the world axes. A grounded target ignores the given height and stands on the floor.
glm::vec3 fit_to_volume(glm::vec3 p, const Aabb3d& bounds, const CuboidVolume& cuboid, bool grounded) {
    // Room for the target's surroundings: 0.8 to each side and 0.25 above its top.
    const glm::vec3 room_center((bounds.min.x + bounds.max.x) * 0.5f, bounds.max.y + 0.125f,
                                (bounds.min.z + bounds.max.z) * 0.5f);
    const glm::vec3 room_half(0.8f, 0.125f, 0.8f);
    // The room is joined with the bounds, so the larger of the two counts on each side. A target
    // reaching 0.3 to each side still keeps its origin 0.8 from the walls.
    const glm::vec3 widened_min = glm::min(bounds.min, room_center - room_half);
    const glm::vec3 widened_max = glm::max(bounds.max, room_center + room_half);
    const auto box = cuboid.aabb();
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == 1 && grounded) {
            // Puts the lowest point of the bounds on the floor: centre 3, height 4 and a lower
            // bound of -0.5 give 3 - 2 + 0.5 = 1.5.
            p.y = cuboid.center.y - 0.5f * cuboid.size.y - bounds.min.y;
            continue;
        }
        // The lower limit wins where the cuboid is too small.
        p[axis] = std::min(p[axis], box.max[axis] - widened_max[axis]);
        p[axis] = std::max(p[axis], box.min[axis] - widened_min[axis]);
    }
    return p;
}

namespace relative {

// Builds a unit direction from one rule per axis. The Continue rules repeat the last component and
// the Oscillate rules negate it. next_position stores the direction after turning axes back at the
// border, so a continuing axis goes on in its turned direction.
glm::vec3 RelativeTargetSpawner::next_direction(qv_config::rand::WyRand& rng) {
    using qv_config::game_config::target::RelativeSpawnDirection;
    const RelativeSpawnDirection axes[3] = {rules.x, rules.y, rules.z};
    glm::vec3 d(0.0f);
    for (int axis = 0; axis < 3; ++axis) {
        const std::optional<float> previous =
            last_direction ? std::optional((*last_direction)[axis]) : std::nullopt;
        switch (axes[axis]) {
        case RelativeSpawnDirection::None:
            d[axis] = 0.0f;
            break;
        case RelativeSpawnDirection::StartRandomAndContinue:
            d[axis] = previous ? *previous : random_sign(rng);
            break;
        case RelativeSpawnDirection::StartRandomRangeAndContinue:
            d[axis] = previous ? *previous : range_value(rng);
            break;
        case RelativeSpawnDirection::StartPositiveAndContinue:
            d[axis] = previous ? *previous : 1.0f;
            break;
        case RelativeSpawnDirection::StartNegativeAndContinue:
            d[axis] = previous ? *previous : -1.0f;
            break;
        case RelativeSpawnDirection::RandomDirection:
            d[axis] = random_sign(rng);
            break;
        case RelativeSpawnDirection::RandomRange:
            d[axis] = range_value(rng);
            break;
        case RelativeSpawnDirection::OscillateStartingPositive:
            d[axis] = previous ? -*previous : 1.0f;
            break;
        case RelativeSpawnDirection::OscillateStartingNegative:
            d[axis] = previous ? -*previous : -1.0f;
            break;
        }
    }
    // If every component is 0 the inverse is infinite, and the zero vector is returned: the
    // spawner then stays where it was.
    const float inverse_length = 1.0f / glm::length(d);
    return std::isfinite(inverse_length) && inverse_length > 0.0f ? d * inverse_length : glm::vec3(0.0f);
}

glm::vec3 RelativeTargetSpawner::next_position(const Volume& volume, const glm::vec3& last_position, float min,
                                               float max, qv_config::rand::WyRand& rng) {
    glm::vec3 d = next_direction(rng);
    // With min 2, max 6 and a draw of 0.5 the step is 4 units long.
    const float step = min + (max - min) * rng.next_f32();
    // Each axis alone: a move that would leave the volume turns that axis back.
    for (int axis = 0; axis < 3; ++axis) {
        glm::vec3 probe = last_position;
        probe[axis] += step * d[axis];
        if (!inside(volume, probe)) d[axis] = -d[axis];
    }
    // Stored after the turns above; storing it earlier would send a continuing axis against the
    // same border again.
    last_direction = d;
    if (const auto* point = std::get_if<PointVolume>(&volume)) return point->position;
    const auto& cuboid = std::get<CuboidVolume>(volume);
    // A turned axis is not probed a second time, and axes that fit singly may leave the volume
    // together. The clamp on the cuboid's own axes catches both.
    const glm::vec3 half = cuboid.size * 0.5f;
    const glm::vec3 local = glm::inverse(cuboid.rotation) * (last_position + step * d - cuboid.center);
    return cuboid.center + cuboid.rotation * glm::clamp(local, -half, half);
}

}  // namespace relative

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
    // Without a maximum, each neighbour counts as within it, so the minimum alone decides.
    spawner.distance_from_targets_max =
        config.distance_from_targets_max.value_or(std::numeric_limits<float>::infinity());
    spawner.grounded = config.grounded;
    spawner.rng = rng::owned_rng();
    return spawner;
}

// Returns nothing when the spawner is full or has no configurations, and leaves the count alone
// then. Otherwise the count goes up before a target exists, so a caller that cannot supply one
// must take it down again, as respawn_target does.
std::optional<std::uint32_t> TargetSpawner::next_target() {
    if (current_targets >= max_targets || targets.empty()) return std::nullopt;
    current_targets += 1;
    if (target_schedule == ScheduleType::Ordered) {
        // Steps on before reading and wraps around: with three entries, index 2 is followed by 0.
        last_target_config_index = (last_target_config_index + 1) % targets.size();
    } else {
        last_target_config_index = rng::below(rng, targets.size());
    }
    return targets[last_target_config_index];
}

TargetSpawner::Placement TargetSpawner::next_spawn(const Aabb3d& bbox, const level::volume::LevelVolumes& level,
                                                   std::span<const glm::vec3> live, std::optional<glm::vec3> reference) {
    std::optional<VolumeEntry> entry;
    if (first_volume) {
        // Used for a single spawn and then cleared. It is not kept as last_volume, so the next
        // spawn goes through the schedule, and a relative spawner stays in the volume chosen
        // there.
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
            // Ties are broken at random, not by order.
            std::vector<std::size_t> fewest;
            // Starts at the largest value so that the first volume sets the minimum. Counts of 2,
            // 1, 1 leave first {0}, then {1}, then {1, 2}, and the draw picks between the last
            // two.
            std::size_t smallest = std::numeric_limits<std::size_t>::max();
            for (std::size_t i = 0; i < volumes.size(); ++i) {
                const auto volume = level.volume(volumes[i].volume);
                if (!volume) engine::panic("Target spawner had invalid volume config");
                const auto count = std::size_t(
                    std::count_if(live.begin(), live.end(), [&](const glm::vec3& p) { return inside(*volume, p); }));
                if (count < smallest) {
                    smallest = count;
                    fewest.clear();
                }
                if (count == smallest) fewest.push_back(i);
            }
            last_volume_index = fewest[rng::below(rng, fewest.size())];
            break;
        }
        }
        entry = volumes[last_volume_index];
        last_volume = entry;
    }

    // A step needs a place to start from, so a relative spawner's first target is placed by the
    // ordinary rules below.
    if (last_position && relative_spawn) {
        const auto volume = level.volume(entry->volume);
        if (!volume) engine::panic("Target spawner had invalid last volume config");
        const glm::vec3 stepped = relative_spawn->next_position(*volume, *last_position, distance_from_targets_min,
                                                                distance_from_targets_max, rng);
        // Keeps the step's own end, not the fitted place, so that fitting one target does not
        // shift the path of the next.
        last_position = stepped;
        const auto* cuboid = std::get_if<CuboidVolume>(&*volume);
        return Placement{cuboid ? fit_to_volume(stepped, bbox, *cuboid, grounded) : stepped, entry->movement};
    }

    const auto volume = level.volume(entry->volume);
    if (!volume) engine::panic("Target spawner had invalid volume config");
    if (const auto* point = std::get_if<PointVolume>(&*volume)) {
        // A relative spawner steps on from here next time.
        last_position = point->position;
        return Placement{point->position, entry->movement};
    }
    const auto& cuboid = std::get<CuboidVolume>(*volume);
    glm::vec3 best = cuboid_candidate(cuboid, bbox, rng);
    // With no live target and no place just left, there are no distances to keep and the first
    // candidate stands.
    if (reference || !live.empty()) {
        auto acceptable = [](const Nearness& n) { return n.within_min == 0 && n.within_max > 0; };
        Nearness best_nearness =
            nearness(best, live, reference, distance_from_targets_min, distance_from_targets_max);
        // Stops at the first candidate with nothing too close and something within the maximum. If
        // none turns up, the best one seen is used, so a crowded volume still yields a place.
        for (int drawn = 0; drawn < further_candidates && !acceptable(best_nearness); ++drawn) {
            const glm::vec3 candidate = cuboid_candidate(cuboid, bbox, rng);
            const Nearness n = nearness(candidate, live, reference, distance_from_targets_min, distance_from_targets_max);
            if (better(n, best_nearness)) {
                best = candidate;
                best_nearness = n;
            }
        }
    }
    // Here the fitted place is kept, so a relative spawner's next step starts from where this
    // target stands.
    last_position = fit_to_volume(best, bbox, cuboid, grounded);
    return Placement{*last_position, entry->movement};
}

}  // namespace quorvex::game::target::spawning

/*
 * Turns a target's configuration into the values it is spawned with and holds the helpers that
 * limit lifetime and size and switch collision groups. The TargetBundle constructor combines
 * shape_collider, target_lifetime and model_flags, while the bounds come from its caller. Shapes
 * are described at unit height here and scaled by the transform, so a change to shape_bounds needs
 * a matching one in shape_collider.
 */
#include <cmath>
#include <string_view>

#include "quorvex/game/target/play.hpp"

namespace quorvex::game::target {

using namespace qv_config::game_config::target;

// 0.5 s with a change of -0.6 gives 0.01 s. NaN fails the comparison and so also ends at the
// minimum.
engine::Duration target_lifetime(double configured, double change) {
    const double secs = configured + change;
    return drill::duration_from_secs(secs > 0.01 ? secs : 0.01);
}

float target_size(float drawn, float change) {
    const float size = drawn + change;
    return size > 0.01f ? size : 0.01f;
}

Aabb3d shape_bounds(const TargetModel& model) {
    if (const auto* shape = std::get_if<ShapeModel>(&model)) {
        // The height is fixed at 1 and only the width varies: 0.4 gives 0.2 to each side.
        if (const auto* capsule = std::get_if<Capsule>(&shape->shape)) {
            const float r = capsule->width * 0.5f;
            return Aabb3d{{-r, -0.5f, -r}, {r, 0.5f, r}};
        }
    }
    return Aabb3d{glm::vec3(-0.5f), glm::vec3(0.5f)};
}

std::pair<bool, std::uint8_t> model_flags(const TargetModel& model) {
    const auto* gltf = std::get_if<GltfModel>(&model);
    if (!gltf) return {false, 0};
    const std::string_view url = gltf->url;
    // Matches anywhere in the url. The two names cannot be confused, since the 2 breaks up the
    // first pattern.
    if (url.find("target.glb") != std::string_view::npos) return {true, 1};
    if (url.find("target2.glb") != std::string_view::npos) return {true, 2};
    return {false, 0};
}

engine::physics::Collider shape_collider(const TargetModel& model) {
    if (const auto* shape = std::get_if<ShapeModel>(&model)) {
        if (std::holds_alternative<Cube>(shape->shape)) return engine::physics::Collider::cuboid(0.5f, 0.5f, 0.5f);
        if (const auto* capsule = std::get_if<Capsule>(&shape->shape)) {
            // Half the straight part, then the radius. They add up to 0.5, so the total height
            // stays 1: width 0.4 gives 0.3 and 0.2.
            return engine::physics::Collider::capsule_y(0.5f - 0.5f * capsule->width, 0.5f * capsule->width);
        }
    }
    // Whatever is neither cube nor capsule, glTF models included, gets this ball.
    return engine::physics::Collider::ball(0.5f);
}

void set_target_collision_groups(engine::Entity entity, std::uint32_t memberships, std::uint32_t filters,
                                 const ChildrenAccess& children, const GroupsAccess& groups) {
    const engine::physics::CollisionGroups value{memberships, filters};
    // Groups are overwritten, not merged, and entities without the component are skipped.
    if (auto own = groups.get(entity)) *own = value;
    if (auto list = children.get(entity)) {
        for (engine::Entity child : static_cast<const engine::Children&>(*list)) {
            if (auto theirs = groups.get(child)) *theirs = value;
        }
    }
}

// config_index must lie within settings.targets; at() throws std::out_of_range otherwise, already
// while the collider is initialised.
TargetBundle::TargetBundle(std::uint32_t target_index, std::uint32_t config_index,
                           const qv_config::game_config::GameSettings& settings,
                           const drill::DynamicTargetModifiers& modifiers, std::uint64_t seed,
                           const engine::Transform& initial, const Aabb3d& bbox, engine::Entity physics,
                           engine::Entity spawner, engine::Entity death)
    : transform(initial), collider(shape_collider(settings.targets.at(config_index).model)) {
    const auto& config = settings.targets.at(config_index);
    target.target_index = target_index;
    target.config_index = config_index;
    target.health = config.health;
    target.max_health = config.health;
    target.health_regeneration = config.health_regeneration;
    target.lifetime = engine::Timer(target_lifetime(config.lifetime, modifiers.lifetime), engine::TimerMode::Once);
    target.spawn_timer = engine::Timer(engine::Duration(), engine::TimerMode::Once);
    target.bbox = bbox;
    target.spawner = spawner;
    target.physics = physics;
    target.death = death;
    // Equal seeds give equal draws, so targets that should differ need different seeds.
    target.rng = qv_config::rand::WyRand(seed);
    // Starts at the initial place so that interpolation does not begin from the default origin.
    target.previous_position = initial.translation;
    std::tie(target.face_player, target.crit_type) = model_flags(config.model);
}

}  // namespace quorvex::game::target

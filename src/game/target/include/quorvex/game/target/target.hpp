#pragma once
// A target of a drill: the component every target entity carries, the markers the target
// modules share, and the event of a target entering play.

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/reflect.hpp"
#include "engine/ecs/world.hpp"
#include "engine/reflect/glm.hpp"
#include "engine/reflect/schema.hpp"
#include "engine/time/reflect.hpp"
#include "engine/time/timer.hpp"
#include "qv_config/rand.hpp"
#include "quorvex/game/util/rng.hpp"

namespace quorvex::game {

// A target (or its physics body) out of play: in the pool, waiting to be spawned.
struct Disabled {};

}  // namespace quorvex::game

namespace quorvex::game::target {

struct Aabb3d {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::vec3 center() const { return (min + max) * 0.5f; }
    bool operator==(const Aabb3d&) const = default;
};

constexpr auto describe(engine::reflect::schema::Of<Aabb3d>) {
    using namespace engine::reflect::schema;
    return record<Aabb3d>("quorvex::game::target", "Aabb3d", field("min", &Aabb3d::min), field("max", &Aabb3d::max));
}

// The physics body of a target; every body starts in the pool.
struct TargetPhysics {
    static void required_components(engine::RequiredComponents& r) { r.add<Disabled>(); }
};

// A collider whose hits are critical on targets that decide criticals by collider.
struct TargetCritCollider {};

struct Target {
    // Slot within the spawner, 0 to its max_targets - 1.
    std::uint32_t target_index = 0;
    // Index into the drill's target configurations.
    std::uint32_t config_index = 0;
    double health = 0.0;
    double max_health = 0.0;
    // Per second while alive.
    double health_regeneration = 0.0;
    // Finishing is a timeout.
    engine::Timer lifetime;
    // Missed shots charged to this target since it entered play.
    std::uint32_t misses = 0;
    // Bounds around the target's origin, scaled by its size.
    Aabb3d bbox;
    engine::Entity spawner;
    // Milliseconds on the renderer's shader clock (the health bar's flash compares it with that
    // clock); -1000 when never hit.
    float last_hit_time = -1000.0f;
    // The delay between leaving play and going back to the pool.
    engine::Timer spawn_timer;
    // Draws the size and movement at each entry into play.
    qv_config::rand::WyRand rng;
    // The body's position at the previous fixed step, where drawing interpolates from.
    glm::vec3 previous_position{0.0f};
    engine::Entity physics;
    // Left play while the drill has a return-to-centre point; not brought back until cleared.
    bool waiting_on_rtc = false;
    engine::Entity death;
    bool last_hit_was_crit = false;
    // Turned to face the player every frame.
    bool face_player = false;
    // 0: critical by collider; 1: near the head point; 2: near the origin.
    std::uint8_t crit_type = 0;

    static void required_components(engine::RequiredComponents& r) {
        r.add<engine::Name>([] { return engine::Name("Target"); });
        r.add<Disabled>();
    }
};

// The generator is left out: a target built from reflected values draws a fresh one, and no
// clone through reflection may repeat another target's draws.
constexpr auto describe(engine::reflect::schema::Of<Target>) {
    using namespace engine::reflect::schema;
    using T = Target;
    return record<T>("quorvex::game::target", "Target", field("target_index", &T::target_index),
                     field("config_index", &T::config_index), field("health", &T::health),
                     field("max_health", &T::max_health), field("health_regeneration", &T::health_regeneration),
                     field("lifetime", &T::lifetime), field("misses", &T::misses), field("bbox", &T::bbox),
                     field("spawner", &T::spawner), field("last_hit_time", &T::last_hit_time),
                     field("spawn_timer", &T::spawn_timer), field("previous_position", &T::previous_position),
                     field("physics", &T::physics), field("waiting_on_rtc", &T::waiting_on_rtc),
                     field("death", &T::death), field("last_hit_was_crit", &T::last_hit_was_crit),
                     field("face_player", &T::face_player), field("crit_type", &T::crit_type))
        .with_hidden("rng", [](T& target) { target.rng = util::rng::owned_rng(); });
}

// A target entered play.
struct TargetSpawnEvent {
    engine::Entity entity;
};

}  // namespace quorvex::game::target

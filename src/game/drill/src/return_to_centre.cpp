/*
 * Makes the player look back at a central marker between targets. The marker is spawned hidden for
 * the run; when enough targets wait, the check sets GameDuration's paused flag and shows it, and a
 * view ray that hits it clears the flag and releases the targets. That flag is the only state of
 * the exchange: it stops the drill clock, drives the pulse and selects which half of the check
 * runs.
 */
#include "quorvex/game/drill/return_to_centre.hpp"

#include <cmath>
#include <cstdint>

#include "engine/ecs/visibility.hpp"
#include "engine/physics/physics.hpp"
#include "engine/render/components.hpp"
#include "quorvex/game/util/commands.hpp"

namespace quorvex::game::drill::return_to_centre {

void start_rtc(engine::Commands commands, engine::Res<qv_config::game_config::GameSettings> settings,
               target::construct::MeshStore meshes, target::construct::SharedMaterials materials) {
    if (!settings->return_to_centre) return;
    auto marker = util::commands::spawn_restart_scoped(commands, engine::Transform::from_translation(*settings->return_to_centre),
                                         engine::Visibility(engine::Visibility::Hidden),
                                         engine::physics::Collider::ball(0.5f),
                                         // Takes part in no contact: only the look-back ray finds it.
                                         engine::physics::CollisionGroups{engine::physics::NO_GROUPS,
                                                                          engine::physics::NO_GROUPS},
                                         engine::physics::Sensor{}, Rtc{}, engine::render::NotShadowReceiver{},
                                         engine::render::NotShadowCaster{});
    // Without mesh or material stores the marker is not drawn, but its collider still lets the
    // look-back check work.
    if (meshes && materials) {
        marker.insert(engine::render::Mesh3d{(*meshes)->add(engine::render::sphere(0.5f))},
                      engine::render::MeshMaterial3d{(*materials)->return_to_centre});
    }
}

void update_rtc_animation(engine::Res<GameDuration> duration,
                          engine::Query<engine::Transform&, engine::With<Rtc>> markers,
                          engine::Res<engine::Time<>> time) {
    if (!duration->paused) return;
    // Swings the scale between 0.9 and 1.1, once in about 1.57 seconds (2π / 4).
    const float scale = 1.0f + 0.1f * std::sin(4.0f * time->elapsed_secs());
    for (engine::Transform& transform : markers) transform.scale = glm::vec3(scale);
}

void update_rtc(engine::Query<engine::Entity, engine::Visibility&, engine::With<Rtc>> markers,
                engine::Query<const engine::Transform&, engine::With<player::Player>> players,
                ViewCameras cameras, engine::Res<engine::physics::PhysicsContext> physics,
                engine::ResMut<GameDuration> duration, RtcTargets targets,
                engine::Query<const target::spawning::TargetSpawner&> spawners,
                engine::Res<qv_config::game_config::GameSettings> settings) {
    if (!settings->return_to_centre) return;
    if (!duration->paused) {
        std::uint64_t waiting = 0;
        // The flag counts as 0 or 1. Disabled targets are left out by the query.
        for (const target::Target& target : targets) waiting += target.waiting_on_rtc;
        std::uint64_t slots = 0;
        for (const target::spawning::TargetSpawner& spawner : spawners) slots += spawner.max_targets;
        // Compares with slots, not with constructed targets: spawners of 3 and 1 max_targets need
        // 4 waiting. With no slots at all, 0 < 0 is false and the clock pauses at once.
        if (waiting < slots) return;
        duration->paused = true;
        for (auto [entity, visibility] : markers) visibility = engine::Visibility::Inherited;
    }
    // Reached in the same frame as the pause, so a player already facing the marker is released
    // without delay.
    for (auto [camera, parent] : cameras) {
        auto player = players.get(parent.get());
        if (!player) engine::panic("The player camera's parent is not a player");
        const glm::vec3 origin = static_cast<const engine::Transform&>(*player).translation;
        const glm::vec3 direction = camera.rotation * glm::vec3(0.0f, 0.0f, -1.0f);
        // Only the marker stops the look: walls and targets let it through.
        engine::physics::QueryFilter filter;
        // The marker belongs to no collision group, so it is picked out by entity instead.
        filter.predicate = [&](engine::Entity entity) { return markers.contains(entity); };
        const auto hit = physics->cast_ray(origin, direction, 1'000'000.0f, true, filter);
        if (!hit) continue;
        duration->paused = false;
        if (auto marker = markers.get(hit->entity)) std::get<1>(*marker) = engine::Visibility::Hidden;
        // The flags have to be cleared along with the pause, or the next frame would count the
        // same targets and stop the clock again.
        for (target::Target& target : targets) target.waiting_on_rtc = false;
        return;
    }
}

}  // namespace quorvex::game::drill::return_to_centre

#include "quorvex/game/drill/return_to_centre.hpp"

#include <cmath>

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
    if (meshes && materials) {
        marker.insert(engine::render::Mesh3d{(*meshes)->add(engine::render::sphere(0.5f))},
                      engine::render::MeshMaterial3d{(*materials)->return_to_centre});
    }
}

void update_rtc_animation(engine::Res<GameDuration> duration,
                          engine::Query<engine::Transform&, engine::With<Rtc>> markers,
                          engine::Res<engine::Time<>> time) {
    if (!duration->paused) return;
    const float scale = 1.0f + 0.1f * std::sin(4.0f * time->elapsed_secs());
    for (engine::Transform& transform : markers) transform.scale = glm::vec3(scale);
}

bool rtc_pick_filter(const engine::World& world, engine::Entity entity) { return world.has<Rtc>(entity); }

}  // namespace quorvex::game::drill::return_to_centre

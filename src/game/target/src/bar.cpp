/*
 * Shows bars above targets: a grey one for remaining lifetime and a red one for health. Spawning
 * makes each bar a child of its target, with its own HealthMaterial and a StatusBar holding its
 * slot, size and kind. update_bar follows the parent link back to the target, places the bar,
 * turns it to the camera and writes the fill into that material. shown_bars decides which bars a
 * target gets, both for real bars and for load_bar_decoy. Spawning does not look for bars a target
 * already has, so a second call for the same target adds a second set.
 */
#include "quorvex/game/target/bar.hpp"

#include <algorithm>
#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "engine/ecs/visibility.hpp"
#include "engine/state/state.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/play.hpp"
#include "quorvex/game/util/commands.hpp"

namespace quorvex::game::target::bar {

using material::MeshMaterial;
using material::health::HealthMaterial;

namespace {

// Targets that live this long or longer show no lifetime bar.
constexpr double lifetime_bar_limit_secs = 30.0;
// Only targets whose maximum health lies strictly between these show a health bar.
constexpr double health_bar_min = 1.0;
constexpr double health_bar_max = 9000.0;

// Whether a target that lives `lifetime_secs` with `max_health` shows a lifetime bar and a health
// bar, as far as the settings show either.
std::pair<bool, bool> shown_bars(double lifetime_secs, double max_health,
                                 const qv_config::user_config::HudSettings& hud) {
    // Both limits are strict: 29.9 s shows a lifetime bar and 30 s does not, and a maximum health
    // of exactly 1 or 9000 shows no health bar. The lower health limit also keeps bars off targets
    // whose maximum of zero would be the divisor in update_bar.
    return {hud.show_target_lifetime_bar && lifetime_secs < lifetime_bar_limit_secs,
            hud.show_target_health_bar && max_health > health_bar_min && max_health < health_bar_max};
}

HealthMaterial bar_material(bool lifetime, float status_bar_size, engine::asset::Handle<engine::asset::Image> shape) {
    HealthMaterial m;
    m.texture = shape;
    m.colour = lifetime ? engine::render::srgb_to_linear({0.57f, 0.57f, 0.57f, 1.0f})
                        : engine::render::srgb_to_linear({1.0f, 0.0f, 0.0f, 1.0f});
    // A full bar that was never hit, until update_bar writes the target's values. On a lifetime
    // bar last_hit_time stays as set here.
    m.value = 1.0f;
    m.last_hit_time = -1000.0f;
    m.background = glm::vec3(0.149f);
    // Same proportions as the scaled quad, which is 0.6 times this size: 0.6 * 0.15 gives the
    // height of 0.09 used in spawn_bars.
    m.size = {status_bar_size, 0.15f};
    m.padding = 0.21875f;
    return m;
}

void spawn_bars(engine::Entity entity, const Target& target, const engine::Transform& transform,
                engine::Commands& commands, HealthMaterials& materials,
                const qv_config::user_config::UserSettings& settings, const assets::ImageAssets& images,
                const mesh::GlobalMeshes& meshes) {
    const auto& hud = settings.hud;
    const glm::vec3 size{0.6f * hud.status_bar_size, 0.09f, 0.6f};
    // Counts only the bars really spawned, so the health bar sits in slot 1 above a lifetime bar
    // but drops to slot 0 when it is alone.
    float index = 0.0f;
    auto spawn = [&](bool lifetime) {
        // Each bar needs its own material because update_bar writes one target's fill into it;
        // bars sharing a material would all show the last value written.
        auto handle = materials.add(bar_material(lifetime, hud.status_bar_size, images.status_bar_shape));
        util::commands::spawn_restart_scoped(
            commands, StatusBar{index, size, lifetime}, engine::render::Mesh3d{meshes.quad},
            MeshMaterial<HealthMaterial>{handle}, bar_transform(index, size, target.bbox, transform.scale.x),
            engine::Visibility{}, engine::render::NotShadowCaster{})
            .set_parent(entity);
        index += 1.0f;
    };
    const auto [lifetime, health] = shown_bars(target.lifetime.duration().as_secs_f64(), target.max_health, hud);
    if (lifetime) spawn(true);
    if (health) spawn(false);
}

}  // namespace

// The parent's scale multiplies a child's offset and size, so dividing by it keeps both constant
// in world units. With index 1, bbox.max.y 1 and scale 2, the local height is (0.3 + 0.2 + 1) / 2
// = 0.75, which the parent turns back into 1.5. The scale must be uniform, as one number stands
// for all axes, and not zero.
engine::Transform bar_transform(float index, glm::vec3 size, const Aabb3d& bbox, float scale) {
    engine::Transform t;
    t.translation = glm::vec3(0.0f, (0.3f * index + 0.2f + bbox.max.y) / scale, 0.0f);
    t.scale = size / scale;
    return t;
}

void setup_bars(BarTargets targets, engine::Commands commands, engine::Option<engine::ResMut<HealthMaterials>> materials,
                engine::Res<qv_config::user_config::UserSettings> settings,
                engine::Option<engine::Res<assets::ImageAssets>> images,
                engine::Option<engine::Res<mesh::GlobalMeshes>> meshes) {
    if (!materials || !images || !meshes) return;
    for (auto [entity, target, transform] : targets) {
        spawn_bars(entity, target, transform, commands, **materials, *settings, **images, **meshes);
    }
}

void load_bar_decoy(engine::Commands commands, engine::Option<engine::ResMut<HealthMaterials>> materials,
                    engine::Res<qv_config::game_config::GameSettings> drill,
                    engine::Res<qv_config::user_config::UserSettings> settings,
                    engine::Option<engine::Res<assets::ImageAssets>> images,
                    engine::Option<engine::Res<mesh::GlobalMeshes>> meshes) {
    if (!materials || !images || !meshes) return;
    const auto& hud = settings->hud;
    const bool any = std::any_of(drill->targets.begin(), drill->targets.end(), [&](const auto& target) {
        // Judged by the configured lifetime with no script change, while spawn_bars reads the
        // duration from the target's own timer.
        const auto [lifetime, health] =
            shown_bars(target_lifetime(target.lifetime, 0.0).as_secs_f64(), target.health, hud);
        return lifetime || health;
    });
    if (!any) return;
    // Both bars are drawn alike: one stands for either.
    auto handle = (*materials)->add(bar_material(false, hud.status_bar_size, (*images)->status_bar_shape));
    // Has no StatusBar and no parent, so the query in update_bar passes it over.
    commands.spawn(engine::render::Mesh3d{(*meshes)->quad}, MeshMaterial<HealthMaterial>{handle},
                   engine::render::NotShadowCaster{},
                   engine::StateScoped<state::GamePhase>{state::GamePhase::LoadLevel});
}

void setup_single_bar(engine::In<engine::Entity> entity, BarTargets targets, engine::Commands commands,
                      engine::Option<engine::ResMut<HealthMaterials>> materials,
                      engine::Res<qv_config::user_config::UserSettings> settings,
                      engine::Option<engine::Res<assets::ImageAssets>> images,
                      engine::Option<engine::Res<mesh::GlobalMeshes>> meshes) {
    if (!materials || !images || !meshes) return;
    auto found = targets.get(*entity);
    // An entity the query does not match gets no bars.
    if (!found) return;
    auto [e, target, transform] = *found;
    spawn_bars(e, target, transform, commands, **materials, *settings, **images, **meshes);
}

// The Without filters keep the transforms written for bars disjoint from the target and camera
// transforms read in the same run.
void update_bar(
    engine::Option<engine::ResMut<HealthMaterials>> materials,
    engine::Query<const StatusBar&, engine::Transform&, const MeshMaterial<HealthMaterial>&, const engine::Parent&,
                  engine::Without<Target>, engine::Without<camera::PlayerCamera>>
        bars,
    engine::Query<const Target&, const engine::Transform&, engine::Without<Disabled>,
                  engine::Without<camera::PlayerCamera>, engine::Without<StatusBar>>
        targets,
    engine::Query<const engine::Transform&, const engine::render::Camera3d&, engine::With<camera::PlayerCamera>>
        cameras) {
    // The rotation needs one unambiguous camera; with none or several, the bars keep their last
    // placement and fill.
    if (!materials || cameras.count() != 1) return;
    const glm::quat camera_rotation = std::get<0>(*cameras.get_single()).rotation;
    for (auto [bar, transform, handle, parent] : bars) {
        auto found = targets.get(parent.entity);
        // Targets in the pool carry Disabled and are not found, so their bars are left as they
        // were.
        if (!found) continue;
        auto [target, target_transform] = *found;
        HealthMaterial* m = (*materials)->get_mut(handle.material);
        if (!m) continue;
        // Computed anew on each run, so the bar follows changes to the target's bounds and scale.
        const engine::Transform placed = bar_transform(bar.index, bar.size, target.bbox, target_transform.scale.x);
        transform.translation = placed.translation;
        transform.scale = placed.scale;
        // The parent's rotation is applied on top of this one: target * conjugate(target) * camera
        // leaves just the camera's rotation. The conjugate is the inverse only while the target's
        // quaternion has unit length.
        transform.rotation = glm::conjugate(target_transform.rotation) * camera_rotation;
        if (bar.lifetime) {
            // The bar runs down: 1 s elapsed of 4 s gives 0.75. A zero duration counts as fully
            // elapsed, which shows an empty bar and avoids dividing by zero.
            const float duration = target.lifetime.duration().as_secs_f32();
            const float fraction = duration == 0.0f ? 1.0f : target.lifetime.elapsed_secs() / duration;
            m->value = 1.0f - fraction;
        } else {
            m->value = static_cast<float>(target.health / target.max_health);
            m->last_hit_time = target.last_hit_time;
        }
    }
}

}  // namespace quorvex::game::target::bar

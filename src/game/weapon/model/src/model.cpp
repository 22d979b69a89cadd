/*
 * Hangs the arms under the player cameras and animates them from state that other code feeds. The
 * push functions only move spring targets; the per-frame functions read the springs and write the
 * model's transform, while the flash follows the loadout's last shot time. Scene entities get
 * their fittings through a hook whose asset handles are copied when the arms are spawned, so the
 * mesh, material, animation and model resources must exist by then. Clips are started on the
 * players carrying the arms' graph, and the reload cues follow that clip's position.
 */
#include "quorvex/game/weapon/model/model.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/log/log.hpp"
#include "engine/render/components.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/scene.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/assets/animations.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/model/tracer.hpp"
#include "quorvex/game/weapon/weapon.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::game::weapon::model {

namespace er = engine::render;
namespace es = engine::scene;
using util::spring::Spring;

// Kick and sway differ in value type, so one model can carry both as separate components and a
// query picks one by its type.
Spring<float> kick_spring() { return {.stiffness = 3.0f, .damping = 0.9f, .inverse_mass = 1.0f, .last_update = {}}; }
Spring<glm::vec2> sway_spring() { return {.stiffness = 3.0f, .damping = 0.5f, .inverse_mass = 1.0f, .last_update = {}}; }

void weapon_scene_hook(es::SceneHookContext& context, const WeaponHookData& data) {
    auto entity = context.commands.entity(context.entity);
    // Every part of the arms, the flash included, is drawn over the world.
    entity.insert(er::OverlayLayer{});
    const auto* name = context.world.get<engine::Name>(context.entity);
    // Unnamed entities keep the overlay layer and get no fitting.
    if (!name) return;
    const std::string_view node = name->as_str();
    if (node == muzzle_node) {
        const engine::Entity flash =
            context.commands
                .spawn(er::Mesh3d{data.quad}, er::MeshMaterial3d{data.flash_material}, MuzzleFlash{},
                       er::NotShadowReceiver{}, er::NotShadowCaster{}, engine::Transform{}, er::OverlayLayer{})
                .id();
        entity.add_child(flash);
    } else if (node == body_node) {
        entity.insert(er::NotShadowReceiver{}, er::NotShadowCaster{});
    } else if (node == sight_node) {
        // A weapon record without ads has nothing to aim through, so its sight stays hidden and
        // needs no colour.
        if (!data.has_ads) {
            entity.insert(engine::Visibility(engine::Visibility::Hidden));
        } else {
            entity.insert(er::NoFrustumCulling{});
            // Colouring needs a mutable World, which the hook lacks, so it runs when the queue is
            // applied. The id is copied because the lambda outlives this call.
            const engine::Entity sight = context.entity;
            context.commands.queue().push([sight](engine::World& world) { apply_sight_color(world, sight); });
        }
    } else if (node == armature_node) {
        entity.insert(es::AnimationGraphHandle{data.graph});
    }
}

void apply_sight_color(engine::World& world, engine::Entity sight) {
    const auto& color = world.resource<qv_config::user_config::UserSettings>().visual.sight_color;
    // A despawned sight, a missing component, a missing asset store and an unknown handle all end
    // as a null target and reach the same panic.
    const auto* material = world.contains(sight) ? world.get<er::MeshMaterial3d>(sight) : nullptr;
    auto* materials = world.get_resource_mut<engine::asset::Assets<er::Material>>();
    er::Material* target = material && materials ? materials->get_mut(material->material) : nullptr;
    if (!target) engine::panic("Weapon sight mesh must have a material");
    // The setting is converted to sRGB first and then to linear, the space base_color is given in
    // here.
    const auto srgb = color.to_srgb();
    target->standard.base_color = er::srgb_to_linear({srgb.c0, srgb.c1, srgb.c2, srgb.alpha});
}

namespace {

// The arms as every model is built from them: the scene with its fittings, at the rest pose.
engine::Entity spawn_arms(engine::World& world) {
    const auto& weapon = world.resource<qv_config::game_config::GameSettings>().weapon;
    const WeaponHookData data{world.resource<mesh::GlobalMeshes>().quad,
                              world.resource<material::GlobalMaterials>().muzzle_flash,
                              world.resource<assets::WeaponAnimationNodes>().graph, weapon.ads.has_value()};
    // Copied out before the spawn, which changes the world that the resource references point
    // into.
    const auto arms = world.resource<assets::ModelAssets>().arms;
    return world.spawn(es::SceneHook{[data](es::SceneHookContext& context) { weapon_scene_hook(context, data); }},
                       es::SceneRoot{arms},
                       engine::Transform::from_xyz(rest_translation.x, rest_translation.y, rest_translation.z),
                       engine::Visibility{});
}

// Shared by the real model and the decoy, so the loading phase readies a tracer exactly when play
// will have a pool.
bool wants_tracers(const engine::World& world) {
    return world.resource<qv_config::user_config::UserSettings>().visual.tracer_bullets &&
           tracer::weapon_has_tracers(world.resource<qv_config::game_config::GameSettings>().weapon);
}

}  // namespace

void setup_weapon(engine::World& world) {
    const auto& user = world.resource<qv_config::user_config::UserSettings>();
    if (!user.visual.show_weapon) return;
    const bool sway = user.visual.weapon_sway;
    const bool tracers = wants_tracers(world);

    // Cameras are collected first because spawning and parenting change the world, which must not
    // happen while a query walks it.
    std::vector<engine::Entity> cameras;
    for (engine::Entity camera : world.query<engine::Entity, engine::With<camera::PlayerCamera>>())
        cameras.push_back(camera);
    for (engine::Entity camera : cameras) {
        const engine::Entity model = spawn_arms(world);
        world.insert(model, engine::Name("WeaponModel"), WeaponModel{}, kick_spring(), state::RemoveOnRestart{});
        // Without this spring the sway queries skip the model, so the setting needs no check in
        // weapon_sway or push_sway.
        if (sway) world.insert(model, sway_spring());
        engine::set_parent(world, model, camera);
        if (tracers) tracer::create_tracer_pool(world);
    }
}

void load_weapon_decoy(engine::World& world) {
    if (!world.resource<qv_config::user_config::UserSettings>().visual.show_weapon) return;
    // The scope ties both entities to LoadLevel. The decoy's scene gets a MuzzleFlash too, and
    // weapon_muzzle asks for a single one, so the decoy must be gone before play. It carries no
    // WeaponModel, which keeps the spring systems off it.
    const engine::StateScoped<state::GamePhase> scope{state::GamePhase::LoadLevel};
    world.insert(spawn_arms(world), scope);
    if (wants_tracers(world))
        world.spawn(er::Mesh3d{world.resource<mesh::GlobalMeshes>().quad}, er::MeshMaterial3d{tracer::tracer_material(world)},
                    scope);
}

namespace {

engine::Duration frame_time(const engine::World& world) { return world.resource<engine::Time<>>().elapsed(); }

}  // namespace

void weapon_shoot_animation(engine::World& world) {
    const engine::Duration now = frame_time(world);
    for (auto [transform, kick] :
         world.query<engine::Transform&, const Spring<float>&, engine::With<WeaponModel>>()) {
        // Assigned rather than added, so nothing builds up over frames. The spring value replaces
        // the rest depth, which is 0, so a spring at 0 puts the model back at rest.
        transform.translation = glm::vec3(rest_translation.x, rest_translation.y, kick.value_at(now));
    }
}

void weapon_sway(engine::World& world) {
    const engine::Duration now = frame_time(world);
    for (auto [transform, sway] :
         world.query<engine::Transform&, const Spring<glm::vec2>&, engine::With<WeaponModel>>()) {
        const glm::vec2 s = sway.value_at(now);
        // The pitch is applied first, then the yaw. The yaw is negated so the weapon trails the
        // turn: a spring value of 0.1 in x gives -0.1 radians about the Y axis.
        transform.rotation = glm::angleAxis(-s.x, glm::vec3(0, 1, 0)) * glm::angleAxis(s.y, glm::vec3(1, 0, 0));
    }
}

void weapon_muzzle(engine::World& world) {
    auto loadouts = world.query<const Loadout&>();
    auto single_loadout = loadouts.get_single();
    if (!single_loadout) return;
    auto flashes = world.query<engine::Transform&, const er::MeshMaterial3d&, engine::With<MuzzleFlash>>();
    auto single_flash = flashes.get_single();
    if (!single_flash) return;
    const Loadout& loadout = *single_loadout;
    auto [transform, material] = *single_flash;

    const auto& user = world.resource<qv_config::user_config::UserSettings>();
    const bool automatic = world.resource<qv_config::game_config::GameSettings>().weapon.automatic;
    // Subtracted in double and narrowed afterwards, so a long-running clock costs the short
    // interval no precision. Before the first shot the last shot time is -1000, which makes t
    // large and the flash size zero.
    const float t = float(world.resource<engine::Time<>>().elapsed_secs_f64() - loadout.current().last_shot_time);
    // With an automatic weapon and a size setting of 1, m is about 0.333. At t = 0.19 the root is
    // 0.9, giving a width scale of 0.3 and a height scale of 0.24.
    const float m = (automatic ? 0.6666667f : 1.0f) * float(user.visual.muzzle_flash_size) * 0.5f;
    const float left = 1.0f - t;
    const float g = std::sqrt(left > 0.0f ? left : 0.0f) * m;  // a NaN compares false: no flash
    transform.scale.x = g;
    transform.scale.y = g * 0.8f;

    auto* materials = world.get_resource_mut<engine::asset::Assets<er::Material>>();
    // The lookups below are dereferenced unchecked, so a missing material has to stop here; the
    // size is already set by then.
    if (!materials || !materials->contains(material.material.id())) return;
    // Brightness ends long before the size does: alpha is 8 at the shot, 1 after 0.07 seconds and
    // 0 from 0.08 on, while the quad shrinks for a full second.
    const float fade = std::fma(t, -100.0f, 8.0f);
    const float alpha = fade > 0.0f ? fade : 0.0f;
    // Written only when it changes: a changed material is sent to the GPU again.
    if (materials->get(material.material)->standard.base_color.a != alpha)
        materials->get_mut(material.material)->standard.base_color.a = alpha;
}

void weapon_sounds(engine::World& world) {
    auto models = world.query<WeaponModel&>();
    auto single = models.get_single();
    if (!single) return;
    WeaponModel& model = *single;
    const auto* nodes = world.get_resource<assets::WeaponAnimationNodes>();
    if (!nodes) return;
    // Sent after the loop, since sending an event changes the world that the query is still
    // reading.
    std::vector<audio::SoundEvent> sounds;
    for (const es::AnimationPlayer& player : world.query<const es::AnimationPlayer&>()) {
        const es::ActiveAnimation* reload = player.animation(nodes->reload);
        if (!reload) continue;
        // The counter is a small state machine: 0 to 1 to 2 as the clip passes each mark, and back
        // to 0 once it has finished. At most one step is taken per player and frame, so if a slow
        // frame jumps past both marks, the second cue waits for the next frame, provided the clip
        // is still running. The marks are positions in the clip, so they scale with its speed.
        if (reload->is_finished()) {
            model.reload_sounds_played = 0;
        } else if (model.reload_sounds_played == 0 && reload->seek_time() > 0.266f) {
            sounds.push_back(audio::SoundEvent::Reload1);
            model.reload_sounds_played = 1;
        } else if (model.reload_sounds_played == 1 && reload->seek_time() > 0.583f) {
            sounds.push_back(audio::SoundEvent::Reload2);
            model.reload_sounds_played = 2;
        }
    }
    for (audio::SoundEvent sound : sounds) world.send_event(sound);
}

void push_kick(engine::World& world) {
    // The target is set, not increased, so rapid shots do not stack their kicks.
    for (Spring<float>& kick : world.query<Spring<float>&, engine::With<WeaponModel>>()) kick.target = kick_push;
}

void push_sway(engine::World& world, glm::vec2 look) {
    // A NaN would pass through the clamp and stay in the target for good, because later pushes
    // only add to it.
    if (!std::isfinite(look.x) || !std::isfinite(look.y)) return;
    // The yaw part's bounds are deliberately lopsided: a turn to the left swings the weapon far
    // more than one to the right.
    const glm::vec2 push(std::clamp(look.x, -0.1f, 1.0f), std::clamp(look.y, -0.09f, 0.09f));
    // Pushes add up: the clamp bounds each single push, not the resulting target.
    for (Spring<glm::vec2>& sway : world.query<Spring<glm::vec2>&, engine::With<WeaponModel>>()) sway.target += push;
}

namespace {

// Other scenes may have animation players too, so the arms are recognised by their graph. This
// relies on the hook having put the graph handle on the same entity as the player.
template <class F>
void for_arms_players(engine::World& world, F&& f) {
    const auto* nodes = world.get_resource<assets::WeaponAnimationNodes>();
    if (!nodes) return;
    for (auto [player, graph] : world.query<es::AnimationPlayer&, const es::AnimationGraphHandle&>())
        if (graph.graph.id() == nodes->graph.id()) f(player, *nodes);
}

}  // namespace

void play_reload(engine::World& world, float reload_seconds) {
    for_arms_players(world, [&](es::AnimationPlayer& player, const assets::WeaponAnimationNodes& nodes) {
        if (es::ActiveAnimation* active = player.animation_mut(nodes.reload)) {
            active->replay();
        } else {
            // The speed treats the clip as one second long: a reload of 2.5 seconds gives 0.4, and
            // the first sound mark at 0.266 is then reached about 0.67 seconds in. The value
            // counts only here; an animation already on the player is replayed instead.
            player.start(nodes.reload).set_speed(1.0f / reload_seconds);
        }
    });
}

void play_zoom(engine::World& world, bool zooming, float duration) {
    // Sights without a usable duration move at once, and so does the clip.
    const float rate = duration > 0.0f && std::isfinite(duration) ? 1.0f / duration / 6.0f : 1e6f;
    // The rate fits a clip stretch of a sixth of a second: a duration of 0.2 gives about 0.83,
    // which covers that stretch in 0.2 seconds. Zero, negative and non-finite durations take the
    // huge rate, and a negative speed runs the clip backwards.
    const float speed = zooming ? rate : -rate;
    for_arms_players(world, [&](es::AnimationPlayer& player, const assets::WeaponAnimationNodes& nodes) {
        if (es::ActiveAnimation* active = player.animation_mut(nodes.zoom)) {
            // On from where it is, in the new direction.
            active->seek_to(active->seek_time()).set_speed(speed);
        } else {
            player.start(nodes.zoom).set_speed(speed);
        }
    });
}

}  // namespace quorvex::game::weapon::model

/*
 * Draws bullet tracers with a fixed pool of stretched quads instead of spawning one per shot.
 * create_tracer_pool makes the entities, tracer_fire hands them to new bullet hits, and
 * tracer_update then moves and shortens each streak until a zero X scale hides it. The pool shares
 * one additive material, so the alpha written for one tracer shows on the whole pool, and the last
 * hit handled sets it.
 */
#include "quorvex/game/weapon/model/tracer.hpp"

#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/asset/assets.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "qv_config/game_config/game_config.hpp"

namespace quorvex::game::weapon::model::tracer {

namespace er = engine::render;
using player::BulletHitEvent;

// Automatic weapons with a fire rate above 1000 get no tracers; exactly 1000 still does.
bool weapon_has_tracers(const qv_config::game_config::weapon::WeaponConfig& weapon) {
    return !(weapon.automatic && weapon.fire_rate > 1000.0);
}

engine::asset::Handle<er::Material> tracer_material(engine::World& world) {
    er::Material material;
    material.standard.base_color_texture = world.resource<assets::ImageAssets>().tracer;
    material.standard.alpha_mode = er::AlphaMode::Add;
    return world.resource_mut<engine::asset::Assets<er::Material>>().add(std::move(material));
}

// Sizes the pool so that one blast can give each pellet its own quad; a weapon without a shotgun
// part gets one. Each call adds another set to those already spawned.
void create_tracer_pool(engine::World& world) {
    const auto handle = tracer_material(world);
    const auto quad = world.resource<mesh::GlobalMeshes>().quad;
    const auto& shotgun = world.resource<qv_config::game_config::GameSettings>().weapon.shotgun;
    const std::size_t count = shotgun ? shotgun->pattern.size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
        engine::Transform transform;
        transform.scale = glm::vec3(0.0f, tracer_thickness, 1.0f);
        world.spawn(er::Mesh3d{quad}, er::MeshMaterial3d{handle}, transform, BulletTracer{}, state::RemoveOnRestart{});
    }
}

namespace {

// The brightness of a tracer fired now, by the time since its last full-brightness streak:
// full (3.0, and a new full streak) after more than 0.4 s, else fading in from nothing.
float fire_brightness(BulletTracer& tracer) {
    if (tracer.flash_elapsed.as_secs() != 0 || tracer.flash_elapsed.subsec_nanos() > 400'000'000u) {
        tracer.flash_elapsed = engine::Duration{};
        return 3.0f;
    }
    // Holds at 0 for the first 0.08 s and then rises: 0.1 s gives 0.25 - 0.2 = 0.05, and 0.4 s
    // gives 0.8.
    const float a = float(tracer.flash_elapsed.subsec_nanos()) / 1e9f / 0.4f - 0.2f;
    return a > 0.0f ? a : 0.0f;
}

// -Z turned along `direction`; a zero direction keeps looking along -Z.
glm::quat look_to(glm::vec3 direction) {
    return engine::Transform{}.looking_at(direction, glm::vec3(0, 1, 0)).rotation;
}

}  // namespace

void tracer_fire(engine::World& world, engine::Local<engine::EventCursor<BulletHitEvent>> cursor) {
    const auto* events = world.get_resource<engine::Events<BulletHitEvent>>();
    if (!events) return;
    engine::EventCursor<BulletHitEvent>& at = *cursor;
    // A cursor that fell behind skips to the oldest event still kept.
    if (at.next < events->oldest_id()) at.next = events->oldest_id();

    std::vector<engine::Entity> tracers;
    for (engine::Entity e : world.query<engine::Entity, engine::With<BulletTracer>>()) tracers.push_back(e);
    std::optional<glm::vec3> muzzle;
    {
        auto flashes = world.query<const engine::GlobalTransform&, engine::With<MuzzleFlash>>();
        if (auto single = flashes.get_single()) muzzle = (*single).translation();
    }

    // Counts from zero each frame, so a new hit takes over the first quads even if their streaks
    // are still in flight.
    std::size_t used = 0;
    while (at.next < events->next_id()) {
        const BulletHitEvent hit = events->at(at.next);
        ++at.next;
        if (!hit.tracer) continue;
        // Out of tracers: this hit is dropped, later ones wait for the next frame.
        if (used == tracers.size()) break;
        const engine::Entity entity = tracers[used++];
        // With no muzzle position the hit still uses up a quad and is not retried.
        if (!muzzle) continue;
        auto* tracer = world.get_mut<BulletTracer>(entity);
        auto* transform = world.get_mut<engine::Transform>(entity);
        const auto* mesh_material = world.get<er::MeshMaterial3d>(entity);
        tracer->elapsed = engine::Duration{};
        tracer->start = *muzzle;
        tracer->end = hit.point;
        const glm::vec3 middle = (tracer->end + tracer->start) * 0.5f;
        // Turned a quarter about its own Y, the quad's X axis lies along the shot.
        transform->translation = middle;
        transform->rotation = look_to(tracer->end - middle) * glm::quat(0.70710677f, 0.0f, -0.70710677f, 0.0f);
        transform->scale.x = 0.0f;
        er::Material* material =
            world.resource_mut<engine::asset::Assets<er::Material>>().get_mut(mesh_material->material);
        if (!material) engine::panic("A bullet tracer's material is missing");
        material->standard.base_color.a = fire_brightness(*tracer);
    }
}

void tracer_update(engine::World& world) {
    const engine::Duration delta = world.resource<engine::Time<>>().delta();
    for (auto [tracer, transform] : world.query<BulletTracer&, engine::Transform&>()) {
        const float d = glm::length(tracer.start - tracer.end);
        const float s = tracer.elapsed.as_secs_f32();
        // Fraction of the path covered. With d = 40 and f = 0.5, k is 0.75: the streak is centred
        // 30 units along and scaled to 40 * 0.5 * 0.5 = 10, so it shrinks toward the hit point.
        const float f = s * tracer_speed / d;
        // A zero-length path makes f NaN at elapsed 0, which fails the first test, so d is checked
        // as well.
        if (f > 1.0f || d == 0.0f) {
            transform.scale.x = 0.0f;
        } else {
            const float k = f * 0.5f + 0.5f;
            transform.translation = tracer.start * (1.0f - k) + tracer.end * k;
            transform.scale.x = d * (1.0f - f) * 0.5f;
        }
        // Added last, so a tracer's first frame is placed at elapsed 0; flash_elapsed also runs on
        // for idle quads.
        tracer.elapsed += delta;
        tracer.flash_elapsed += delta;
    }
}

}  // namespace quorvex::game::weapon::model::tracer

/*
 * Builds the particle effects and drives their emitters from game events. setup_particles creates
 * the spark, blue spark and smoke emitters once, and the two spawn systems move and restart them,
 * choosing them by marker. The projectile effect is only stored as a handle, and update_particles
 * feeds the position of its users into "head_pos". Effects and systems meet through property
 * names: "normal" and "head_pos" must be spelled alike in the effect, its callbacks and the system
 * that sets them.
 */
#include "quorvex/game/visual/particles/particles.hpp"

#include <glm/gtc/constants.hpp>

#include "engine/app/app.hpp"
#include "engine/ecs/name.hpp"
#include "engine/state/state.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/physics/physics.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace quorvex::game::visual::particles {

using engine::render::EffectMaterial;
using engine::render::EffectProperties;
using engine::render::Particle;
using engine::render::ParticleBlend;
using engine::render::ParticleEffect;
using engine::render::ParticleEffect3d;
using engine::render::ParticleOrientation;
using engine::render::ParticleRandom;
using engine::render::ParticleTextureUse;
using engine::render::PropertyReader;

namespace {

// The random offsets are not centred on zero: bursts lean away from the surface's +x, +y, +z.
glm::vec3 burst_direction(glm::vec3 normal, glm::vec3 offset) {
    glm::vec3 d = normal + offset;
    float length = glm::length(d);
    // The guard covers a sum too short to normalise, which is possible with the default normal of
    // zero, where the offset stands alone.
    return length > 1e-6f ? d / length : glm::vec3(0.0f, 1.0f, 0.0f);
}

// Both spark colours share this motion and shape; the three keys are what differs after a common
// white flash.
ParticleEffect spark(glm::vec4 key1, glm::vec4 key2, glm::vec4 key3) {
    ParticleEffect e;
    e.name = "BulletEffect";
    e.capacity = 256;
    e.spawn_count = 4;
    e.properties = {{"normal", glm::vec3(0.0f)}};
    e.init = [](Particle& p, const PropertyReader& props, ParticleRandom& u) {
        p.position = glm::vec3(0.0f);
        // Per axis a draw of 0 gives -0.2, 0.5 gives 0.1 and one close to 1 gives nearly 0.4.
        // Against a unit normal this is a fairly narrow cone.
        glm::vec3 offset = (u.next3() * 3.0f - 1.0f) * 0.2f;
        float speed = u.next() * 0.5f + 20.0f;
        p.velocity = burst_direction(props.get("normal"), offset) * speed;
        // At a speed of about 20 a spark covers roughly 4 units in this time, less what the drag
        // takes.
        p.lifetime = 0.2f;
    };
    e.acceleration = {0.0f, -9.8f, 0.0f};
    e.linear_drag = 2.0f;
    // Key times are fractions of the lifetime: with 0.2 s, key1 is reached at 0.02 s, key2 at 0.12
    // s and key3 at the end. A longer lifetime stretches the whole fade.
    e.color.keys = {{0.0f, {16, 16, 16, 1}}, {0.1f, key1}, {0.6f, key2}, {1.0f, key3}};
    // Ten times as long as it is thick, which together with the orientation along the velocity
    // makes a streak. It shrinks to nothing from 0.06 s on.
    e.size.keys = {{0.3f, {0.4f, 0.04f, 1.0f}}, {1.0f, {0.0f, 0.0f, 1.0f}}};
    e.orientation = ParticleOrientation::AlongVelocity;
    e.blend = ParticleBlend::Additive;
    return e;
}

} // namespace

// Yellow, then red; the last key keeps the red and drops just the alpha, so the hue holds while
// the spark fades.
ParticleEffect build_spark_effect() { return spark({12, 12, 0, 1}, {8, 0, 0, 1}, {8, 0, 0, 0}); }

ParticleEffect build_blue_spark_effect() { return spark({8, 8, 12, 1}, {0, 0, 8, 1}, {0, 0, 8, 0}); }

// Slow puffs that drift out of the surface and rise, since the acceleration points up where that
// of the sparks points down. The effect takes its alpha from a texture's red channel, so its
// emitter needs an EffectMaterial, which setup_particles attaches.
ParticleEffect build_smoke_effect() {
    ParticleEffect e;
    e.name = "Smoke";
    e.spawn_count = 4;
    e.properties = {{"normal", glm::vec3(0.0f)}};
    e.init = [](Particle& p, const PropertyReader& props, ParticleRandom& u) {
        p.position = glm::vec3(0.0f);
        // A random turn of up to 2 pi radians keeps the puffs of one burst, which share a texture,
        // from looking identical.
        p.rotation = u.next() * 6.2831855f;
        // Per axis this runs from -0.1 for a draw of 0 up to 0 for a draw of 1, so smoke is pushed
        // towards the negative axes, unlike the sparks.
        glm::vec3 offset = (u.next3() * 1.0f - 1.0f) * 0.1f;
        float speed = u.next() * 0.2f + 1.0f;
        p.velocity = burst_direction(props.get("normal"), offset) * speed;
        p.lifetime = 0.3f;
    };
    e.acceleration = {0.0f, 2.0f, 0.0f};
    e.linear_drag = 2.0f;
    e.color.keys = {{0.0f, {1, 1, 1, 0.1f}}, {1.0f, {1, 1, 1, 0}}};
    e.size.keys = {{0.3f, glm::vec3(0.5f)}, {1.0f, glm::vec3(0.6f)}};
    e.orientation = ParticleOrientation::FaceCameraPlane;
    e.blend = ParticleBlend::Blended;
    e.texture_use = ParticleTextureUse::AlphaFromRed;
    return e;
}

ParticleEffect build_projectile_effect() {
    ParticleEffect e;
    e.name = "Projectile";
    e.spawn_count = 1;
    e.properties = {{"head_pos", glm::vec3(0.0f)}};
    e.init = [](Particle& p, const PropertyReader&, ParticleRandom&) {
        p.position = glm::vec3(0.0f);
        p.velocity = glm::vec3(0.0f);
        p.age = 0.0f;
        // One dot must outlast any flight, hence the long life. The colour keys below are
        // fractions of it: 0.000005 x 10000 s = 0.05 s. Changing the lifetime alone would shift
        // the fade-in, with 100 s to 0.0005 s.
        p.lifetime = 10000.0f;
        p.size = glm::vec3(0.1f);
    };
    // The position is overwritten on each update, so the dot goes where its emitter goes and the
    // zero velocity plays no part.
    e.update = [](Particle& p, const PropertyReader& props) { p.position = props.get("head_pos"); };
    // With the long lifetime: invisible for 0.02 s of age, fully bright from 0.05 s on.
    e.color.keys = {{0.000002f, {2, 2, 2, 0}}, {0.000005f, {2, 2, 2, 1}}};
    e.orientation = ParticleOrientation::FaceCameraPlane;
    e.blend = ParticleBlend::Additive;
    e.texture_use = ParticleTextureUse::ColorMultiplier;
    return e;
}

// The two settings add up: with on_hit_target set, a level hit is refused at once, while a target
// hit must still pass the switch for its kind of weapon.
bool shows_hit_effect(const qv_config::user_config::VisualSettings& visual, bool hit_target, bool automatic) {
    if (visual.on_hit_target && !hit_target) return false;
    return automatic ? visual.on_hit_effect_auto : visual.on_hit_effect;
}

// A death of kind 0 gives no sparks, whatever animation is chosen.
bool shows_death_sparks(const qv_config::user_config::VisualSettings& visual, std::uint8_t kind) {
    return visual.target_despawn_animation == qv_config::user_config::TargetDespawnAnimation::Explode && kind != 0;
}

void setup_particles(engine::Commands commands, engine::ResMut<engine::asset::Assets<ParticleEffect>> effects,
                     engine::Res<assets::ImageAssets> images) {
    commands.spawn(engine::Name("SparkParticleEffect"), ParticleEffect3d{effects->add(build_spark_effect())},
                   EffectProperties{}, OnBulletHitEffect{});
    commands.spawn(engine::Name("BlueSparkParticleEffect"), ParticleEffect3d{effects->add(build_blue_spark_effect())},
                   EffectProperties{}, TargetExplosionffect{});
    // Smoke carries the same marker as the yellow sparks, so a single pass over OnBulletHitEffect
    // moves and restarts both.
    commands.spawn(engine::Name("SmokeParticleEffect"), ParticleEffect3d{effects->add(build_smoke_effect())},
                   EffectProperties{}, EffectMaterial{images->smoke}, OnBulletHitEffect{});
    // No emitter is spawned for this one; the handle is kept as a resource for whoever spawns
    // projectiles.
    commands.insert_resource(GlobalParticleEffects{effects->add(build_projectile_effect())});
}

void spawn_bullet_particles(
    engine::EventReader<player::BulletHitEvent> hits, engine::Res<qv_config::user_config::UserSettings> settings,
    engine::Query<const weapon::Loadout&> shooters,
    engine::Query<engine::Transform&, EffectProperties&, engine::render::EffectSpawner&, engine::With<OnBulletHitEffect>>
        emitters) {
    for (const auto& hit : hits.read()) {
        bool automatic = false;
        // The shooter may have no loadout, and the weapon index may lie past its end; both cases
        // count as not automatic instead of reading out of range.
        if (auto loadout = shooters.get(hit.shooter); loadout && hit.weapon < (*loadout).weapons.size())
            automatic = (*loadout).weapons[hit.weapon].config.automatic;
        if (!shows_hit_effect(settings->visual, hit.target.has_value(), automatic)) continue;
        // Emitters are shared, so a later hit in the same frame overwrites position and normal.
        // The normal has to be set along with the restart, or the burst would face out of the
        // surface of an earlier hit.
        for (auto [transform, properties, spawner] : emitters) {
            transform.translation = hit.point;
            properties.set("normal", hit.normal);
            spawner.restart();
        }
    }
}

void spawn_target_death_particles(
    engine::EventReader<target::death::SpawnTargetDeath> deaths,
    engine::Res<qv_config::user_config::UserSettings> settings,
    engine::Query<engine::Transform&, engine::render::EffectSpawner&, engine::With<TargetExplosionffect>> emitters) {
    for (const auto& death : deaths.read()) {
        if (!shows_death_sparks(settings->visual, death.kind)) continue;
        for (auto [transform, spawner] : emitters) {
            // Just the position is taken from the death; "normal" is not written, so nothing here
            // turns these sparks towards a surface.
            transform.translation = death.transform.translation;
            spawner.restart();
        }
    }
}

void update_particles(
    engine::Query<const engine::Transform&, EffectProperties&, engine::With<ParticleEffectUpdatePosition>> effects) {
    for (auto [transform, properties] : effects) properties.set("head_pos", transform.translation);
}

void clear_particles(engine::Query<engine::render::ParticleState&> emitters) {
    // Only the live particles go. The emitters must stay, as setup_particles runs on leaving the
    // loading state and not for each drill.
    for (auto& state : emitters) state.particles.clear();
}

void ParticlesPlugin::build(engine::App& app) {
    app.add_plugins(engine::render::ParticlePlugin{});
    app.add_systems(engine::OnExit(state::AppState::Loading), setup_particles);
    // Running after the shots lets a hit burst in the frame it was fired. The death sparks carry
    // neither an order nor a run condition, so they are also handled outside play.
    app.add_systems(engine::Update,
                    engine::system(spawn_bullet_particles)
                        .after(GameplaySet::PlayerShoot)
                        .run_if(engine::in_state(state::InPlay{})),
                    // The projectile dots follow the positions drawn in this frame, not the last one's.
                    engine::system(update_particles)
                        .after(physics::interpolate_positions)
                        .run_if(engine::in_state(state::InPlay{})),
                    spawn_target_death_particles);
    app.add_systems(engine::OnEnter(state::GamePhase::Countdown), clear_particles);
    app.add_systems(engine::OnExit(state::InGame{}), clear_particles);
}

} // namespace quorvex::game::visual::particles

#pragma once
// The game's particle effects: sparks and smoke where shots strike, blue sparks where a target is
// blown apart, and the glowing dot of a projectile. Three long-lived emitters are moved and
// restarted for each burst; no entity is made per hit.

#include <cstdint>

#include "engine/app/system_param.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/particles.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/target/death.hpp"

namespace engine {
class App;
}
namespace qv_config::user_config {
struct UserSettings;
struct VisualSettings;
}
namespace quorvex::game::weapon {
struct Loadout;
}
namespace quorvex::game::assets {
struct ImageAssets;
}

namespace quorvex::game::visual::particles {

// Markers of the emitters: moved to bullet hits, moved to killed targets, and an emitter whose
// "head_pos" follows its own translation.
struct OnBulletHitEffect {};
struct TargetExplosionffect {};
struct ParticleEffectUpdatePosition {};

struct GlobalParticleEffects {
    engine::asset::Handle<engine::render::ParticleEffect> projectile;
};

engine::render::ParticleEffect build_spark_effect();
engine::render::ParticleEffect build_blue_spark_effect();
engine::render::ParticleEffect build_smoke_effect();
engine::render::ParticleEffect build_projectile_effect();

// Whether a hit shows sparks and smoke: hits on the level are skipped when only target hits
// should show, and automatic weapons have a setting of their own.
bool shows_hit_effect(const qv_config::user_config::VisualSettings& visual, bool hit_target, bool automatic);
// Whether a target's end shows blue sparks: kills only, with the Explode animation.
bool shows_death_sparks(const qv_config::user_config::VisualSettings& visual, std::uint8_t kind);

void setup_particles(engine::Commands commands,
                     engine::ResMut<engine::asset::Assets<engine::render::ParticleEffect>> effects,
                     engine::Res<assets::ImageAssets> images);

// Sparks and smoke at the frame's hits, each burst at the last hit that shows one, facing out of
// the struck surface.
void spawn_bullet_particles(
    engine::EventReader<player::BulletHitEvent> hits, engine::Res<qv_config::user_config::UserSettings> settings,
    engine::Query<const weapon::Loadout&> shooters,
    engine::Query<engine::Transform&, engine::render::EffectProperties&, engine::render::EffectSpawner&,
                  engine::With<OnBulletHitEffect>>
        emitters);

// Blue sparks where a target was killed, with the Explode animation.
void spawn_target_death_particles(
    engine::EventReader<target::death::SpawnTargetDeath> deaths,
    engine::Res<qv_config::user_config::UserSettings> settings,
    engine::Query<engine::Transform&, engine::render::EffectSpawner&, engine::With<TargetExplosionffect>> emitters);

void update_particles(
    engine::Query<const engine::Transform&, engine::render::EffectProperties&, engine::With<ParticleEffectUpdatePosition>>
        effects);

// Bursts belong to the drill: what is still flying when a drill starts, restarts or is left goes.
void clear_particles(engine::Query<engine::render::ParticleState&> emitters);

struct ParticlesPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::visual::particles

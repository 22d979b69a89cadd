/*
 * Gives a dying target the material of the death animation chosen in the settings.
 * queue_death_material defers the work to a command, which runs setup_target_death_material and
 * the children's variants for the hologram and dissolve materials against the world. The choice
 * itself is made in insert_death_material, which can also be called directly with a start time.
 */
#include "quorvex/game/material/death.hpp"

#include "engine/app/one_shot.hpp"
#include "engine/ecs/entity.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::game::material::death {

using qv_config::user_config::TargetDespawnAnimation;

namespace {

// Returns a copy of the shared target material, so the dying target keeps its look while living
// ones stay opaque or as they were. Blend is needed for the alpha fade to show.
engine::render::StandardMaterial dying_target(const TargetDeathAssets& assets) {
    const auto* target = assets.standard_materials->get(assets.materials->target);
    if (!target) engine::panic("the shared target material is missing; death materials copy it");
    engine::render::StandardMaterial base = target->standard;
    base.alpha_mode = engine::render::AlphaMode::Blend;
    return base;
}

} // namespace

void insert_death_material(engine::EntityCommands entity, TargetDeathAssets& assets,
                           const qv_config::user_config::UserSettings& settings, float start) {
    const auto& animation = settings.visual.target_despawn_animation;
    // With no animation chosen the entity gets no death material.
    if (!animation) return;
    const glm::vec4 white(1.0f);
    switch (*animation) {
    case TargetDespawnAnimation::Holo:
        // Each call adds a new instance, so every death carries its own start time.
        entity.insert(MeshMaterial<holo::HoloMaterial>{assets.holo->add({glm::vec4(0, 1, 0, 1), start})});
        break;
    case TargetDespawnAnimation::Glow:
        entity.insert(MeshMaterial<GlowStandardMaterial>{assets.glow->add({dying_target(assets), {white, start}})});
        break;
    case TargetDespawnAnimation::Dissolve:
    case TargetDespawnAnimation::Explode: {
        // Both animations share the dissolve material and differ only in growth: 2 for Explode, 0
        // for Dissolve.
        float grow = *animation == TargetDespawnAnimation::Explode ? 2.0f : 0.0f;
        entity.insert(MeshMaterial<DissolveStandardMaterial>{
            assets.dissolve->add({dying_target(assets), {white, start, 0.0f, grow}})});
        break;
    }
    }
}

void setup_target_death_material(engine::In<engine::Entity> entity, engine::Commands commands,
                                 TargetDeathAssets assets, engine::Res<qv_config::user_config::UserSettings> settings) {
    auto target = commands.get_entity(*entity);
    // The entity may have been despawned between queuing the command and running it.
    if (!target) return;
    // Hidden until a death stamps its own moment on it.
    insert_death_material(*target, assets, *settings, 0.0f);
}

void death_material_command(engine::World& world, engine::Entity entity) {
    // A failure here only costs the effect its material; the drill goes on.
    (void)engine::run_system_cached_with(world, setup_target_death_material, entity);
    (void)engine::run_system_cached_with(world, setup_target_death_children_material<holo::HoloMaterial>, entity);
    (void)engine::run_system_cached_with(world, setup_target_death_children_material<DissolveStandardMaterial>,
                                         entity);
}

void queue_death_material(engine::Commands& commands, engine::Entity entity) {
    // The entity is captured by value because the closure outlives this call.
    commands.add([entity](engine::World& world) { death_material_command(world, entity); });
}

} // namespace quorvex::game::material::death

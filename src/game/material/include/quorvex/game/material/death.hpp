#pragma once
// The materials of target death effects: each death entity gets one of its own, of the kind the
// user's despawn animation asks for, which the death effect then writes at every death.

#include <optional>

#include "engine/app/system.hpp"
#include "engine/app/system_param.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/material.hpp"
#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/holo.hpp"

namespace qv_config::user_config {
struct UserSettings;
}

namespace quorvex::game::material::death {

// The stores a death material is made in, and the shared target material it starts from.
struct TargetDeathAssets {
    engine::asset::Assets<holo::HoloMaterial>* holo;
    engine::asset::Assets<DissolveStandardMaterial>* dissolve;
    engine::asset::Assets<GlowStandardMaterial>* glow;
    const GlobalMaterials* materials;
    const engine::asset::Assets<engine::render::Material>* standard_materials;
};

// Makes the death material of the current despawn animation and inserts it on `entity` (none
// when the animation is off), its effect starting at `start` on the shader clock. Ends the program
// when the shared target material is missing.
void insert_death_material(engine::EntityCommands entity, TargetDeathAssets& assets,
                           const qv_config::user_config::UserSettings& settings, float start);

void setup_target_death_material(engine::In<engine::Entity> entity, engine::Commands commands,
                                 TargetDeathAssets assets, engine::Res<qv_config::user_config::UserSettings> settings);

// Gives the death entity's children the entity's own material of kind M.
template <class M>
void setup_target_death_children_material(engine::In<engine::Entity> entity, engine::Commands commands,
                                          engine::Query<const MeshMaterial<M>&, const engine::Children&> deaths) {
    auto found = deaths.get(*entity);
    if (!found) return;
    auto [material, children] = *found;
    for (engine::Entity child : children) commands.entity(child).insert(MeshMaterial<M>{material.material});
}

// Runs the three set-ups above for `entity`, each seeing what the one before inserted. Queued by
// the death preparation for every death entity it creates.
void death_material_command(engine::World& world, engine::Entity entity);
void queue_death_material(engine::Commands& commands, engine::Entity entity);

} // namespace quorvex::game::material::death

template <>
struct engine::SystemParam<quorvex::game::material::death::TargetDeathAssets> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static quorvex::game::material::death::TargetDeathAssets fetch(State&, World& w, SystemMeta&, Tick) {
        using namespace quorvex::game::material;
        return {&w.resource_mut<engine::asset::Assets<holo::HoloMaterial>>(),
                &w.resource_mut<engine::asset::Assets<DissolveStandardMaterial>>(),
                &w.resource_mut<engine::asset::Assets<GlowStandardMaterial>>(), &w.resource<GlobalMaterials>(),
                &w.resource<engine::asset::Assets<engine::render::Material>>()};
    }
};

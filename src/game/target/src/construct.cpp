/*
 * Builds the entities behind one target for a given spawner, slot and configuration: a physics
 * body, a holder for the death effect, and the target itself, either spawned fresh or put on a
 * model that is already loaded. The body and the holder come first, because the target's bundle
 * stores their ids. One random generator serves both the size draw and the movement, so the order
 * of those draws matters. construct_single_target repeats this for each configuration of a slot
 * and then runs the bar and death setup on the result.
 */
#include "quorvex/game/target/construct.hpp"

#include <limits>
#include <string>

#include "engine/ecs/name.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/log/log.hpp"
#include "engine/render/components.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "engine/app/one_shot.hpp"
#include "quorvex/game/target/bar.hpp"
#include "quorvex/game/target/death.hpp"
#include "quorvex/game/target/draw.hpp"
#include "quorvex/game/target/independent_xyz.hpp"
#include "quorvex/game/target/play.hpp"
#include "quorvex/game/target/tagging.hpp"
#include "quorvex/game/util/commands.hpp"
#include "quorvex/game/util/rng.hpp"

namespace quorvex::game::target::construct {

using qv_config::game_config::target::GltfModel;

namespace {

// Largest finite float; used with both signs it gives the corners of a box that holds every finite
// position.
constexpr float unbounded = std::numeric_limits<float>::max();

// Does not return, so callers can index right after their check. Index 3 into a list of 3 is the
// first value that ends up here.
[[noreturn]] void index_out_of_range(std::string_view what, std::size_t index, std::size_t len) {
    engine::panic(std::string(what) + " index out of bounds: the len is " + std::to_string(len) +
                  " but the index is " + std::to_string(index));
}

}  // namespace

engine::Entity construct_target(const ConstructContext& ctx, std::uint32_t spawner_index, std::uint32_t slot,
                      std::uint32_t config_index) {
    // The spawner is matched by its index field, not by its place in the query, and the search
    // stops at the first match.
    std::optional<std::pair<engine::Entity, const spawning::TargetSpawner*>> owner;
    for (auto [entity, spawner] : ctx.spawners) {
        if (spawner.index == spawner_index) {
            owner.emplace(entity, &spawner);
            break;
        }
    }
    if (!owner) engine::panic("Game settings should have been validated");
    if (config_index >= ctx.settings.targets.size()) {
        index_out_of_range("target configuration", config_index, ctx.settings.targets.size());
    }
    const auto& config = ctx.settings.targets[config_index];

    auto rng = util::rng::owned_rng();
    // Read before the first draw: once the size is sampled on the next line, the generator has
    // moved on and its state no longer leads to that size.
    const std::uint64_t seed = rng.state();
    const float size = target_size(draw::usable(config.size, "target size").sample(rng), ctx.modifiers.size);

    // Loaded models are spawned one per spawner, slot and configuration, so all three numbers must
    // agree; two slots of one spawner never share a model.
    std::optional<engine::Entity> model_root;
    for (auto [entity, index] : ctx.models) {
        if (index.spawner_index == spawner_index && index.target_index == slot && index.config_index == config_index) {
            model_root = entity;
            break;
        }
    }
    // A glTF model's box was gathered from its meshes while it loaded, so the model entity must
    // exist by now; a shape's box follows from the configuration alone.
    Aabb3d bounds;
    if (std::holds_alternative<GltfModel>(config.model)) {
        if (!model_root) engine::panic("Target model should have been loaded");
        bounds = std::get<1>(*ctx.models.get(*model_root)).aabb;
    } else {
        bounds = shape_bounds(config.model);
    }
    // Scales the box about the target's own origin: corners at -0.5 and 0.5 with size 2 become -1
    // and 1.
    const Aabb3d scaled{bounds.min * size, bounds.max * size};

    const auto& spawner = *owner->second;
    // The first volume alone decides where the target may move. The result is empty when the
    // spawner has no volumes or when that volume names no movement volume.
    std::optional<engine::Entity> movement_volume =
        spawner.volumes.empty() ? std::nullopt : spawner.volumes.front().movement;

    // The same scale goes to the physics body and to the target, so the solid shape and the drawn
    // one grow together.
    const engine::Transform placed = engine::Transform::from_scale(glm::vec3(size));
    auto& commands = ctx.commands;
    auto body = util::commands::spawn_restart_scoped(commands, engine::Name("TargetPhysics"), TargetPhysics{}, placed,
                                                     engine::physics::RigidBody::KinematicVelocityBased,
                                                     engine::physics::Velocity{});
    // A glTF model gets no solid shape here; its colliders are sensors made per mesh when its
    // scene is loaded.
    if (config.collider && !std::holds_alternative<GltfModel>(config.model)) {
        // Solid for everything but shots, which look for the target's own collider.
        body.insert(shape_collider(config.model),
                    engine::physics::CollisionGroups{~engine::physics::GROUP_1, engine::physics::ALL_GROUPS});
    }
    const engine::Entity physics = body.id();

    std::optional<independent_xyz::IndependentXYZ> movement;
    if (config.movement) {
        // The movement setting is an index into the drill's list of movements, checked here
        // because the lookup below relies on it.
        if (*config.movement >= ctx.settings.target_movement.size()) {
            index_out_of_range("target movement", *config.movement, ctx.settings.target_movement.size());
        }
        // Without a movement volume the box stays unlimited. A volume that is named but cannot be
        // resolved panics instead of quietly falling back to this box.
        Aabb3d box{glm::vec3(-unbounded), glm::vec3(unbounded)};
        if (movement_volume) {
            const auto volume = ctx.volumes.volume(*movement_volume);
            if (!volume) engine::panic("Target spawner had invalid movement volume config");
            const auto aabb = volume->aabb();
            box = Aabb3d{aabb.min, aabb.max};
        }
        // The target's generator keeps advancing from where the size draw left it.
        movement = independent_xyz::init_independent_xyz(ctx.settings.target_movement[*config.movement],
                                                         ctx.modifiers, rng, box);
    }

    // Spawned before the target, whose bundle needs the id. The timer sets how long an effect
    // stays visible: half a second, counted again from the start at each death.
    const engine::Entity death = util::commands::spawn_restart_scoped(
        commands, engine::Name("TargetDeath"),
        death::TargetDeath{engine::Timer(engine::Duration::from_millis(500), engine::TimerMode::Once)}).id();

    TargetBundle bundle(slot, config_index, ctx.settings, ctx.modifiers, seed, placed, scaled, physics, owner->first,
                        death);
    // Handed over after the size draw, so the target's later draws carry on the sequence instead
    // of repeating that draw.
    bundle.target.rng = rng;
    engine::Entity target_entity;
    if (model_root) {
        // A loaded model stays for the whole drill and is equipped again on every run.
        target_entity = *model_root;
        // Of the bundle, the Target component alone is used here. Inserting the transform as well
        // replaces the one the model kept from its last run.
        commands.entity(target_entity).insert(placed, std::move(bundle.target));
    } else {
        target_entity = util::commands::spawn_restart_scoped(commands, std::move(bundle)).id();
    }
    // A glTF configuration has a model_root by now or has panicked above, so the model read here
    // is a shape. Without the shared meshes and materials the target still plays but gets no mesh.
    // The sphere is the fallback, also for a capsule when there is no store to add its mesh to.
    if (!model_root && ctx.meshes && ctx.materials) {
        const auto& shape = std::get<qv_config::game_config::target::ShapeModel>(config.model).shape;
        engine::asset::Handle<engine::render::Mesh> mesh = ctx.meshes->sphere;
        if (std::holds_alternative<qv_config::game_config::target::Cube>(shape)) {
            mesh = ctx.meshes->cube;
        } else if (const auto* capsule = std::get_if<qv_config::game_config::target::Capsule>(&shape);
                   capsule && ctx.mesh_store) {
            // The two lengths add up to 0.5, which keeps the capsule one unit tall before scaling:
            // width 0.4 gives 0.2 and 0.3. Each call adds a new mesh, since the width can differ
            // between configurations.
            mesh = ctx.mesh_store->add(engine::render::capsule(capsule->width * 0.5f, (1.0f - capsule->width) * 0.5f));
        }
        commands.entity(target_entity)
            .insert(engine::render::Mesh3d{mesh}, engine::render::MeshMaterial3d{ctx.materials->target});
    }
    if (movement) {
        commands.entity(target_entity).insert(std::move(*movement)).observe<tagging::TargetTagged>(
            tagging::on_target_tagged);
    }
    return target_entity;
}

// Takes the spawner index and the slot, in that order. A slot gets one target per configuration,
// not one picked among them.
void construct_single_target(engine::In<std::pair<std::uint32_t, std::uint32_t>> slot, engine::Commands commands,
                             engine::Res<drill::DynamicTargetModifiers> modifiers,
                             engine::Res<qv_config::game_config::GameSettings> settings, Spawners spawners,
                             LoadedModels models, level::volume::LevelVolumes volumes, SharedMeshes meshes,
                             SharedMaterials materials, MeshStore mesh_store) {
    // Resources that may be absent become null pointers, which construct_target tests before it
    // draws anything.
    const ConstructContext context{commands,
                                   *modifiers,
                                   *settings,
                                   spawners,
                                   models,
                                   volumes,
                                   meshes ? &**meshes : nullptr,
                                   materials ? &**materials : nullptr,
                                   mesh_store ? &**mesh_store : nullptr};
    for (std::uint32_t config = 0; config < settings->targets.size(); ++config) {
        const engine::Entity target = construct_target(context, slot->first, slot->second, config);
        // Both setups look the target up by its entity, so they are queued after the commands that
        // build it. The death setup returns without doing anything if it cannot find the target.
        engine::run_system_cached_with(commands, bar::setup_single_bar, target);
        engine::run_system_cached_with(commands, death::setup_single_target_death, target);
    }
}

}  // namespace quorvex::game::target::construct

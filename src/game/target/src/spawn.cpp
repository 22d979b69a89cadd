#include <string>
#include <vector>

#include "engine/app/one_shot.hpp"
#include "engine/log/log.hpp"
#include "quorvex/game/target/draw.hpp"
#include "quorvex/game/target/play.hpp"

namespace quorvex::game::target {

using qv_config::game_config::target::GltfModel;

namespace {

// The first pooled target of `config`, whichever spawner it was built for: it is then placed and
// timed by its own spawner, and its leaving play is reported there.
std::optional<engine::Entity> pooled_target(engine::World& world, std::uint32_t config) {
    for (auto [entity, target] : world.query<engine::Entity, const Target&, engine::With<Disabled>>()) {
        if (target.config_index == config) return entity;
    }
    return std::nullopt;
}

}  // namespace

void respawn_target(engine::World& world, std::optional<glm::vec3> position, engine::Entity spawner_entity) {
    auto* spawner = world.get_mut<spawning::TargetSpawner>(spawner_entity);
    if (!spawner) engine::panic("Missing target spawner");
    // The target that left may have been brought in by another spawner, which counted it: a
    // count already at 0 stays there rather than wrapping to a full spawner.
    if (position && spawner->current_targets > 0) spawner->current_targets -= 1;
    while (true) {
        spawner = world.get_mut<spawning::TargetSpawner>(spawner_entity);
        const auto config = spawner->next_target();
        if (!config) return;
        const auto entity = pooled_target(world, *config);
        if (!entity) {
            // The pool holds as many members of each configuration as the spawners' maximums
            // add up to, except after a script raised the first spawner's maximum without new
            // slots (other spawners' slots already reached that far): then the spawners together
            // may ask for more than the pool holds, and the spawner stays below its maximum
            // instead of the program stopping.
            QV_LOG_WARN("Spawner {} has no pooled target of configuration {} left; it keeps {} targets",
                        spawner->index, *config, spawner->current_targets - 1);
            spawner->current_targets -= 1;
            return;
        }
        if (auto ran = engine::run_system_cached_with(world, target_spawn_single, SpawnInput{*entity, position});
            !ran) {
            engine::panic(ran.error().message);
        }
        const engine::Entity physics = world.get<Target>(*entity)->physics;
        world.remove<Disabled>(*entity);
        world.remove<Disabled>(physics);
        if (position) {
            auto commands = world.commands();
            queue_respawn(commands, std::nullopt, spawner_entity);
            return;
        }
    }
}

void queue_respawn(engine::Commands& commands, std::optional<glm::vec3> position, engine::Entity spawner) {
    commands.add([position, spawner](engine::World& world) { respawn_target(world, position, spawner); });
}

void target_spawn_single(engine::In<SpawnInput> input, engine::Res<qv_config::game_config::GameSettings> settings,
                         engine::Res<drill::DynamicTargetModifiers> modifiers, SpawnTargets targets,
                         PooledBodies pooled_bodies, LiveBodies live_bodies,
                         engine::Query<spawning::TargetSpawner&> spawners, level::volume::LevelVolumes volumes,
                         engine::Query<engine::Visibility&> visibility, GroupsAccess groups,
                         ChildrenAccess children, engine::EventWriter<audio::SoundEvent> sounds,
                         engine::EventWriter<TargetSpawnEvent> spawned) {
    const auto [entity, left_at] = *input;
    if (auto shown = visibility.get(entity)) *shown = engine::Visibility::Inherited;
    set_target_collision_groups(entity, engine::physics::GROUP_1, engine::physics::ALL_GROUPS, children, groups);
    sounds.send(audio::SoundEvent::Spawn);
    spawned.send(TargetSpawnEvent{entity});

    auto item = targets.get(entity);
    if (!item) return;
    auto& [target, transform, movement, load_index] = *item;
    auto spawner_item = spawners.get(target.spawner);
    if (!spawner_item) engine::panic("Target has a missing spawner component");
    spawning::TargetSpawner& spawner = *spawner_item;
    const auto& config = settings->targets.at(target.config_index);

    target.spawn_timer.set_duration(drill::duration_from_secs(spawner.time_between_targets));
    const float size = target_size(draw::usable(config.size, "target size").sample(target.rng), modifiers->size);
    Aabb3d base;
    if (std::holds_alternative<GltfModel>(config.model)) {
        if (!load_index) engine::panic("Target model should have been loaded");
        base = load_index->aabb;
    } else {
        base = shape_bounds(config.model);
    }
    target.bbox = Aabb3d{base.min * size, base.max * size};
    target.lifetime.set_duration(target_lifetime(config.lifetime, modifiers->lifetime));

    std::vector<glm::vec3> live;
    for (const engine::Transform& body : live_bodies) live.push_back(body.translation);
    const auto placement = spawner.next_spawn(target.bbox, volumes, live, left_at);

    auto body = pooled_bodies.get(target.physics);
    if (!body) engine::panic("Target has a missing physics component");
    engine::Transform& body_transform = *body;
    body_transform.translation = placement.position;
    body_transform.scale = glm::vec3(size);
    transform.translation = placement.position;
    transform.scale = glm::vec3(size);
    target.previous_position = placement.position;

    if (config.movement) {
        const auto& pattern = settings->target_movement.at(*config.movement);
        if (movement && placement.movement_volume) {
            const auto volume = volumes.volume(*placement.movement_volume);
            if (!volume) engine::panic("Target spawner had invalid movement volume config");
            const auto box = volume->aabb();
            *movement = independent_xyz::init_independent_xyz(pattern, *modifiers, target.rng, Aabb3d{box.min, box.max});
        }
    }
}

}  // namespace quorvex::game::target

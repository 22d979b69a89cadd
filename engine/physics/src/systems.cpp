// The ECS side of the collision world: colliders follow their entities, bodies move one step at
// a time, and collision objects go when their collider or entity goes.

#include <vector>

#include <glm/geometric.hpp>

#include "context.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/log/log.hpp"

namespace engine::physics {

namespace {

// The systems here reach the collision world through this function, so a run without the resource
// stops with a message naming the plugin instead of a null dereference.
PhysicsContext::Impl& context_of(World& world) {
    auto* ctx = world.get_resource_mut<PhysicsContext>();
    if (!ctx) panic("The physics systems run without a PhysicsContext (add PhysicsPlugin)");
    return ctx->impl();
}

// The entity's transform in world space, composed up its parents (the fixed step runs before
// the frame's transform propagation, so GlobalTransform may be a step behind).
Transform world_transform(World& world, Entity e, const Transform& local) {
    // Works from the entity upwards, putting each parent's transform in front of the result so
    // far. The walk ends at the first parent without a Transform, keeping what is composed by
    // then. The bound of 64 ends it even if the parent links form a loop.
    Transform result = local;
    const Parent* parent = world.get<Parent>(e);
    for (int depth = 0; parent && depth < 64; ++depth) {
        const Transform* pt = world.get<Transform>(parent->entity);
        if (!pt) break;
        result = pt->mul_transform(result);
        parent = world.get<Parent>(parent->entity);
    }
    return result;
}

bool usable(const Transform& t) {
    auto finite3 = [](glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    return finite3(t.translation) && finite3(t.scale) && std::isfinite(t.rotation.x) && std::isfinite(t.rotation.y) &&
           std::isfinite(t.rotation.z) && std::isfinite(t.rotation.w);
}

void warn_once(bool& warned, const char* what, Entity e) {
    if (warned) return;
    warned = true;
    QV_LOG_WARN("physics: collider of entity {}v{} {}; it is left out of the collision world", e.index, e.generation,
                what);
}

}  // namespace

// Sync calls this before its query, so a collider removed and added again since the last run loses
// its old object first and then gets a fresh one. It also runs in PostUpdate, because a frame may
// pass without any fixed step.
void process_removals(World& world) {
    PhysicsContext::Impl& ctx = context_of(world);
    for (Entity e : world.take_removed<Collider>()) ctx.remove(e);
}

void sync_backend(World& world) {
    process_removals(world);
    PhysicsContext::Impl& ctx = context_of(world);
    // An exclusive system runs at the tick before the world's current one.
    Tick this_run = world.change_tick() - 1;
    // The tick is kept in the context rather than per system, so the scheduled run and
    // apply_collider_changes share one record of what was already seen. The first run starts from
    // 0 to take in colliders added long before it.
    Tick last_run = ctx.have_synced ? ctx.last_sync : 0;
    clamp_tick(last_run, this_run);
    static bool warned_shape = false, warned_pose = false;

    Query<Entity, Ref<Collider>, Ref<Transform>, const CollisionGroups*, Has<Sensor>, const RigidBody*, Has<Parent>>
        colliders(world, last_run, this_run);
    for (auto [e, collider, transform, groups, sensor, body, has_parent] : colliders) {
        ColliderObject* o = ctx.find(e);
        bool fresh = o == nullptr;
        // A parent's movement does not mark the child's own Transform as changed, so an entity
        // with a parent has its world pose worked out on every run.
        bool moved = fresh || transform.is_changed() || has_parent;
        Transform pose = moved ? world_transform(world, e, *transform) : Transform{};
        if (moved && !usable(pose)) {
            warn_once(warned_pose, "has a non-finite transform", e);
            if (o) ctx.remove(e);
            continue;
        }
        if (fresh) o = &ctx.create(e);
        // Copied on every run without a change test, so taking one of these optional components
        // off an entity puts its default back.
        o->groups = groups ? *groups : CollisionGroups{};
        o->sensor = sensor;
        o->body = body ? *body : RigidBody::Fixed;
        bool rebuild = fresh || collider.is_changed();
        // Scale is part of the Bullet shape, so a new scale needs a rebuild, while a new position
        // or rotation only needs set_pose below.
        if (moved && pose.scale != o->scale) {
            o->scale = pose.scale;
            rebuild = true;
        }
        if (rebuild) {
            o->shape = *collider;
            if (moved) {
                o->position = pose.translation;
                o->rotation = pose.rotation;
            }
            // A collider refused here has no object afterwards, so the next run finds it fresh and
            // tries again. That is why the warning is limited to one.
            if (!ctx.rebuild_shape(*o)) {
                warn_once(warned_shape, "has no usable shape", e);
                ctx.remove(e);
            }
            continue;
        }
        if (moved) ctx.set_pose(*o, pose.translation, pose.rotation);
    }
    ctx.last_sync = this_run;
    ctx.have_synced = true;
}

// Moves velocity-driven bodies first and characters second, refreshing the bounds in between so
// that characters meet the bodies where they now stand. Only the collision world changes here;
// writeback carries the poses to the transforms.
void step_simulation(World& world) {
    PhysicsContext::Impl& ctx = context_of(world);
    const PhysicsTimestep step = world.get_resource<PhysicsTimestep>() ? world.resource<PhysicsTimestep>()
                                                                        : PhysicsTimestep{};
    ctx.refresh_aabbs();

    // Zero substeps count as one, which keeps the division valid. A dt of 0.02 with 4 substeps
    // gives h = 0.005.
    std::uint32_t substeps = std::max<std::uint32_t>(step.substeps, 1);
    float h = step.dt / float(substeps);
    for (auto [e, velocity, body] : world.query<Entity, const Velocity&, const RigidBody&>()) {
        if (body != RigidBody::KinematicVelocityBased) continue;
        ColliderObject* o = ctx.find(e);
        if (!o) continue;
        glm::vec3 p = o->position;
        glm::quat q = o->rotation;
        for (std::uint32_t i = 0; i < substeps; ++i) {
            p += velocity.linvel * h;
            // First-order integration of a world-space angular velocity, normalized because the
            // sum is longer than a unit quaternion. From no rotation, 2 rad/s about z with h = 0.1
            // adds 0.1 to z, which turns the body by about 0.1993 rad instead of 0.2.
            q = glm::normalize(q + glm::quat(0.0f, velocity.angvel * (0.5f * h)) * q);
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        ctx.set_pose(*o, p, q);
        o->moved = true;
    }
    ctx.refresh_aabbs();

    std::vector<std::pair<Entity, KinematicCharacterControllerOutput>> fresh_outputs;
    for (auto [e, controller, output] :
         world.query<Entity, KinematicCharacterController&, KinematicCharacterControllerOutput*>()) {
        if (!controller.translation) continue;
        ColliderObject* o = ctx.find(e);
        glm::vec3 desired = *controller.translation;
        // The request is used up before the object is looked up, so one made by an entity without
        // a collision object is dropped and does not wait for a later step.
        controller.translation.reset();
        if (!o) continue;
        KinematicCharacterControllerOutput result = move_character(ctx, *o, controller, desired);
        o->moved = true;
        if (output) {
            *output = result;
        } else {
            fresh_outputs.emplace_back(e, result);
        }
    }
    // Inserted after the loop, since adding a component to an entity while the query walks over it
    // would change what is being iterated.
    for (auto& [e, result] : fresh_outputs) world.insert(e, result);
}

void writeback(World& world) {
    PhysicsContext::Impl& ctx = context_of(world);
    for (auto& slot : ctx.objects) {
        if (!slot || !slot->moved) continue;
        ColliderObject& o = *slot;
        o.moved = false;
        Transform* t = world.get_mut<Transform>(o.entity);
        if (!t) continue;
        const Parent* parent = world.get<Parent>(o.entity);
        if (!parent) {
            t->translation = o.position;
            t->rotation = o.rotation;
            continue;
        }
        const Transform* pt = world.get<Transform>(parent->entity);
        if (!pt) continue;
        Transform pw = world_transform(world, parent->entity, *pt);
        glm::quat inv = glm::inverse(pw.rotation);
        // Undoes the parent's translation, rotation and scale in that order. With an unrotated
        // parent at (10, 0, 0) scaled by 2, a body at (14, 0, 0) gets the local translation (2, 0,
        // 0).
        t->translation = (inv * (o.position - pw.translation)) / pw.scale;
        t->rotation = glm::normalize(inv * o.rotation);
    }
}

void apply_collider_changes(World& world) { sync_backend(world); }

void update_query_pipeline(World& world) { context_of(world).refresh_aabbs(); }

void PhysicsPlugin::build(App& app) {
    app.init_resource<PhysicsContext>();
    app.init_resource<PhysicsTimestep>();
    app.world().track_removals<Collider>();
    // Without the default setup the resources and removal tracking still exist, but the caller
    // must schedule the systems in the order sync, step, writeback.
    if (!default_system_setup) return;
    app.configure_sets(FixedUpdate,
                       sets(PhysicsSet::SyncBackend, PhysicsSet::StepSimulation, PhysicsSet::Writeback).chain());
    app.add_systems(FixedUpdate, system(sync_backend).in_set(PhysicsSet::SyncBackend),
                    system(step_simulation).in_set(PhysicsSet::StepSimulation),
                    system(writeback).in_set(PhysicsSet::Writeback));
    app.add_systems(PostUpdate, process_removals);
}

}  // namespace engine::physics

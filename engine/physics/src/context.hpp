#pragma once
// The collision world behind PhysicsContext: one Bullet collision object per collider entity,
// with the group, sensor and body data that our own filters read.

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/physics/physics.hpp"

namespace engine::physics {

struct ColliderObject {
    Entity entity;
    Collider shape;        // as given, unscaled
    glm::vec3 scale{1.0f};  // the entity's scale baked into the Bullet shape
    CollisionGroups groups;
    bool sensor = false;
    RigidBody body = RigidBody::Fixed;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    // Pending for write-back after a step moved the body.
    bool moved = false;
    bool aabb_dirty = true;
    std::unique_ptr<btTriangleIndexVertexArray> mesh_interface;
    std::unique_ptr<btCollisionShape> bt_shape;
    std::unique_ptr<btCollisionObject> object;
};

// A filter as the Bullet callbacks apply it.
struct ObjectFilter {
    const QueryFilter* query = nullptr;
    const btCollisionObject* exclude_object = nullptr;
};

struct PhysicsContext::Impl {
    Impl();
    ~Impl();

    // Casts and contact tests use a few contact manifolds and algorithms at a time, never pairs:
    // small pools (Bullet makes more on the heap when they run out) rather than its 4 MiB default.
    static btDefaultCollisionConstructionInfo construction() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 64;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 64;
        return info;
    }
    btDefaultCollisionConfiguration configuration{construction()};
    btCollisionDispatcher dispatcher{&configuration};
    btNullPairCache pair_cache;  // we never ask for pairs: keep the broadphase from tracking them
    btDbvtBroadphase broadphase{&pair_cache};
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};

    std::vector<std::unique_ptr<ColliderObject>> objects;  // indexed by Bullet user index
    std::vector<std::int32_t> free_objects;
    // By entity index: the object slot and the generation it belongs to.
    struct Slot {
        std::uint32_t generation = 0;
        std::int32_t object = -1;
    };
    std::vector<Slot> by_entity;
    std::size_t live = 0;
    Tick last_sync = 0;
    bool have_synced = false;

    ColliderObject* find(Entity e);
    const ColliderObject* find(Entity e) const;
    ColliderObject& create(Entity e);
    void remove(Entity e);
    // (Re)builds the Bullet shape from the collider and scale; false when the shape is unusable.
    bool rebuild_shape(ColliderObject& o);
    void set_pose(ColliderObject& o, glm::vec3 position, glm::quat rotation);
    void refresh_aabbs();

    const ColliderObject* record_of(const btCollisionObject* object) const {
        int i = object->getUserIndex();
        return i >= 0 && std::size_t(i) < objects.size() ? objects[std::size_t(i)].get() : nullptr;
    }
    bool accepts(const ObjectFilter& filter, const btCollisionObject* object) const;
};

// Builds a convex Bullet shape for casts; null for shapes that cannot be swept.
std::unique_ptr<btConvexShape> make_convex_shape(const Collider& shape, glm::vec3 scale);

struct SweepHit {
    const ColliderObject* object = nullptr;
    float fraction = 1.0f;  // of the swept translation
    glm::vec3 normal{0.0f};
    glm::vec3 point{0.0f};
};
std::optional<SweepHit> sweep(const PhysicsContext::Impl& ctx, const btConvexShape& shape, glm::vec3 from,
                              glm::quat rotation, glm::vec3 translation, const ObjectFilter& filter);

// One character step: returns the output; `position` is moved.
KinematicCharacterControllerOutput move_character(PhysicsContext::Impl& ctx, ColliderObject& body,
                                                  const KinematicCharacterController& controller,
                                                  glm::vec3 desired);

inline btVector3 to_bt(glm::vec3 v) { return {v.x, v.y, v.z}; }
inline glm::vec3 to_glm(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }
inline btQuaternion to_bt(glm::quat q) { return {q.x, q.y, q.z, q.w}; }

}  // namespace engine::physics

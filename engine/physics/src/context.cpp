#include "context.hpp"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace engine::physics {

namespace {

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float max_abs(float a, float b) { return std::max(std::abs(a), std::abs(b)); }

std::unique_ptr<btCollisionShape> make_shape(const Collider& c, glm::vec3 scale,
                                             std::unique_ptr<btTriangleIndexVertexArray>& mesh_interface) {
    glm::vec3 s = glm::abs(scale);
    switch (c.kind) {
        case Collider::Kind::Ball:
            return std::make_unique<btSphereShape>(c.dims.x * std::max({s.x, s.y, s.z}));
        case Collider::Kind::Cuboid:
            return std::make_unique<btBoxShape>(to_bt(c.dims * s));
        case Collider::Kind::CapsuleY:
            // Bullet's capsule runs along its local Y axis; its height is the straight part.
            return std::make_unique<btCapsuleShape>(c.dims.y * max_abs(s.x, s.z), 2.0f * c.dims.x * s.y);
        case Collider::Kind::HalfSpace:
            return std::make_unique<btStaticPlaneShape>(to_bt(glm::normalize(c.dims)), 0.0f);
        case Collider::Kind::TriMesh: {
            if (!c.mesh) return nullptr;
            const TriMeshData& m = *c.mesh;
            btIndexedMesh part;
            part.m_numTriangles = int(m.indices.size() / 3);
            part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m.indices.data());
            part.m_triangleIndexStride = 3 * sizeof(std::uint32_t);
            part.m_numVertices = int(m.positions.size());
            part.m_vertexBase = reinterpret_cast<const unsigned char*>(m.positions.data());
            part.m_vertexStride = sizeof(glm::vec3);
            part.m_indexType = PHY_INTEGER;
            part.m_vertexType = PHY_FLOAT;
            mesh_interface = std::make_unique<btTriangleIndexVertexArray>();
            mesh_interface->addIndexedMesh(part, PHY_INTEGER);
            auto shape = std::make_unique<btBvhTriangleMeshShape>(mesh_interface.get(), true);
            if (s != glm::vec3(1.0f)) shape->setLocalScaling(to_bt(s));
            return shape;
        }
    }
    return nullptr;
}

// Point containment for solid rays; triangle meshes are surfaces and contain nothing.
bool contains_point(const ColliderObject& o, glm::vec3 world_point) {
    glm::vec3 p = glm::inverse(o.rotation) * (world_point - o.position);
    glm::vec3 s = glm::abs(o.scale);
    switch (o.shape.kind) {
        case Collider::Kind::Ball: {
            float r = o.shape.dims.x * std::max({s.x, s.y, s.z});
            return glm::dot(p, p) <= r * r;
        }
        case Collider::Kind::Cuboid: {
            glm::vec3 h = o.shape.dims * s;
            return std::abs(p.x) <= h.x && std::abs(p.y) <= h.y && std::abs(p.z) <= h.z;
        }
        case Collider::Kind::CapsuleY: {
            float r = o.shape.dims.y * max_abs(s.x, s.z);
            float hh = o.shape.dims.x * s.y;
            glm::vec3 axis_point{0.0f, std::clamp(p.y, -hh, hh), 0.0f};
            glm::vec3 d = p - axis_point;
            return glm::dot(d, d) <= r * r;
        }
        case Collider::Kind::HalfSpace:
            return glm::dot(p, glm::normalize(o.shape.dims)) <= 0.0f;
        case Collider::Kind::TriMesh:
            return false;
    }
    return false;
}

struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
    RayCallback(const PhysicsContext::Impl& ctx, const ObjectFilter& filter, const btVector3& from, const btVector3& to)
        : ClosestRayResultCallback(from, to), ctx(ctx), filter(filter) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ctx.accepts(filter, static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    const PhysicsContext::Impl& ctx;
    const ObjectFilter& filter;
};

struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback {
    SweepCallback(const PhysicsContext::Impl& ctx, const ObjectFilter& filter, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), ctx(ctx), filter(filter) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ctx.accepts(filter, static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    const PhysicsContext::Impl& ctx;
    const ObjectFilter& filter;
};

struct PointCallback final : btBroadphaseAabbCallback {
    PointCallback(const PhysicsContext::Impl& ctx, const ObjectFilter& filter, glm::vec3 point)
        : ctx(ctx), filter(filter), point(point) {}
    bool process(const btBroadphaseProxy* proxy) override {
        auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!ctx.accepts(filter, object)) return true;
        const ColliderObject* o = ctx.record_of(object);
        if (o && contains_point(*o, point)) {
            found = o;
            return false;
        }
        return true;
    }
    const PhysicsContext::Impl& ctx;
    const ObjectFilter& filter;
    glm::vec3 point;
    const ColliderObject* found = nullptr;
};

}  // namespace

// ---- Collider -------------------------------------------------------------------------------

Collider Collider::half_space(glm::vec3 outward_normal) {
    float len = glm::length(outward_normal);
    glm::vec3 n = len > 0.0f && std::isfinite(len) ? outward_normal / len : glm::vec3(0.0f, 1.0f, 0.0f);
    return {Kind::HalfSpace, n, nullptr};
}

std::expected<Collider, std::string> Collider::trimesh(std::vector<glm::vec3> positions,
                                                       std::vector<std::uint32_t> indices) {
    if (indices.empty()) return std::unexpected(std::string("triangle mesh collider has no triangles"));
    if (indices.size() % 3 != 0)
        return std::unexpected("triangle mesh collider has " + std::to_string(indices.size()) +
                               " indices, not a multiple of three");
    for (std::uint32_t i : indices)
        if (i >= positions.size())
            return std::unexpected("triangle mesh collider index " + std::to_string(i) + " is past its " +
                                   std::to_string(positions.size()) + " positions");
    auto data = std::make_shared<TriMeshData>(TriMeshData{std::move(positions), std::move(indices)});
    return Collider{Kind::TriMesh, glm::vec3(0.0f), std::move(data)};
}

// ---- the collision world --------------------------------------------------------------------

PhysicsContext::Impl::Impl() = default;

PhysicsContext::Impl::~Impl() {
    // Objects leave the world before they are destroyed.
    for (auto& o : objects)
        if (o && o->object) world.removeCollisionObject(o->object.get());
}

ColliderObject* PhysicsContext::Impl::find(Entity e) {
    if (e.index >= by_entity.size()) return nullptr;
    const Slot& s = by_entity[e.index];
    if (s.object < 0 || s.generation != e.generation) return nullptr;
    return objects[std::size_t(s.object)].get();
}

const ColliderObject* PhysicsContext::Impl::find(Entity e) const {
    return const_cast<Impl*>(this)->find(e);
}

ColliderObject& PhysicsContext::Impl::create(Entity e) {
    if (e.index >= by_entity.size()) by_entity.resize(e.index + 1);
    Slot& slot = by_entity[e.index];
    if (slot.object >= 0) remove(Entity{e.index, slot.generation});
    std::int32_t i;
    if (!free_objects.empty()) {
        i = free_objects.back();
        free_objects.pop_back();
    } else {
        i = std::int32_t(objects.size());
        objects.emplace_back();
    }
    objects[std::size_t(i)] = std::make_unique<ColliderObject>();
    ColliderObject& o = *objects[std::size_t(i)];
    o.entity = e;
    o.object = std::make_unique<btCollisionObject>();
    o.object->setUserIndex(i);
    slot = {e.generation, i};
    ++live;
    return o;
}

void PhysicsContext::Impl::remove(Entity e) {
    if (e.index >= by_entity.size()) return;
    Slot& slot = by_entity[e.index];
    if (slot.object < 0 || slot.generation != e.generation) return;
    auto& o = objects[std::size_t(slot.object)];
    if (o->object->getBroadphaseHandle()) world.removeCollisionObject(o->object.get());
    o.reset();
    free_objects.push_back(slot.object);
    slot.object = -1;
    --live;
}

bool PhysicsContext::Impl::rebuild_shape(ColliderObject& o) {
    std::unique_ptr<btTriangleIndexVertexArray> mesh_interface;
    std::unique_ptr<btCollisionShape> shape = make_shape(o.shape, o.scale, mesh_interface);
    if (o.object->getBroadphaseHandle()) world.removeCollisionObject(o.object.get());
    o.bt_shape = std::move(shape);
    o.mesh_interface = std::move(mesh_interface);
    if (!o.bt_shape) return false;
    o.object->setCollisionShape(o.bt_shape.get());
    btTransform t(to_bt(o.rotation), to_bt(o.position));
    o.object->setWorldTransform(t);
    // Our own callbacks filter by groups; Bullet's masks let everything through to them.
    world.addCollisionObject(o.object.get(), -1, -1);
    o.aabb_dirty = false;
    return true;
}

void PhysicsContext::Impl::set_pose(ColliderObject& o, glm::vec3 position, glm::quat rotation) {
    if (o.position == position && o.rotation == rotation) return;
    o.position = position;
    o.rotation = rotation;
    o.object->setWorldTransform(btTransform(to_bt(rotation), to_bt(position)));
    o.aabb_dirty = true;
}

void PhysicsContext::Impl::refresh_aabbs() {
    for (auto& o : objects) {
        if (!o || !o->aabb_dirty) continue;
        o->aabb_dirty = false;
        if (o->object->getBroadphaseHandle()) world.updateSingleAabb(o->object.get());
    }
}

bool PhysicsContext::Impl::accepts(const ObjectFilter& filter, const btCollisionObject* object) const {
    if (object == filter.exclude_object) return false;
    const ColliderObject* o = record_of(object);
    if (!o) return false;
    const QueryFilter* q = filter.query;
    if (!q) return true;
    if (q->exclude_sensors && o->sensor) return false;
    if (q->groups && !q->groups->interacts_with(o->groups)) return false;
    if (q->exclude_collider && *q->exclude_collider == o->entity) return false;
    if (q->predicate && !q->predicate(o->entity)) return false;
    return true;
}

std::unique_ptr<btConvexShape> make_convex_shape(const Collider& shape, glm::vec3 scale) {
    if (shape.kind != Collider::Kind::Ball && shape.kind != Collider::Kind::Cuboid &&
        shape.kind != Collider::Kind::CapsuleY)
        return nullptr;
    std::unique_ptr<btTriangleIndexVertexArray> unused;
    return std::unique_ptr<btConvexShape>(static_cast<btConvexShape*>(make_shape(shape, scale, unused).release()));
}

std::optional<SweepHit> sweep(const PhysicsContext::Impl& ctx, const btConvexShape& shape, glm::vec3 from,
                              glm::quat rotation, glm::vec3 translation, const ObjectFilter& filter) {
    btQuaternion q = to_bt(rotation);
    btTransform start(q, to_bt(from));
    btTransform end(q, to_bt(from + translation));
    SweepCallback cb(ctx, filter, start.getOrigin(), end.getOrigin());
    ctx.world.convexSweepTest(&shape, start, end, cb, 0.0f);
    if (!cb.hasHit()) return std::nullopt;
    SweepHit hit;
    hit.object = ctx.record_of(cb.m_hitCollisionObject);
    hit.fraction = float(cb.m_closestHitFraction);
    hit.normal = to_glm(cb.m_hitNormalWorld);
    float len = glm::length(hit.normal);
    hit.normal = len > 0.0f ? hit.normal / len : glm::vec3(0.0f);
    // A sweep is stopped by a surface that faces it.
    if (glm::dot(hit.normal, translation) > 0.0f) hit.normal = -hit.normal;
    hit.point = to_glm(cb.m_hitPointWorld);
    if (!hit.object) return std::nullopt;
    return hit;
}

// ---- PhysicsContext -------------------------------------------------------------------------

PhysicsContext::PhysicsContext() : impl_(std::make_unique<Impl>()) {}
PhysicsContext::~PhysicsContext() = default;
PhysicsContext::PhysicsContext(PhysicsContext&&) noexcept = default;
PhysicsContext& PhysicsContext::operator=(PhysicsContext&&) noexcept = default;

std::optional<RayHit> PhysicsContext::cast_ray(glm::vec3 origin, glm::vec3 direction, float max_toi, bool solid,
                                               const QueryFilter& filter) const {
    if (!(max_toi > 0.0f) || !finite(origin) || !finite(direction) || glm::dot(direction, direction) == 0.0f)
        return std::nullopt;
    ObjectFilter f{&filter, nullptr};
    if (solid) {
        PointCallback inside(*impl_, f, origin);
        impl_->broadphase.aabbTest(to_bt(origin), to_bt(origin), inside);
        if (inside.found) return RayHit{inside.found->entity, 0.0f, origin, glm::vec3(0.0f)};
    }
    // Bullet's long rays lose precision: clamp an unbounded ray to a length far past any level.
    float length = glm::length(direction);
    float reach = std::min(max_toi * length, 1.0e6f);
    glm::vec3 to = origin + direction / length * reach;
    RayCallback cb(*impl_, f, to_bt(origin), to_bt(to));
    impl_->world.rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
    if (!cb.hasHit()) return std::nullopt;
    const ColliderObject* o = impl_->record_of(cb.m_collisionObject);
    if (!o) return std::nullopt;
    RayHit hit;
    hit.entity = o->entity;
    hit.toi = float(cb.m_closestHitFraction) * reach / length;
    hit.point = to_glm(cb.m_hitPointWorld);
    hit.normal = glm::normalize(to_glm(cb.m_hitNormalWorld));
    if (glm::dot(hit.normal, direction) > 0.0f) hit.normal = -hit.normal;
    return hit;
}

std::optional<ShapeHit> PhysicsContext::cast_shape(const Collider& shape, glm::vec3 position, glm::quat rotation,
                                                   glm::vec3 direction, float max_toi,
                                                   const QueryFilter& filter) const {
    if (!(max_toi > 0.0f) || !finite(position) || !finite(direction) || glm::dot(direction, direction) == 0.0f)
        return std::nullopt;
    auto convex = make_convex_shape(shape, glm::vec3(1.0f));
    if (!convex) return std::nullopt;
    ObjectFilter f{&filter, nullptr};
    auto hit = sweep(*impl_, *convex, position, rotation, direction * max_toi, f);
    if (!hit) return std::nullopt;
    return ShapeHit{hit->object->entity, hit->fraction * max_toi, hit->point, hit->normal};
}

void PhysicsContext::update_query_pipeline() { impl_->refresh_aabbs(); }

std::size_t PhysicsContext::collider_count() const { return impl_->live; }

bool PhysicsContext::has_collider(Entity e) const { return impl_->find(e) != nullptr; }

}  // namespace engine::physics

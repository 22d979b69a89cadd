/*
 * Builds Bullet collision objects from colliders, keeps them in step with their entities, and
 * answers ray and shape casts against them. Create gives an entity a record, rebuild_shape gives
 * that record a shape and puts it into the world, and set_pose moves it and marks its bounds stale
 * until refresh_aabbs. Shape casts go through Bullet's convex sweep; ray casts use Bullet for the
 * bounds, then the exact tests written here, with triangle meshes handed back to Bullet. Both
 * kinds of cast pick their candidates through accepts, so groups, sensors, exclusions and
 * predicates mean the same in each.
 */
#include "context.hpp"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

namespace engine::physics {

namespace {

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float max_abs(float a, float b) { return std::max(std::abs(a), std::abs(b)); }

// Null means there is nothing to collide with, here a TriMesh without its data. For a mesh the
// caller also receives the index and vertex view through `mesh_interface` and must keep it as long
// as the shape, which holds only a pointer to it.
std::unique_ptr<btCollisionShape> make_shape(const Collider& c, glm::vec3 scale,
                                             std::unique_ptr<btTriangleIndexVertexArray>& mesh_interface) {
    glm::vec3 s = glm::abs(scale);
    switch (c.kind) {
        case Collider::Kind::Ball:
            // A ball stays a ball under uneven scale by taking the largest factor: radius 0.5 at
            // scale (1, 3, 2) becomes 1.5. The ray test in RayCollector uses the same rule, and
            // the two must change together or rays and sweeps would see different sizes.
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
            // Bullet reads the indices and positions in place, without a copy, so the TriMeshData
            // must outlive the shape. The collider's shared pointer is what keeps it alive.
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
            // Scaling a mesh shape makes Bullet build its triangle tree again, so unit scale
            // leaves the first tree as it is.
            if (s != glm::vec3(1.0f)) shape->setLocalScaling(to_bt(s));
            return shape;
        }
    }
    return nullptr;
}

struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback {
    SweepCallback(const PhysicsContext::Impl& ctx, const ObjectFilter& filter, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), ctx(ctx), filter(filter) {}
    // Takes the place of Bullet's own group and mask test; the base version is not called, so the
    // ObjectFilter alone decides what a sweep can hit.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ctx.accepts(filter, static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    const PhysicsContext::Impl& ctx;
    const ObjectFilter& filter;
};

// Ray against one collider in its own space: the entry distance along a unit direction, or, for
// a ray that starts inside, 0 (solid) or the exit (hollow).
struct LocalHit {
    float t = 0.0f;
    glm::vec3 normal{0.0f};
};

// Solves t*t + 2*b*t + c = 0 for a unit direction, which is why `d` must have length 1. From 5
// units away straight at a ball of radius 1, b = -5 and c = 24, the discriminant is 1 and the
// entry is at 5 - 1 = 4.
std::optional<LocalHit> ray_sphere(glm::vec3 o, glm::vec3 d, glm::vec3 centre, float r, bool solid) {
    glm::vec3 oc = o - centre;
    float b = glm::dot(oc, d);
    float c = glm::dot(oc, oc) - r * r;
    // c is the squared distance to the centre less the squared radius, so zero or less means the
    // ray starts in the ball or on its surface.
    if (c <= 0.0f) {
        if (solid) return LocalHit{0.0f, glm::vec3(0.0f)};
        float t = -b + std::sqrt(std::max(b * b - c, 0.0f));
        return LocalHit{t, glm::normalize(oc + d * t)};
    }
    // Outside the ball and heading away from its centre, the ray can only have met it behind its
    // start.
    if (b > 0.0f) return std::nullopt;
    float disc = b * b - c;
    if (disc < 0.0f) return std::nullopt;
    float t = -b - std::sqrt(disc);
    return LocalHit{t, (oc + d * t) / r};
}

// Cuts the ray with the three pairs of faces and keeps the overlap of the intervals: the latest
// entry and the earliest exit. From (-3, 0, 0) along +X at a box of half extents 1, the X faces
// give 2 to 4 and the other axes set no bound, so the hit is at 2 with normal -X.
std::optional<LocalHit> ray_box(glm::vec3 o, glm::vec3 d, glm::vec3 h, bool solid) {
    float t_enter = -std::numeric_limits<float>::infinity(), t_exit = std::numeric_limits<float>::infinity();
    int enter_axis = -1, exit_axis = -1;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to a pair of faces never crosses them: it misses if it starts outside
        // them, and otherwise they do not limit it. This also keeps the divisions below away from
        // zero.
        if (std::abs(d[i]) < 1.0e-12f) {
            if (o[i] < -h[i] || o[i] > h[i]) return std::nullopt;
            continue;
        }
        float t1 = (-h[i] - o[i]) / d[i], t2 = (h[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > t_enter) {
            t_enter = t1;
            enter_axis = i;
        }
        if (t2 < t_exit) {
            t_exit = t2;
            exit_axis = i;
        }
        if (t_enter > t_exit) return std::nullopt;
    }
    // The whole overlap lies behind the start, so the box does too.
    if (t_exit < 0.0f) return std::nullopt;
    auto face = [&](int axis, float t) {
        glm::vec3 n(0.0f);
        // The sign comes from the side of the box on which the hit point lies, so the normal
        // points outwards for an exit as well as an entry.
        if (axis >= 0) n[axis] = (o[axis] + d[axis] * t) > 0.0f ? 1.0f : -1.0f;
        return n;
    };
    if (t_enter <= 0.0f) {
        if (solid) return LocalHit{0.0f, glm::vec3(0.0f)};
        return LocalHit{t_exit, face(exit_axis, t_exit)};
    }
    return LocalHit{t_enter, face(enter_axis, t_enter)};
}

// The capsule is a cylinder of radius `r` between y = -hh and y = hh, closed by a ball at each
// end. Each part is tested on its own, and a point counts only where that part is the capsule's
// real surface.
std::optional<LocalHit> ray_capsule(glm::vec3 o, glm::vec3 d, float hh, float r, bool solid) {
    // Inside: a point within r of the axis segment.
    glm::vec3 nearest{0.0f, std::clamp(o.y, -hh, hh), 0.0f};
    if (glm::dot(o - nearest, o - nearest) <= r * r) {
        if (solid) return LocalHit{0.0f, glm::vec3(0.0f)};
        // The exit: the farthest of the cylinder's and the caps' exits.
        float best = 0.0f;
        glm::vec3 n(0.0f);
        for (float cy : {-hh, hh}) {
            if (auto s = ray_sphere(o, d, {0, cy, 0}, r, false); s && s->t > best) {
                glm::vec3 p = o + d * s->t;
                // A cap ball's surface within the straight part is inside the capsule, so only a
                // point beyond that end is an exit. From the centre along +Y with hh = r = 0.5,
                // the upper ball is left at y = 1, which passes, and the result is 1.
                if ((cy < 0 && p.y <= -hh) || (cy > 0 && p.y >= hh)) best = s->t, n = s->normal;
            }
        }
        float a = d.x * d.x + d.z * d.z;
        // With almost no sideways motion the ray never reaches the cylinder's wall, and `a` would
        // be a divisor near zero; the caps alone then give the answer.
        if (a > 1.0e-12f) {
            float b = o.x * d.x + o.z * d.z, c = o.x * o.x + o.z * o.z - r * r;
            float t = (-b + std::sqrt(std::max(b * b - a * c, 0.0f))) / a;
            glm::vec3 p = o + d * t;
            if (p.y >= -hh && p.y <= hh && t > best) best = t, n = glm::normalize(glm::vec3(p.x, 0, p.z));
        }
        return LocalHit{best, n};
    }
    std::optional<LocalHit> hit;
    float a = d.x * d.x + d.z * d.z;
    if (a > 1.0e-12f) {
        float b = o.x * d.x + o.z * d.z, c = o.x * o.x + o.z * o.z - r * r;
        float disc = b * b - a * c;
        if (disc >= 0.0f) {
            float t = (-b - std::sqrt(disc)) / a;
            glm::vec3 p = o + d * t;
            // The point is `r` away from the axis, so dividing its sideways part by `r` gives a
            // unit normal. Wall points above or below the straight part are left to the caps.
            if (t >= 0.0f && p.y >= -hh && p.y <= hh) hit = LocalHit{t, glm::vec3(p.x, 0.0f, p.z) / r};
        }
    }
    // No height test is needed here: a ray that enters a cap ball within the straight part has
    // already entered the capsule elsewhere, at a smaller distance. The start is outside both
    // balls, so passing false for `solid` changes nothing.
    for (float cy : {-hh, hh}) {
        auto s = ray_sphere(o, d, {0, cy, 0}, r, false);
        if (s && (!hit || s->t < hit->t)) hit = s;
    }
    return hit;
}

// `n` must be a unit vector, so that `height` is the distance above the plane and `approach` the
// part of each unit travelled towards or away from it. At height 3 with approach -0.5 the hit is
// at 6.
std::optional<LocalHit> ray_half_space(glm::vec3 o, glm::vec3 d, glm::vec3 n, bool solid) {
    float height = glm::dot(o, n);
    float approach = glm::dot(d, n);
    if (height <= 0.0f) {
        if (solid) return LocalHit{0.0f, glm::vec3(0.0f)};
        // A hollow ray that starts below the surface finds no hit, even when it is heading out.
        return std::nullopt;
    }
    if (approach >= 0.0f) return std::nullopt;
    return LocalHit{-height / approach, n};
}

// Visits the colliders whose bounds the ray crosses, nearest hit kept; the ray is shortened to
// each new hit so farther bounds are skipped.
struct RayCollector final : btBroadphaseRayCallback {
    RayCollector(const PhysicsContext::Impl& ctx, const ObjectFilter& filter, glm::vec3 origin, glm::vec3 dir,
                 float reach, bool solid)
        : ctx(ctx), filter(filter), origin(origin), dir(dir), solid(solid), best(reach) {
        for (int i = 0; i < 3; ++i) {
            // Bullet's bounds test reads these inverses and signs, and the callback must fill them
            // in itself. A zero component gets a very large inverse in place of a division by
            // zero.
            m_rayDirectionInverse[i] = dir[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0;
        }
        m_lambda_max = reach;
    }
    bool process(const btBroadphaseProxy* proxy) override {
        auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!ctx.accepts(filter, object)) return true;
        const ColliderObject* o = ctx.record_of(object);
        if (!o) return true;
        std::optional<LocalHit> local;
        glm::quat inv = glm::inverse(o->rotation);
        // The ray is only moved and turned into the collider's space, never scaled; the scale goes
        // into the shape's sizes instead. Distances therefore stay in world units and can be
        // compared between colliders through `best`.
        glm::vec3 lo = inv * (origin - o->position);
        glm::vec3 ld = inv * dir;
        glm::vec3 s = glm::abs(o->scale);
        switch (o->shape.kind) {
            case Collider::Kind::Ball:
                local = ray_sphere(lo, ld, glm::vec3(0.0f), o->shape.dims.x * std::max({s.x, s.y, s.z}), solid);
                break;
            case Collider::Kind::Cuboid:
                local = ray_box(lo, ld, o->shape.dims * s, solid);
                break;
            case Collider::Kind::CapsuleY:
                local = ray_capsule(lo, ld, o->shape.dims.x * s.y, o->shape.dims.y * max_abs(s.x, s.z), solid);
                break;
            case Collider::Kind::HalfSpace:
                local = ray_half_space(lo, ld, glm::normalize(o->shape.dims), solid);
                break;
            case Collider::Kind::TriMesh: {
                // The mesh is tested only as far as the nearest hit so far, so the fraction is a
                // share of `best`: 0.25 with best = 10 is a distance of 2.5. `solid` plays no
                // part, as the test is against the triangles and not a volume.
                glm::vec3 to = origin + dir * best;
                btCollisionWorld::ClosestRayResultCallback single(to_bt(origin), to_bt(to));
                btTransform from_t(btQuaternion::getIdentity(), to_bt(origin)), to_t(btQuaternion::getIdentity(), to_bt(to));
                btCollisionWorld::rayTestSingle(from_t, to_t, const_cast<btCollisionObject*>(object),
                                                object->getCollisionShape(), object->getWorldTransform(), single);
                if (single.hasHit()) {
                    glm::vec3 n = glm::normalize(to_glm(single.m_hitNormalWorld));
                    // Bullet's normal is in world space; it is turned into local space because the
                    // shared code below turns every normal back.
                    local = LocalHit{float(single.m_closestHitFraction) * best, inv * n};
                }
                break;
            }
        }
        // Strictly nearer, so of two colliders at the same distance the one visited first is kept,
        // and a hit exactly at the ray's reach does not count.
        if (local && local->t >= 0.0f && local->t < best) {
            best = local->t;
            m_lambda_max = best;
            hit = o;
            normal = o->rotation * local->normal;
        }
        return true;
    }
    const PhysicsContext::Impl& ctx;
    const ObjectFilter& filter;
    glm::vec3 origin, dir;
    bool solid;
    float best;
    const ColliderObject* hit = nullptr;
    glm::vec3 normal{0.0f};
};

}  // namespace

// ---- Collider -------------------------------------------------------------------------------

Collider Collider::half_space(glm::vec3 outward_normal) {
    float len = glm::length(outward_normal);
    // A zero, infinite or NaN normal falls back to straight up, so the later normalize calls
    // always get a usable vector.
    glm::vec3 n = len > 0.0f && std::isfinite(len) ? outward_normal / len : glm::vec3(0.0f, 1.0f, 0.0f);
    return {Kind::HalfSpace, n, nullptr};
}

std::expected<Collider, std::string> Collider::trimesh(std::vector<glm::vec3> positions,
                                                       std::vector<std::uint32_t> indices) {
    if (indices.empty()) return std::unexpected(std::string("triangle mesh collider has no triangles"));
    if (indices.size() % 3 != 0)
        return std::unexpected("triangle mesh collider has " + std::to_string(indices.size()) +
                               " indices, not a multiple of three");
    // Bullet does not check indices when it reads the mesh, so one past the end would read outside
    // the positions.
    for (std::uint32_t i : indices)
        if (i >= positions.size())
            return std::unexpected("triangle mesh collider index " + std::to_string(i) + " is past its " +
                                   std::to_string(positions.size()) + " positions");
    // Copies of the collider share this one block of data. Colliders compare equal by its pointer,
    // so two separate calls with the same triangles give colliders that differ.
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

// The slot is chosen by index and confirmed by generation, so a handle to a despawned entity whose
// index has been taken over finds nothing.
ColliderObject* PhysicsContext::Impl::find(Entity e) {
    if (e.index >= by_entity.size()) return nullptr;
    const Slot& s = by_entity[e.index];
    if (s.object < 0 || s.generation != e.generation) return nullptr;
    return objects[std::size_t(s.object)].get();
}

const ColliderObject* PhysicsContext::Impl::find(Entity e) const {
    return const_cast<Impl*>(this)->find(e);
}

// The new record has a Bullet object but no shape, and is not in the world until rebuild_shape
// succeeds. Records are held by pointer, so growing `objects` does not move the existing ones.
ColliderObject& PhysicsContext::Impl::create(Entity e) {
    if (e.index >= by_entity.size()) by_entity.resize(e.index + 1);
    Slot& slot = by_entity[e.index];
    // Whatever held this index goes first, whether an older generation or the same entity. Its
    // place is freed and taken again at once: if it was object 3, the new record is object 3 too.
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

// Does nothing for an entity without a record or with an outdated generation, so repeated calls
// are harmless. The object must leave the world before it is destroyed, as the world keeps a plain
// pointer to it.
void PhysicsContext::Impl::remove(Entity e) {
    if (e.index >= by_entity.size()) return;
    Slot& slot = by_entity[e.index];
    if (slot.object < 0 || slot.generation != e.generation) return;
    auto& o = objects[std::size_t(slot.object)];
    // A broadphase handle exists only while the object is in the world; a record whose shape was
    // never built has none.
    if (o->object->getBroadphaseHandle()) world.removeCollisionObject(o->object.get());
    o.reset();
    free_objects.push_back(slot.object);
    slot.object = -1;
    --live;
}

// Must be called after the record's shape or scale changes. The object is taken out and added
// again, so that Bullet computes its bounds from the new shape.
bool PhysicsContext::Impl::rebuild_shape(ColliderObject& o) {
    std::unique_ptr<btTriangleIndexVertexArray> mesh_interface;
    std::unique_ptr<btCollisionShape> shape = make_shape(o.shape, o.scale, mesh_interface);
    if (o.object->getBroadphaseHandle()) world.removeCollisionObject(o.object.get());
    // This order matters: the old shape is destroyed before the mesh view it points to.
    o.bt_shape = std::move(shape);
    o.mesh_interface = std::move(mesh_interface);
    // Without a shape the object stays out of the world, so no query finds it, though its record
    // still counts as a collider.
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
    // An unchanged pose leaves the bounds clean, so colliders at rest cost refresh_aabbs only a
    // flag test.
    if (o.position == position && o.rotation == rotation) return;
    o.position = position;
    o.rotation = rotation;
    o.object->setWorldTransform(btTransform(to_bt(rotation), to_bt(position)));
    // Queries look colliders up by the old bounds until these are refreshed, so a collider that
    // moved far can be missed in between.
    o.aabb_dirty = true;
}

void PhysicsContext::Impl::refresh_aabbs() {
    for (auto& o : objects) {
        if (!o || !o->aabb_dirty) continue;
        o->aabb_dirty = false;
        if (o->object->getBroadphaseHandle()) world.updateSingleAabb(o->object.get());
    }
}

// The predicate is the caller's code and may be slow, so it runs only for colliders that passed
// the other tests. Without a query, everything with a record is accepted except the excluded
// object.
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
    // The cast holds because the three kinds let through above build a sphere, box or capsule, all
    // of them convex shapes in Bullet. A new kind may be added to the test only if that is true of
    // it as well.
    return std::unique_ptr<btConvexShape>(static_cast<btConvexShape*>(make_shape(shape, scale, unused).release()));
}

// The rotation is the same at both ends, so the shape only slides. `fraction` is the share of
// `translation` covered before contact, and callers multiply it by the length they asked for.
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
    // A zero normal stays zero instead of becoming NaN.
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
// A context that was moved from holds no Impl, so it must not be queried until another is assigned
// to it.
PhysicsContext::PhysicsContext(PhysicsContext&&) noexcept = default;
PhysicsContext& PhysicsContext::operator=(PhysicsContext&&) noexcept = default;

std::optional<RayHit> PhysicsContext::cast_ray(glm::vec3 origin, glm::vec3 direction, float max_toi, bool solid,
                                               const QueryFilter& filter) const {
    // Written as a negation so that a NaN max_toi fails as well; `max_toi <= 0` would let it
    // through.
    if (!(max_toi > 0.0f) || !finite(origin) || !finite(direction) || glm::dot(direction, direction) == 0.0f)
        return std::nullopt;
    ObjectFilter f{&filter, nullptr};
    float length = glm::length(direction);
    glm::vec3 dir = direction / length;
    // An unbounded ray is cut far past any level, so the bounds test keeps its precision.
    float reach = std::min(max_toi * length, 1.0e6f);
    RayCollector collector(*impl_, f, origin, dir, reach, solid);
    impl_->broadphase.rayTest(to_bt(origin), to_bt(origin + dir * reach), collector);
    if (!collector.hit) return std::nullopt;
    RayHit hit;
    hit.entity = collector.hit->entity;
    // The search runs in world units along the unit direction, and dividing by the length returns
    // to multiples of the caller's. With direction (0, 0, -2) and max_toi 10 the reach is 20, and
    // a hit 6 units away has toi 3.
    hit.toi = collector.best / length;
    hit.point = origin + dir * collector.best;
    hit.normal = collector.normal;
    // A hollow ray leaves through a face whose outward normal points along it, so that normal is
    // turned round. The zero normal of a solid start stays zero.
    if (glm::dot(hit.normal, dir) > 0.0f) hit.normal = -hit.normal;
    return hit;
}

std::optional<ShapeHit> PhysicsContext::cast_shape(const Collider& shape, glm::vec3 position, glm::quat rotation,
                                                   glm::vec3 direction, float max_toi,
                                                   const QueryFilter& filter) const {
    if (!(max_toi > 0.0f) || !finite(position) || !finite(direction) || glm::dot(direction, direction) == 0.0f)
        return std::nullopt;
    // The cast shape belongs to no entity, so no scale applies and its sizes are used as given.
    auto convex = make_convex_shape(shape, glm::vec3(1.0f));
    if (!convex) return std::nullopt;
    ObjectFilter f{&filter, nullptr};
    auto hit = sweep(*impl_, *convex, position, rotation, direction * max_toi, f);
    if (!hit) return std::nullopt;
    // With direction (0, -2, 0) and max_toi 5 the sweep is 10 long; contact at fraction 0.3 is 3
    // units down, which is toi 1.5.
    return ShapeHit{hit->object->entity, hit->fraction * max_toi, hit->point, hit->normal};
}

void PhysicsContext::update_query_pipeline() { impl_->refresh_aabbs(); }

std::size_t PhysicsContext::collider_count() const { return impl_->live; }

bool PhysicsContext::has_collider(Entity e) const { return impl_->find(e) != nullptr; }

}  // namespace engine::physics

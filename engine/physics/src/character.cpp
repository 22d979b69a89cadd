// The character controller: convex sweeps of the body's own shape, stopping short of obstacles
// by the controller's offset and sliding the rest of the motion along them. Walkable surfaces
// (up to the climbing angle) are walked up and down; steeper ones block horizontal motion and
// are slid down.

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "context.hpp"

namespace engine::physics {

namespace {

constexpr int max_slide_iterations = 8;
constexpr int max_depenetration_iterations = 4;
constexpr float tiny = 1.0e-6f;

struct Penetration final : btCollisionWorld::ContactResultCallback {
    Penetration(const PhysicsContext::Impl& ctx, const ObjectFilter& filter, const btCollisionObject* self)
        : ctx(ctx), filter(filter), self(self) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ctx.accepts(filter, static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        float depth = -float(cp.getDistance());
        if (depth <= deepest) return 0;
        // The normal points from the other object towards the character.
        glm::vec3 n = to_glm(cp.m_normalWorldOnB);
        if (a->getCollisionObject() != self) n = -n;
        deepest = depth;
        push = n;
        return 0;
    }
    const PhysicsContext::Impl& ctx;
    const ObjectFilter& filter;
    const btCollisionObject* self;
    float deepest = 0.0f;
    glm::vec3 push{0.0f};
};

float angle_from_up(glm::vec3 normal, glm::vec3 up) {
    return std::acos(std::clamp(glm::dot(normal, up), -1.0f, 1.0f));
}

// The part of `motion` left after touching a surface with normal `n`.
glm::vec3 slide_motion(glm::vec3 motion, glm::vec3 n, glm::vec3 up, const KinematicCharacterController& c) {
    if (glm::dot(motion, n) >= 0.0f) return motion;
    float v = glm::dot(motion, up);
    glm::vec3 horizontal = motion - up * v;
    if (angle_from_up(n, up) <= c.max_slope_climb_angle + 1.0e-4f) {
        // Ground: the downward part is held by it; the rest follows the slope.
        glm::vec3 m = v > 0.0f ? motion : horizontal;
        return m - n * std::min(glm::dot(m, n), 0.0f);
    }
    // Too steep to climb: horizontal motion into it stops, motion along it stays; vertical motion
    // into it (falling onto a steep slope, jumping into a ceiling) slides along the surface.
    glm::vec3 hn = n - up * glm::dot(n, up);
    float hn_len = glm::length(hn);
    if (hn_len > tiny) {
        hn /= hn_len;
        horizontal -= hn * std::min(glm::dot(horizontal, hn), 0.0f);
    }
    glm::vec3 vertical = up * v;
    float into = glm::dot(vertical, n);
    if (into < 0.0f && angle_from_up(n, up) >= c.min_slope_slide_angle - 1.0e-4f) {
        vertical -= n * into;
    } else if (into < 0.0f) {
        vertical = glm::vec3(0.0f);
    }
    return horizontal + vertical;
}

// Where to push the character off a surface it touched. Off a slope too steep to climb only
// sideways: a push along its normal would lift the character a little at every step, and
// lifted it would end up climbing the slope it may not climb.
glm::vec3 nudge_direction(glm::vec3 n, glm::vec3 up, const KinematicCharacterController& c) {
    float vertical = glm::dot(n, up);
    if (vertical <= 0.0f || angle_from_up(n, up) <= c.max_slope_climb_angle + 1.0e-4f) return n;
    glm::vec3 sideways = n - up * vertical;
    float len = glm::length(sideways);
    return len > tiny ? sideways / len : n;
}

}  // namespace

KinematicCharacterControllerOutput move_character(PhysicsContext::Impl& ctx, ColliderObject& body,
                                                  const KinematicCharacterController& c, glm::vec3 desired) {
    KinematicCharacterControllerOutput out;
    out.desired_translation = desired;
    auto shape = make_convex_shape(body.shape, body.scale);
    if (!shape) return out;

    glm::vec3 up = glm::length(c.up) > tiny ? glm::normalize(c.up) : glm::vec3(0.0f, 1.0f, 0.0f);
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    float height = float(hi.y() - lo.y());
    float offset = std::max(c.offset.eval(height), 0.0f);

    QueryFilter query;
    query.exclude_sensors = true;
    query.groups = c.filter_groups ? *c.filter_groups : body.groups;
    ObjectFilter filter{&query, body.object.get()};

    const glm::vec3 start = body.position;
    glm::vec3 pos = start;
    const glm::quat rot = body.rotation;

    // Out of whatever the character was pushed into (a collider placed over it).
    for (int i = 0; i < max_depenetration_iterations; ++i) {
        btCollisionObject probe;
        probe.setCollisionShape(shape.get());
        probe.setWorldTransform(btTransform(to_bt(rot), to_bt(pos)));
        Penetration pen(ctx, filter, &probe);
        ctx.world.contactTest(&probe, pen);
        if (pen.deepest <= 0.0f) break;
        glm::vec3 push = nudge_direction(pen.push, up, c);
        float along = glm::dot(push, pen.push);
        if (along <= tiny) break;
        pos += push * ((pen.deepest + offset * 0.5f) / along);
    }

    auto ground_at = [&](glm::vec3 p, float distance) -> std::optional<SweepHit> {
        auto hit = sweep(ctx, *shape, p, rot, -up * distance, filter);
        if (hit && angle_from_up(hit->normal, up) <= c.max_slope_climb_angle + 1.0e-4f) return hit;
        return std::nullopt;
    };
    const float ground_probe = 2.0f * offset + 1.0e-3f;
    bool grounded_at_start = ground_at(pos, ground_probe).has_value();

    glm::vec3 remaining = std::isfinite(desired.x) && std::isfinite(desired.y) && std::isfinite(desired.z)
                              ? desired
                              : glm::vec3(0.0f);
    for (int i = 0; i < max_slide_iterations; ++i) {
        float len = glm::length(remaining);
        if (len <= tiny) break;
        glm::vec3 dir = remaining / len;
        auto hit = sweep(ctx, *shape, pos, rot, dir * (len + offset), filter);
        if (!hit) {
            pos += remaining;
            remaining = glm::vec3(0.0f);
            break;
        }
        float allowed = std::max(hit->fraction * (len + offset) - offset, 0.0f);
        pos += dir * allowed;
        remaining = dir * (len - allowed);
        if (!c.slide) break;
        pos += nudge_direction(hit->normal, up, c) * c.normal_nudge_factor;
        remaining = slide_motion(remaining, hit->normal, up, c);
    }

    out.grounded = ground_at(pos, ground_probe).has_value();
    bool moving_up = glm::dot(desired, up) > tiny;
    if (!out.grounded && grounded_at_start && !moving_up && c.snap_to_ground) {
        float snap = c.snap_to_ground->eval(height);
        if (snap > 0.0f) {
            if (auto hit = ground_at(pos, snap + offset)) {
                float drop = std::max(hit->fraction * (snap + offset) - offset, 0.0f);
                pos -= up * drop;
                out.grounded = true;
            }
        }
    }

    out.effective_translation = pos - start;
    ctx.set_pose(body, pos, rot);
    if (body.aabb_dirty) {
        ctx.world.updateSingleAabb(body.object.get());
        body.aabb_dirty = false;
    }
    return out;
}

}  // namespace engine::physics

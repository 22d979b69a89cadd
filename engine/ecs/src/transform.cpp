/*
 * Converts between Transform values and matrices, and carries local transforms down the entity
 * tree into GlobalTransform. propagate_transforms starts at the roots, writes their matrices, then
 * multiplies down through Children with a stack. It recomputes matrices on each call but writes
 * and marks only those that differ. It makes no structural change, so dense positions stay valid
 * throughout.
 */
#include "engine/ecs/transform.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "engine/ecs/hierarchy.hpp"

namespace engine {

glm::mat4 Transform::compute_matrix() const {
    // Scaling the rotation's columns gives translation * rotation * scale without full matrix
    // products.
    glm::mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

void Transform::look_at(const glm::vec3& target, const glm::vec3& up_hint) {
    glm::vec3 to = target - translation;
    float len = glm::length(to);
    if (!(len > 0.0f)) return;
    glm::vec3 fwd = to / len;
    glm::vec3 right = glm::cross(fwd, up_hint);
    float rlen = glm::length(right);
    // Too small when up_hint is nearly parallel to the view direction; the rotation is then left
    // as it was.
    if (!(rlen > 1e-6f)) return;
    right /= rlen;
    glm::vec3 up = glm::cross(right, fwd);
    rotation = glm::normalize(glm::quat_cast(glm::mat3(right, up, -fwd)));
}

Transform Transform::mul_transform(const Transform& child) const {
    Transform r;
    r.translation = transform_point(child.translation);
    r.rotation = glm::normalize(rotation * child.rotation);
    r.scale = scale * child.scale;
    return r;
}

Transform GlobalTransform::to_transform() const {
    Transform t;
    t.translation = glm::vec3(matrix[3]);
    glm::vec3 x(matrix[0]), y(matrix[1]), z(matrix[2]);
    glm::vec3 s(glm::length(x), glm::length(y), glm::length(z));
    // A negative determinant means mirroring, which no rotation can hold, so the sign goes to x. A
    // scale of (1, -2, 1) comes back as (-1, 2, 1) with a half turn about Z, the same matrix.
    if (glm::dot(glm::cross(x, y), z) < 0.0f) s.x = -s.x;
    t.scale = s;
    if (s.x != 0.0f && s.y != 0.0f && s.z != 0.0f)
        t.rotation = glm::normalize(glm::quat_cast(glm::mat3(x / s.x, y / s.y, z / s.z)));
    return t;
}

GlobalTransform global_from(const Transform& t) { return GlobalTransform(t.compute_matrix()); }

void propagate_transforms(World& world) {
    auto* locals = world.storage<Transform>();
    auto* globals = world.storage<GlobalTransform>();
    if (!locals || !globals) return;
    auto* parents = world.storage<Parent>();
    auto* children = world.storage<Children>();
    const Tick tick = world.change_tick();

    auto write = [&](std::uint32_t dense, const glm::mat4& m) {
        GlobalTransform* g = globals->at(dense);
        if (g->matrix != m) {
            g->matrix = m;
            globals->changed_ticks()[dense] = tick;
        }
    };
    std::vector<std::pair<Entity, glm::mat4>> stack;
    auto push_children = [&](std::uint32_t of, const glm::mat4& m) {
        if (!children) return;
        if (Children* c = children->get(of))
            for (auto it = c->entities.rbegin(); it != c->entities.rend(); ++it) stack.emplace_back(*it, m);
    };

    for (std::size_t i = 0; i < locals->size(); ++i) {
        std::uint32_t index = locals->indices()[i];
        std::uint32_t gd = globals->dense_index(index);
        if (gd == StorageBase::none) continue;
        if (parents) {
            // A parent without GlobalTransform gives no matrix to multiply by, so its child is
            // treated as a root.
            if (Parent* p = parents->get(index); p && globals->contains(p->entity.index)) continue;
        }
        glm::mat4 m = locals->at(std::uint32_t(i))->compute_matrix();
        write(gd, m);
        push_children(index, m);
        while (!stack.empty()) {
            // Copied, not referenced, because pop_back destroys the element.
            auto [child, parent_m] = stack.back();
            stack.pop_back();
            Transform* local = locals->get(child.index);
            std::uint32_t cd = globals->dense_index(child.index);
            if (!local || cd == StorageBase::none) continue;
            // The parent's matrix goes on the left: a parent at x 10 with scale 2 puts a child at
            // local x 1 at 12.
            glm::mat4 cm = parent_m * local->compute_matrix();
            write(cd, cm);
            push_children(child.index, cm);
        }
    }
}

}  // namespace engine

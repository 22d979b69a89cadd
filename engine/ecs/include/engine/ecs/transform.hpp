#pragma once
// Transform (local: translation, rotation, scale relative to the parent) and GlobalTransform
// (the world-space matrix, computed by propagate_transforms). Right-handed, -Z forward, +Y up.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/ecs/world.hpp"

namespace engine {

struct Transform;

struct GlobalTransform {
    glm::mat4 matrix{1.0f};

    GlobalTransform() = default;
    explicit GlobalTransform(const glm::mat4& m) : matrix(m) {}

    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    glm::vec3 transform_point(const glm::vec3& p) const { return glm::vec3(matrix * glm::vec4(p, 1.0f)); }
    glm::vec3 right() const { return glm::normalize(glm::vec3(matrix[0])); }
    glm::vec3 up() const { return glm::normalize(glm::vec3(matrix[1])); }
    glm::vec3 forward() const { return -glm::normalize(glm::vec3(matrix[2])); }
    // Splits the matrix back into translation, rotation and (positive) scale.
    Transform to_transform() const;
    friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

struct Transform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};

    static Transform from_xyz(float x, float y, float z) { return from_translation({x, y, z}); }
    static Transform from_translation(const glm::vec3& t) {
        Transform r;
        r.translation = t;
        return r;
    }
    static Transform from_rotation(const glm::quat& q) {
        Transform r;
        r.rotation = q;
        return r;
    }
    static Transform from_scale(const glm::vec3& s) {
        Transform r;
        r.scale = s;
        return r;
    }
    Transform with_translation(const glm::vec3& t) const {
        Transform r = *this;
        r.translation = t;
        return r;
    }
    Transform with_rotation(const glm::quat& q) const {
        Transform r = *this;
        r.rotation = q;
        return r;
    }
    Transform with_scale(const glm::vec3& s) const {
        Transform r = *this;
        r.scale = s;
        return r;
    }

    glm::mat4 compute_matrix() const;
    glm::vec3 right() const { return rotation * glm::vec3(1, 0, 0); }
    glm::vec3 left() const { return -right(); }
    glm::vec3 up() const { return rotation * glm::vec3(0, 1, 0); }
    glm::vec3 down() const { return -up(); }
    glm::vec3 forward() const { return rotation * glm::vec3(0, 0, -1); }
    glm::vec3 back() const { return -forward(); }

    // Turns -Z towards `target`; `up` picks the roll. A target at the position, or straight
    // along `up`, leaves the rotation unchanged.
    void look_at(const glm::vec3& target, const glm::vec3& up);
    Transform looking_at(const glm::vec3& target, const glm::vec3& up) const {
        Transform r = *this;
        r.look_at(target, up);
        return r;
    }
    void rotate(const glm::quat& q) { rotation = glm::normalize(q * rotation); }
    void rotate_local(const glm::quat& q) { rotation = glm::normalize(rotation * q); }
    void translate_around(const glm::vec3& point, const glm::quat& q) { translation = point + q * (translation - point); }
    // This transform applied after (as the parent of) `child`.
    Transform mul_transform(const Transform& child) const;
    glm::vec3 transform_point(const glm::vec3& p) const { return translation + rotation * (scale * p); }
    friend bool operator==(const Transform&, const Transform&) = default;

    static void required_components(RequiredComponents& r) { r.add<GlobalTransform>(); }
};

GlobalTransform global_from(const Transform& t);

// Recomputes GlobalTransform for every entity with Transform: roots (no parent, or a parent
// without GlobalTransform) take their local transform; children the parent's global times their
// local. Marks a GlobalTransform changed only when its value changes. Run in PostUpdate and
// whenever a system needs fresh globals.
void propagate_transforms(World& world);

}  // namespace engine

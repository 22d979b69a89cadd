#pragma once
// Collision world for kinematic play: colliders that follow their entities, collision groups,
// sensors, ray and shape casts, and a sweep-and-slide character controller. There are no
// dynamics: a body is where its transform (or its velocity, integrated each step) puts it.
//
//   world.spawn(Transform::from_xyz(0, 1, -5), Collider::ball(0.5f));            // fixed
//   world.spawn(Transform{}, RigidBody::KinematicPositionBased, Collider::capsule_y(0.5f, 0.5f),
//               CollisionGroups{~GROUP_1, GROUP_2}, KinematicCharacterController{});
//
// The steps (sync, step, write-back) run in the fixed schedule; the game places them itself or
// lets PhysicsPlugin do it. Between steps, apply_collider_changes and update_query_pipeline bring
// the collision world up to the frame's transforms before the frame's ray casts.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/ecs/entity.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace engine::physics {

// ---- collision groups ---------------------------------------------------------------------

inline constexpr std::uint32_t GROUP_1 = 1u << 0;
inline constexpr std::uint32_t GROUP_2 = 1u << 1;
inline constexpr std::uint32_t GROUP_3 = 1u << 2;
inline constexpr std::uint32_t GROUP_4 = 1u << 3;
inline constexpr std::uint32_t ALL_GROUPS = 0xFFFFFFFFu;
inline constexpr std::uint32_t NO_GROUPS = 0u;

// A collider (or a query) belongs to `memberships` and accepts partners from `filters`. Two of
// them interact only when each one's memberships meet the other's filters. A collider without
// this component is in every group and accepts every group.
struct CollisionGroups {
    std::uint32_t memberships = ALL_GROUPS;
    std::uint32_t filters = ALL_GROUPS;

    bool interacts_with(const CollisionGroups& other) const {
        return (memberships & other.filters) != 0 && (other.memberships & filters) != 0;
    }
    friend bool operator==(const CollisionGroups&, const CollisionGroups&) = default;
};

// ---- colliders ----------------------------------------------------------------------------

struct TriMeshData {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;  // three per triangle
};

// A collision shape in the entity's local space; the entity's (global) scale is applied to it.
struct Collider {
    enum class Kind : std::uint8_t { Ball, Cuboid, CapsuleY, HalfSpace, TriMesh };
    Kind kind = Kind::Ball;
    // Ball: x = radius. Cuboid: half extents. CapsuleY: x = half-height of the straight part,
    // y = radius. HalfSpace: the outward normal (solid below the plane through the origin).
    glm::vec3 dims{0.5f, 0.0f, 0.0f};
    std::shared_ptr<const TriMeshData> mesh;

    static Collider ball(float radius) { return {Kind::Ball, {radius, 0, 0}, nullptr}; }
    static Collider cuboid(float hx, float hy, float hz) { return {Kind::Cuboid, {hx, hy, hz}, nullptr}; }
    static Collider capsule_y(float half_height, float radius) {
        return {Kind::CapsuleY, {half_height, radius, 0}, nullptr};
    }
    static Collider half_space(glm::vec3 outward_normal);
    // Fails on a mesh without triangles, an index count that is not a multiple of three, or an
    // index past the positions.
    static std::expected<Collider, std::string> trimesh(std::vector<glm::vec3> positions,
                                                        std::vector<std::uint32_t> indices);

    friend bool operator==(const Collider& a, const Collider& b) {
        return a.kind == b.kind && a.dims == b.dims && a.mesh == b.mesh;
    }
};

// Marks a collider that detects but never blocks: character controllers pass through it and
// queries that exclude sensors skip it.
struct Sensor {};

// How a body moves. Entities with a Collider and no RigidBody are fixed.
enum class RigidBody : std::uint8_t { Fixed, KinematicPositionBased, KinematicVelocityBased };

// Integrated by the step for KinematicVelocityBased bodies (m/s and rad/s, world axes).
struct Velocity {
    glm::vec3 linvel{0.0f};
    glm::vec3 angvel{0.0f};
};

// ---- character controller -----------------------------------------------------------------

// A length in metres, or relative to the character shape's height.
struct CharacterLength {
    enum class Kind : std::uint8_t { Absolute, Relative };
    Kind kind = Kind::Relative;
    float value = 0.0f;
    static CharacterLength absolute(float v) { return {Kind::Absolute, v}; }
    static CharacterLength relative(float v) { return {Kind::Relative, v}; }
    float eval(float shape_height) const { return kind == Kind::Absolute ? value : value * shape_height; }
};

// Moves its body (Collider + RigidBody::KinematicPositionBased) by `translation` each step,
// stopping `offset` short of obstacles and sliding along them.
struct KinematicCharacterController {
    // Requested for the next step; consumed (reset) by it.
    std::optional<glm::vec3> translation;
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    CharacterLength offset = CharacterLength::relative(0.01f);
    bool slide = true;
    // Surfaces up to this angle from `up` are ground: walked on and climbed.
    float max_slope_climb_angle = 0.7853982f;
    // Steeper surfaces than this are slid down when moving into them.
    float min_slope_slide_angle = 0.7853982f;
    // Keeps a grounded character on the ground while walking down slopes and steps.
    std::optional<CharacterLength> snap_to_ground = CharacterLength::relative(0.2f);
    // Distance (m) the character is pushed off a surface it touched, so it does not stick.
    float normal_nudge_factor = 1.0e-4f;
    // What blocks the character; by default, what its own collider's groups collide with.
    std::optional<CollisionGroups> filter_groups;
};

// Written by the step for each controller it moved.
struct KinematicCharacterControllerOutput {
    glm::vec3 desired_translation{0.0f};
    glm::vec3 effective_translation{0.0f};
    bool grounded = false;
};

// ---- queries ------------------------------------------------------------------------------

struct QueryFilter {
    // Only colliders whose groups interact with these.
    std::optional<CollisionGroups> groups;
    bool exclude_sensors = false;
    std::optional<Entity> exclude_collider;
    // Called last, for colliders that passed the other tests.
    std::function<bool(Entity)> predicate;
};

struct RayHit {
    Entity entity;
    // In multiples of the ray's direction: point = origin + direction * toi.
    float toi = 0.0f;
    glm::vec3 point{0.0f};
    // Facing the ray; zero when a solid ray starts inside the collider.
    glm::vec3 normal{0.0f};
};

struct ShapeHit {
    Entity entity;
    // In multiples of the cast's direction.
    float toi = 0.0f;
    glm::vec3 point{0.0f};
    // The obstacle's surface normal, facing the cast shape.
    glm::vec3 normal{0.0f};
};

// The fixed time step of the simulation.
struct PhysicsTimestep {
    float dt = 1.0f / 128.0f;
    std::uint32_t substeps = 1;
};

// The collision world (a resource). Queries see the colliders as of the last
// update_query_pipeline (or step).
class PhysicsContext {
public:
    PhysicsContext();
    ~PhysicsContext();
    PhysicsContext(PhysicsContext&&) noexcept;
    PhysicsContext& operator=(PhysicsContext&&) noexcept;

    // `solid`: a ray that starts inside a collider hits it at toi 0. A non-positive or NaN
    // max_toi, or a zero or NaN direction, hits nothing.
    std::optional<RayHit> cast_ray(glm::vec3 origin, glm::vec3 direction, float max_toi, bool solid,
                                   const QueryFilter& filter = {}) const;
    // Sweeps a ball, cuboid or capsule from `position` along `direction` (other shapes hit
    // nothing). Sensors are swept through unless the filter says otherwise.
    std::optional<ShapeHit> cast_shape(const Collider& shape, glm::vec3 position, glm::quat rotation,
                                       glm::vec3 direction, float max_toi, const QueryFilter& filter = {}) const;

    // Brings the query structure up to the colliders' current poses.
    void update_query_pipeline();
    std::size_t collider_count() const;
    bool has_collider(Entity e) const;

    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// ---- systems and plugin -------------------------------------------------------------------

// The three sets of one fixed step, in this order.
enum class PhysicsSet { SyncBackend, StepSimulation, Writeback };

// Frees the collision objects of colliders removed since the last call (component removed or
// entity despawned).
void process_removals(World& world);
// Creates, updates and poses collision objects from the entities' colliders and transforms.
void sync_backend(World& world);
// Moves character controllers and velocity-driven bodies by one time step.
void step_simulation(World& world);
// Writes the moved bodies' positions back to their transforms.
void writeback(World& world);
// Between fixed steps: colliders follow their entities' current transforms.
void apply_collider_changes(World& world);
void update_query_pipeline(World& world);

struct PhysicsPlugin {
    // When off, the game places the systems above itself.
    bool default_system_setup = true;
    void build(App& app);
};

}  // namespace engine::physics

/*
 * Turns a map's named nodes into changes of the drill settings, colliders and materials. The scene
 * hook sees a read-only world, so dispatch_map_node queues steps that run later, in queue order,
 * with the world open to change. Those steps share the drill's volume list, which spawners refer
 * to by index: entries are replaced or appended, never removed, so earlier references stay valid.
 * MapLoading carries the one-shot guards and a failure text between steps. When the map is in,
 * finish_map_load runs three corrections that read what the steps left behind.
 */
#include "quorvex/game/level/gltf.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/log/log.hpp"
#include "engine/physics/physics.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/level/level.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/util/ecs.hpp"

namespace quorvex::game::level::gltf {

namespace gc = qv_config::game_config;
using gc::level::CuboidVolume;
using gc::level::PointVolume;
using gc::level::Volume;
using util::ecs::find_first_child_component;

namespace {

// The entity's place in the world from its own and its ancestors' local transforms, so a node
// step never depends on when world transforms were last brought up to date.
glm::mat4 world_matrix(const engine::World& world, engine::Entity entity) {
    // Climbs from the entity to its root, putting each ancestor's matrix on the left, which yields
    // root * ... * parent * own. An entity without a Transform counts as the identity.
    glm::mat4 matrix(1.0f);
    for (std::optional<engine::Entity> at = entity; at;) {
        if (const auto* local = world.get<engine::Transform>(*at)) matrix = local->compute_matrix() * matrix;
        const auto* parent = world.get<engine::Parent>(*at);
        at = parent ? std::optional(parent->get()) : std::nullopt;
    }
    return matrix;
}

glm::vec3 world_translation(const engine::World& world, engine::Entity entity) {
    return glm::vec3(world_matrix(world, entity)[3]);
}

gc::GameSettings& drill(engine::World& world) { return world.resource_mut<gc::GameSettings>(); }

void return_to_centre_step(engine::World& world, engine::Entity node) {
    const glm::vec3 p = world_translation(world, node);
    // Moves a point the drill already has; a map cannot switch return-to-centre on for a drill
    // without it.
    if (auto& rtc = drill(world).return_to_centre) *rtc = p;
}

// Gives a collider to the first mesh found under the node. The positions stay in the mesh's local
// space, because the collider goes on the mesh's own entity and not on the named node. A node with
// no mesh below it is skipped without a failure.
void collision_mesh_step(engine::World& world, engine::Entity node) {
    const auto found = find_first_child_component<engine::render::Mesh3d>(world, node);
    if (!found) return;
    const auto* store = world.get_resource<engine::asset::Assets<engine::render::Mesh>>();
    const engine::render::Mesh* mesh = store ? store->get(world.get<engine::render::Mesh3d>(*found)->mesh) : nullptr;
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    if (mesh) {
        // Vertices split for normals or texture seams are one vertex to the collision world.
        std::map<std::array<std::uint32_t, 3>, std::uint32_t> merged;
        // Maps an original vertex number to its merged one. Positions A, B, A give the merged list
        // A, B and the remap 0, 1, 0.
        std::vector<std::uint32_t> remap(mesh->positions.size());
        for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
            std::array<std::uint32_t, 3> key;
            // The key is the bit pattern of the three floats, so vertices merge when they match
            // exactly; 0.0 and -0.0 stay apart.
            std::memcpy(key.data(), &mesh->positions[i], sizeof key);
            // The proposed number is the next free slot in positions. When the key is already
            // there, emplace keeps the old number and nothing is appended.
            auto [at, added] = merged.emplace(key, static_cast<std::uint32_t>(positions.size()));
            if (added) positions.push_back(mesh->positions[i]);
            remap[i] = at->second;
        }
        const std::size_t count = mesh->index_count();
        indices.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // A mesh without an index list uses its vertices in order, so corner i is vertex i.
            const std::uint32_t index = mesh->indices.empty() ? static_cast<std::uint32_t>(i) : mesh->indices[i];
            // An index past the positions is left for the collider to refuse.
            indices.push_back(index < remap.size() ? remap[index] : static_cast<std::uint32_t>(positions.size()));
        }
    }
    auto collider = engine::physics::Collider::trimesh(std::move(positions), std::move(indices));
    if (!collider) {
        QV_LOG_ERROR("{}: {}", collision_mesh_failed, mesh ? collider.error() : "the mesh is not loaded");
        // The failure is recorded and not thrown, so the steps queued after this one still run.
        world.resource_mut<MapLoading>().failure = collision_mesh_failed;
        return;
    }
    world.insert(*found, std::move(*collider));
}

// Fences the player in with four invisible planes around the box of the first node handled. The
// guard is set before the box is looked up, so a node without one still uses up the single chance.
void movement_area_step(engine::World& world, engine::Entity node) {
    auto& loading = world.resource_mut<MapLoading>();
    if (loading.player_move_applied) return;
    loading.player_move_applied = true;
    const auto found = find_first_child_component<engine::render::Aabb>(world, node);
    if (!found) return;
    const auto& box = *world.get<engine::render::Aabb>(*found);
    const glm::mat4 matrix = world_matrix(world, *found);
    const glm::vec3 center = glm::vec3(matrix * glm::vec4(box.center, 1.0f));
    const glm::mat3 linear(matrix);
    glm::vec3 half(0.0f);
    // The upright box that encloses a rotated one: the absolute axes weighted by the half extents.
    // Half extents (3, 1, 1) turned 90 degrees about y give (1, 1, 3).
    for (int column = 0; column < 3; ++column) half += glm::abs(linear[column]) * std::abs(box.half_extents[column]);
    // In these two vectors y stands for the world's z.
    glm::vec2 min(center.x - half.x, center.z - half.z);
    glm::vec2 max(center.x + half.x, center.z + half.z);
    for (int axis = 0; axis < 2; ++axis) {
        const float width = max[axis] - min[axis];
        if (width < min_movement_width) {
            // Widened equally on both sides, so the area keeps its centre: a width of 0.5 grows by
            // 0.75 each way to 2.
            const float widen = (min_movement_width - width) / 2.0f;
            min[axis] -= widen;
            max[axis] += widen;
        }
    }
    struct Plane {
        glm::vec3 normal;
        glm::vec3 point;
    };
    // The normals point inwards, so a spot inside the area has a positive distance to all four
    // planes. apply_player_move_parameter_fix depends on that sign.
    const Plane walls[4] = {
        {{0.0f, 0.0f, 1.0f}, {center.x, center.y, min.y}},
        {{0.0f, 0.0f, -1.0f}, {center.x, center.y, max.y}},
        {{1.0f, 0.0f, 0.0f}, {min.x, center.y, center.z}},
        {{-1.0f, 0.0f, 0.0f}, {max.x, center.y, center.z}},
    };
    for (const Plane& wall : walls) {
        // Members of group 2 only: they stop the player and no shot.
        world.spawn(engine::Name("MovementAreaWall"), engine::Transform::from_translation(wall.point),
                    engine::physics::CollisionGroups{engine::physics::GROUP_2, engine::physics::ALL_GROUPS},
                    engine::physics::Collider::half_space(wall.normal), LevelEnvironment{},
                    engine::StateScoped<state::InGame>{state::InGame{}});
    }
}

// Places the player's spawn from the node's world position. The guard matters because a point is
// offset, not overwritten: a second run would shift it twice.
void player_spawn_step(engine::World& world, engine::Entity node) {
    auto& loading = world.resource_mut<MapLoading>();
    if (loading.player_spawn_applied) return;
    loading.player_spawn_applied = true;
    const glm::vec3 t = world_translation(world, node);
    auto& settings = drill(world);
    if (settings.player.spawn >= settings.volumes.size()) return;
    Volume& spawn = settings.volumes[settings.player.spawn];
    if (auto* point = std::get_if<PointVolume>(&spawn)) {
        // The drill's point acts as an offset from the node: (0, 1, 0) with the node at (5, 0, 2)
        // becomes (5, 1, 2). Another kind of volume is replaced by the node's position.
        point->position += t;
    } else {
        spawn = PointVolume{t};
    }
}

// Handles the child numbered i of the target node. Child 0 redefines the drill's own area at entry
// 1, and later children add areas for all spawners. A child without a bounding box adds nothing,
// not even its movement group.
void target_area_step(engine::World& world, engine::Entity child, std::uint32_t i, bool random_2d) {
    const auto area = find_first_child_component<engine::render::Aabb>(world, child);
    if (!area) return;
    CuboidVolume volume = cuboid_from_node(world, *area);
    // Flattens the spawn area alone; the movement volume further down keeps its depth.
    if (random_2d) volume.size.z = 0.0f;
    auto& settings = drill(world);
    if (i == 0) {
        if (settings.volumes.size() >= 2) {
            settings.volumes[1] = volume;
        } else if (settings.volumes.size() == 1) {
            // A drill with only the player's spawn point gets the map's area as its entry 1.
            settings.volumes.push_back(volume);
        }
    } else {
        // The references assume the drill held exactly i + 1 volumes; the drill check after the
        // map has loaded reports a map whose references end past the list.
        settings.volumes.push_back(volume);
        // For i = 1 and a list that held two volumes, the new area sits at index 2 and the
        // reference is {2, 2}: targets appear in it and move within it.
        for (auto& spawner : settings.target_spawning) spawner.volumes.push_back({i + 1, i + 1});
    }

    // The first child that has children of its own is taken as the group holding the movement
    // area.
    std::optional<engine::Entity> group;
    if (const auto* children = world.get<engine::Children>(child)) {
        for (engine::Entity candidate : *children) {
            const auto* grandchildren = world.get<engine::Children>(candidate);
            if (grandchildren && !grandchildren->empty()) {
                group = candidate;
                break;
            }
        }
    }
    if (!group) return;
    const auto movement = find_first_child_component<engine::render::Aabb>(world, *group);
    if (!movement) return;
    const CuboidVolume movement_volume = cuboid_from_node(world, *movement);
    // The size before the append is the index the movement volume is about to get.
    const auto k = static_cast<std::uint32_t>(settings.volumes.size());
    settings.volumes.push_back(movement_volume);
    for (auto& spawner : settings.target_spawning) {
        // Attaches the movement volume to the last reference of the spawner, which for i > 0 is
        // the one appended above.
        if (!spawner.volumes.empty()) spawner.volumes.back().movement_index = k;
    }
}

// Adjusts the shared material behind the handle, so meshes using the same one repeat the step with
// the same result. Without a grid texture to take, the map's own texture stays.
void material_step(engine::World& world, engine::asset::Handle<engine::render::Material> handle,
                   bool custom_textures) {
    auto* store = world.get_resource_mut<engine::asset::Assets<engine::render::Material>>();
    if (!store) return;
    // Copied out of the grid material first, so no pointer to that material is needed once the
    // other one is opened for change.
    std::optional<engine::asset::Handle<engine::asset::Image>> grid_texture;
    if (custom_textures) {
        if (const auto* global = world.get_resource<material::GlobalMaterials>()) {
            if (const auto* grid = store->get(global->grid)) grid_texture = grid->standard.base_color_texture;
        }
    }
    auto* material = store->get_mut(handle);
    if (!material) return;
    material->standard.reflectance = 0.0f;
    if (grid_texture) material->standard.base_color_texture = *grid_texture;
}

glm::vec3 volume_anchor(const Volume& volume) {
    if (const auto* point = std::get_if<PointVolume>(&volume)) return point->position;
    return std::get<CuboidVolume>(volume).center;
}

// Serves a map with a single target area and no movement group: the node must have exactly one
// child, and that child no children. It derives a movement volume from the spawn area.
void apply_target_spawn_parameter_fix(engine::World& world, engine::Entity root) {
    const auto node = util::ecs::find_first_component_by_name(world, root, "TargetSpawnParameter");
    if (!node) return;
    const auto* children = world.get<engine::Children>(*node);
    if (!children || children->size() != 1) return;
    if (const auto* grandchildren = world.get<engine::Children>((*children)[0]); grandchildren && !grandchildren->empty())
        return;
    auto& settings = drill(world);
    if (settings.volumes.size() < 2) return;
    // A copy, so entry 1 keeps its size as the spawn area while the copy is deepened for movement.
    Volume area = settings.volumes[1];
    if (auto* cuboid = std::get_if<CuboidVolume>(&area); cuboid && cuboid->size.z < 2.0f) {
        const auto* spawn = std::get_if<PointVolume>(&settings.volumes[0]);
        if (!spawn) return;
        // Stretches a thin area along z until it reaches 2 units in front of the player. With the
        // spawn at z = 0 and a flat area at z = -10, low is -10 and high is -2, giving centre -6
        // and depth 8.
        const float z0 = spawn->position.z - 2.0f;
        const float low = std::min(cuboid->center.z - cuboid->size.z / 2.0f, z0);
        const float high = std::max(cuboid->center.z + cuboid->size.z / 2.0f, z0);
        cuboid->center.z = (low + high) / 2.0f;
        cuboid->size.z = high - low;
    }
    // Without target movement the deepened copy is dropped and the drill stays as it was.
    if (settings.target_movement.empty()) return;
    settings.volumes.push_back(area);
    for (auto& spawner : settings.target_spawning) {
        for (auto& ref : spawner.volumes) ref.movement_index = 2;
    }
}

// Needs the walls and the final spawn point, so it can run only after the map's node steps. A
// spawn that is not a point is not checked.
void apply_player_move_parameter_fix(engine::World& world) {
    auto& settings = drill(world);
    if (settings.player.spawn >= settings.volumes.size()) return;
    const auto* spawn = std::get_if<PointVolume>(&settings.volumes[settings.player.spawn]);
    if (!spawn) return;
    for (auto [transform, collider] :
         world.query<const engine::Transform&, const engine::physics::Collider&, engine::With<LevelEnvironment>>()) {
        if (collider.kind != engine::physics::Collider::Kind::HalfSpace) continue;
        // For a half space, dims holds the plane's normal in the entity's local space.
        const glm::vec3 normal = transform.rotation * collider.dims;
        // The signed distance from the plane; 0 counts as outside too. A wall at x = -1 facing +x
        // and a spawn at x = -3 give -2, which turns movement off.
        if (glm::dot(normal, spawn->position - transform.translation) <= 0.0f) {
            // A spawn point outside the walls would trap the player: the drill is played standing.
            settings.movement.reset();
            return;
        }
    }
}

// Gives the first spawner a starting point that is level with the player in x and y and as deep as
// the target area. Whether it applies is decided by that first spawner alone.
void load_relative_position_mode(engine::World& world) {
    auto& settings = drill(world);
    if (settings.target_spawning.empty() || !settings.target_spawning.front().relative_spawn) return;
    if (settings.volumes.size() < 2) return;
    float z = 0.0f;
    if (const auto* point = std::get_if<PointVolume>(&settings.volumes[1])) {
        z = point->position.z;
    } else {
        const auto& cuboid = std::get<CuboidVolume>(settings.volumes[1]);
        // The area's face towards +z: centre -10 and depth 4 give -8. With an anchor of (1, 2, 0)
        // the new point is (1, 2, -8).
        z = cuboid.center.z + cuboid.size.z / 2.0f;
    }
    const glm::vec3 anchor = volume_anchor(settings.volumes[0]);
    // The reference is made before the append, while the list's size still equals the new point's
    // index.
    settings.target_spawning.front().first_volume =
        gc::target::VolumeRef{static_cast<std::uint32_t>(settings.volumes.size()), std::nullopt};
    settings.volumes.push_back(PointVolume{{anchor.x, anchor.y, z}});
}

}  // namespace

// Splits the world matrix into translation, rotation and scale and applies them to the local box.
// Without rotation, scale 2, translation (5, 0, 0), box centre (0, 1, 0) and half extents of 1
// give centre (5, 2, 0) and size 4 on each axis. An entity without a box uses a
// default-constructed one.
CuboidVolume cuboid_from_node(const engine::World& world, engine::Entity entity) {
    engine::render::Aabb box;
    if (const auto* own = world.get<engine::render::Aabb>(entity)) box = *own;
    const glm::mat4 matrix = world_matrix(world, entity);
    const glm::mat3 linear(matrix);
    glm::vec3 scale(glm::length(linear[0]), glm::length(linear[1]), glm::length(linear[2]));
    // A negative determinant means the node is mirrored. Moving the flip into the scale leaves a
    // proper rotation, which quat_cast needs.
    if (glm::determinant(linear) < 0.0f) scale.x = -scale.x;
    glm::mat3 rotation(1.0f);
    for (int column = 0; column < 3; ++column) {
        // An axis scaled to zero keeps its identity column, which avoids dividing by zero.
        if (scale[column] != 0.0f) rotation[column] = linear[column] / scale[column];
    }
    const glm::vec3 translation(matrix[3]);
    return CuboidVolume{translation + rotation * (scale * box.center), 2.0f * (scale * box.half_extents),
                        glm::normalize(glm::quat_cast(rotation))};
}

void dispatch_map_node(engine::scene::SceneHookContext& context, const MapHookData& data) {
    const engine::World& world = context.world;
    const engine::Entity entity = context.entity;
    auto& commands = context.commands;
    if (const auto* name = world.get<engine::Name>(entity)) {
        const std::string_view text = name->as_str();
        if (text == "Parameters") {
            commands.entity(entity).insert(engine::Visibility(engine::Visibility::Hidden));
            // The steps in this file work out their own matrices through world_matrix and do not
            // wait for this update.
            commands.add([](engine::World& w) { engine::propagate_transforms(w); });
        } else if (text == "RTCParameter") {
            commands.add([entity](engine::World& w) { return_to_centre_step(w, entity); });
        } else if (text == "EnvironmentMeshes") {
            commands.add([entity](engine::World& w) { collision_mesh_step(w, entity); });
        } else if (text == "PlayerMoveParameter") {
            commands.add([entity](engine::World& w) { movement_area_step(w, entity); });
        } else if (text == "PlayerSpawnParameter") {
            commands.add([entity](engine::World& w) { player_spawn_step(w, entity); });
        } else if (text == "TargetSpawnParameter") {
            if (const auto* children = world.get<engine::Children>(entity)) {
                std::uint32_t i = 0;
                for (engine::Entity child : *children) {
                    // A missing child ends the walk, so the numbers handed out stay consecutive
                    // from 0.
                    if (!world.contains(child)) break;
                    // The number is captured by value, and the steps run in child order, so area 0
                    // settles entry 1 before further areas are appended.
                    commands.add([child, i, random_2d = data.random_2d](engine::World& w) {
                        target_area_step(w, child, i, random_2d);
                    });
                    ++i;
                }
            }
        }
    }
    // Checked apart from the name, so a named node that carries a mesh gets both treatments.
    if (const auto* material = world.get<engine::render::MeshMaterial3d>(entity)) {
        commands.entity(entity).insert(LevelMaterial{}, engine::render::NotShadowCaster{});
        // Captures the handle and not the component pointer, which may no longer be valid when the
        // command runs after the insert above.
        commands.add([handle = material->material, custom = data.custom_textures](engine::World& w) {
            material_step(w, handle, custom);
        });
    }
}

engine::scene::SceneHook map_hook(MapHookData data) {
    // The closure holds its own copy of the data, so the hook can outlive the caller's.
    return engine::scene::SceneHook{
        [data](engine::scene::SceneHookContext& context) { dispatch_map_node(context, data); }};
}

void finish_map_load(engine::World& world, engine::Entity root) {
    // Has to append first: it refers to its volume by the fixed index 2, a place the point added
    // by load_relative_position_mode could otherwise take.
    apply_target_spawn_parameter_fix(world, root);
    apply_player_move_parameter_fix(world);
    load_relative_position_mode(world);
}

}  // namespace quorvex::game::level::gltf

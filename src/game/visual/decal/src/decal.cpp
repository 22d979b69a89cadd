/*
 * Places, ages and removes bullet holes. bullet_holes turns hit events into spawned quads,
 * decal_transform works out where each lies, and bullet_holes_update adds the frame's time to
 * their age until the limit. Spawning and despawning are both queued through commands.
 */
#include "quorvex/game/visual/decal/decal.hpp"

#include <glm/gtc/quaternion.hpp>

#include "engine/ecs/name.hpp"
#include "qv_config/rand.hpp"
#include "qv_config/user_config/user_config.hpp"
#include <random>
#include "engine/render/components.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::visual::decal {

// The normal must have unit length, since it serves directly as a rotation axis. For a wall facing
// +Z, right is (1, 0, 0) and up is (0, 1, 0), so the roll alone turns the quad.
engine::Transform decal_transform(glm::vec3 point, glm::vec3 normal, float roll) {
    const glm::vec3 up_hint(0.0f, 1.0f, 0.0f);
    glm::vec3 right = glm::cross(up_hint, normal);
    float length = glm::length(right);
    // On floors and ceilings any right axis orthogonal to +Y will do: the roll turns it anyway.
    right = length > 1e-6f ? right / length : glm::vec3(1.0f, 0.0f, 0.0f);
    // The order of the operands keeps right, up and normal right-handed; swapped, the matrix would
    // be a mirror image and not a rotation quat_cast can convert.
    glm::vec3 up = glm::cross(normal, right);
    glm::quat facing = glm::quat_cast(glm::mat3(right, up, normal));
    glm::quat turn = glm::angleAxis(glm::two_pi<float>() * roll, glm::vec3(0.0f, 0.0f, 1.0f));
    engine::Transform t;
    // In the plane of the surface itself the two would fight for depth and flicker.
    t.translation = point + normal * 0.01f;
    // The turn stands on the right, so it acts first, about the quad's own +Z, before facing
    // carries that axis onto the normal.
    t.rotation = glm::normalize(facing * turn);
    t.scale = glm::vec3(0.1f);
    return t;
}

void spawn_bullet_hole(engine::Commands& commands, const mesh::GlobalMeshes& meshes,
                       const material::GlobalMaterials& materials, glm::vec3 point, glm::vec3 normal, float roll) {
    commands.spawn(engine::render::Mesh3d{meshes.quad}, engine::render::MeshMaterial3d{materials.bullet_hole},
                   decal_transform(point, normal, roll), BulletHole{}, engine::Name("BulletHole"),
                   state::RemoveOnRestart{});
}

void bullet_holes(engine::Commands commands, engine::EventReader<player::BulletHitEvent> hits,
                  engine::Res<qv_config::user_config::UserSettings> settings,
                  engine::Res<material::GlobalMaterials> materials, engine::Res<mesh::GlobalMeshes> meshes) {
    if (!settings->visual.bullet_holes) return;
    // Static, so it is seeded once and its sequence runs on across frames; seeding it anew per
    // call would cost a random_device read each time.
    static qv_config::rand::WyRand roll{std::random_device{}()};
    for (const auto& hit : hits.read()) {
        // A hit with a target leaves no hole, as the quad has no parent and would not follow
        // something that moves.
        if (hit.target) continue;
        spawn_bullet_hole(commands, *meshes, *materials, hit.point, hit.normal, roll.next_f32());
    }
}

void bullet_holes_update(engine::Commands commands, engine::Query<engine::Entity, BulletHole&> holes,
                         engine::Res<engine::Time<>> time) {
    const auto limit = engine::Duration::from_secs_f32(lifetime_seconds);
    for (auto [e, hole] : holes) {
        // The age grows before the test, so a hole goes in the frame in which it reaches the
        // limit.
        hole.tick(time->delta());
        if (hole.elapsed >= limit) commands.entity(e).despawn();
    }
}

} // namespace quorvex::game::visual::decal

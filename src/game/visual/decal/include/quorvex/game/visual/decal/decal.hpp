#pragma once
// Bullet holes: a small dark square laid on the level where a shot struck it, turned by a random
// angle and gone after ten seconds of play.

#include "engine/app/system_param.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/time/duration.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"

namespace engine {
class App;
}
namespace qv_config::user_config {
struct UserSettings;
}
namespace quorvex::game::mesh {
struct GlobalMeshes;
}
namespace quorvex::game::material {
struct GlobalMaterials;
}

namespace quorvex::game::visual::decal {

// The age of a decal: a stopwatch that runs only in frames of play.
struct BulletHole {
    engine::Duration elapsed;
    bool paused = false;

    void tick(engine::Duration delta) {
        if (!paused) elapsed += delta;
    }
};

inline constexpr float lifetime_seconds = 10.0f;

// Where a decal of a hit at `point` on a surface with unit normal `normal` lies: 0.01 off the
// surface, its +Z along the normal, turned about the normal by 2 pi `roll` (in [0, 1)), 0.1 scale.
engine::Transform decal_transform(glm::vec3 point, glm::vec3 normal, float roll);

// Spawns one decal: the shared quad with the shared bullet-hole material, removed with the drill.
void spawn_bullet_hole(engine::Commands& commands, const mesh::GlobalMeshes& meshes,
                       const material::GlobalMaterials& materials, glm::vec3 point, glm::vec3 normal, float roll);

// A decal for every hit of the frame on the level, when the user has bullet holes on.
void bullet_holes(engine::Commands commands, engine::EventReader<player::BulletHitEvent> hits,
                  engine::Res<qv_config::user_config::UserSettings> settings,
                  engine::Res<material::GlobalMaterials> materials, engine::Res<mesh::GlobalMeshes> meshes);

void bullet_holes_update(engine::Commands commands, engine::Query<engine::Entity, BulletHole&> holes,
                         engine::Res<engine::Time<>> time);

} // namespace quorvex::game::visual::decal

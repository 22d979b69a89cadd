#pragma once
// Firing the player's weapon and turning the frame's hits into damage, kills and statistics.

#include "engine/ecs/event.hpp"
#include "engine/app/system.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace quorvex::game::player {

// Shot rays are this long: far enough to cross any level.
inline constexpr float max_shot_distance = 1'000'000.0f;

// Every frame of play: fires the equipped weapon for the frame's trigger, casting one ray per
// pellet from the player against the colliders that shots look for; each struck collider becomes
// a BulletHitEvent (a ray that strikes nothing sends none).
void player_shoot(engine::World& world);

// Every frame of play, after the shots: damage, criticals, kills, clip rewards, tagging and
// statistics for every hit of the frame that reached a live target.
void process_bullet(engine::World& world, engine::Local<engine::EventCursor<BulletHitEvent>> cursor);

// Registers both in the drill's per-frame sets.
struct ShootPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::player

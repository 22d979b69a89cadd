#pragma once
// Bullet tracers: a fixed pool of thin streaks, one per pellet of the weapon, aimed from the muzzle
// at the points the frame's shots struck; each streak appears along the whole path and shrinks
// towards the hit point, its tail travelling at tracer_speed.

#include <glm/vec3.hpp>

#include "engine/app/system.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/event.hpp"
#include "engine/render/material.hpp"
#include "engine/time/duration.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"

namespace engine {
class World;
}
namespace qv_config::game_config::weapon {
struct WeaponConfig;
}

namespace quorvex::game::weapon::model::tracer {

// World units per second of a tracer's tail.
inline constexpr float tracer_speed = 150.0f;
// Half the thickness of a streak (the quad's local Y scale).
inline constexpr float tracer_thickness = 0.006f;

struct BulletTracer {
    engine::Duration elapsed;        // since the tracer was last fired
    engine::Duration flash_elapsed;  // since it last fired at full brightness
    glm::vec3 start{0.0f};           // the muzzle, in the world, when fired
    glm::vec3 end{0.0f};             // where the shot struck
};

// Whether a weapon gets tracers at all: not an automatic one firing faster than 1000 rounds a minute.
bool weapon_has_tracers(const qv_config::game_config::weapon::WeaponConfig& weapon);

// A new additive material with the tracer image, as every tracer of a pool is drawn with.
engine::asset::Handle<engine::render::Material> tracer_material(engine::World& world);
// The pool of one model: one shared additive material with the tracer image, and one idle tracer
// per pellet (the shotgun pattern's points, else 1).
void create_tracer_pool(engine::World& world);

// Every frame of play: pairs the unread hits that show a tracer with the pool's tracers in order;
// a hit left without a tracer is dropped and the rest wait for the next frame.
void tracer_fire(engine::World& world, engine::Local<engine::EventCursor<player::BulletHitEvent>> cursor);
// Every frame of play, after tracer_fire: shrinks every streak towards its hit point.
void tracer_update(engine::World& world);

}  // namespace quorvex::game::weapon::model::tracer

#pragma once
// The player of a drill is two entities: the player entity (look state, weapons, and the game
// camera as its child) and, when the drill defines movement, its physics body, moved by the
// character controller on every fixed step. The player entity follows the body through render
// interpolation. +Y is up; a yaw of 0 looks along -Z; the Move action's positive y is forward.

#include <string>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/app/system.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/physics/physics.hpp"
#include "engine/reflect/schema.hpp"
#include "engine/time/reflect.hpp"
#include "engine/time/timer.hpp"
#include "quorvex/game/physics/physics.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace qv_config::game_config {
struct GameSettings;
struct PlayerMovementConfig;
}  // namespace qv_config::game_config
namespace qv_config::user_config {
struct UserSettings;
}

namespace quorvex::game::player {

inline constexpr float max_pitch = 1.5707964f;

// The sights: whether they are to be up, and the progress of raising them (1 = fully zoomed);
// the same for the second magnification level. Written only by sights_controller.
struct ZoomState {
    bool zooming = false;
    float zoom = 0.0f;
    bool secondary_zooming = false;
    float secondary_zoom = 0.0f;
    // Gates toggle presses: 0.3 s from the spawn and from each toggle.
    engine::Timer toggle_cooldown = engine::Timer::from_seconds(0.3, engine::TimerMode::Once);
};

struct Player {
    float yaw = 0.0f;    // radians about +Y; the mouse moving right decreases it
    float pitch = 0.0f;  // radians, within +-max_pitch
    float base_fov = 0.0f;  // degrees, in the drill's convention, before zoom
    ZoomState zoom;
    float moved_speed = 0.0f;  // m/s of the body after the last fixed step
};

constexpr auto describe(engine::reflect::schema::Of<ZoomState>) {
    using namespace engine::reflect::schema;
    using Z = ZoomState;
    return record<Z>("quorvex::game::player", "ZoomState", field("zooming", &Z::zooming), field("zoom", &Z::zoom),
                     field("secondary_zooming", &Z::secondary_zooming),
                     field("secondary_zoom", &Z::secondary_zoom), field("toggle_cooldown", &Z::toggle_cooldown));
}

constexpr auto describe(engine::reflect::schema::Of<Player>) {
    using namespace engine::reflect::schema;
    return record<Player>("quorvex::game::player", "Player", field("yaw", &Player::yaw),
                          field("pitch", &Player::pitch), field("base_fov", &Player::base_fov),
                          field("zoom", &Player::zoom), field("moved_speed", &Player::moved_speed));
}

// Name, Player, Loadout, transform.
using PlayerBundle = std::tuple<engine::Name, Player, weapon::Loadout, engine::Transform>;

// On the physics body: the drill's movement values and the two constants of the step.
struct PlayerMovement {
    float gravity = 0.0f;
    float walk_speed = 0.0f;
    float jump_speed = 0.0f;
    float friction = 0.0f;
    float acceleration = 0.0f;
    float air_acceleration = 0.0f;
    // At or below this horizontal speed (m/s) the ground step stops the body.
    float stop_speed = 0.1f;
    // Not 0: a body the controller reports off the ground takes the air step (gravity, air
    // acceleration, no friction, no jump). Set for drills whose gravity pulls, so a jump comes
    // down again; without gravity every step is a ground step.
    float air_mode = 0.0f;
};

using PlayerPhysicsBundle =
    std::tuple<PlayerMovement, engine::physics::RigidBody, physics::PhysicsInterpolator, engine::physics::Collider,
               engine::physics::CollisionGroups, engine::physics::KinematicCharacterController, engine::Transform>;

PlayerBundle spawn_player(const qv_config::user_config::UserSettings& user,
                          const qv_config::game_config::GameSettings& drill, glm::vec3 spawn_point);
PlayerPhysicsBundle player_physics_bundle(const qv_config::game_config::PlayerMovementConfig& movement,
                                          glm::vec3 spawn_point, engine::Entity player);

// Every frame of play: a controller without a request gets a zero one, so a body that has not
// moved yet still gets a controller pass (and an output, which player_movement needs).
void player_movement_setup(engine::World& world);
// Every fixed step of play, before the physics sync: friction, acceleration and jumps, then the
// translation requested from the character controller.
void player_movement(engine::World& world);

// The precise look angles of one player between frames.
struct LookTotal {
    engine::Entity entity;
    double yaw = 0.0;
    double pitch = 0.0;
    float shown_yaw = 0.0f;
    float shown_pitch = 0.0f;
};
// Every frame of play: mouse motion and the right stick turn the player, scaled while zoomed.
void player_controller(engine::World& world, engine::Local<std::vector<LookTotal>> totals);
// Every frame of play (and while paused or counting down): the camera's rotation and field of view.
void player_camera(engine::World& world);
// Every frame of play: the sights' state machine and zoom progress.
void sights_controller(engine::World& world);

// The zoomed field of view (degrees) of a player whose equipped weapon has sights.
float zoomed_fov(const Player& player, const weapon::Loadout& loadout);

// Registers the player systems: look, camera and sights in GameplaySet::PlayerLook (chained),
// player_movement in the fixed step before the physics sync, player_movement_setup per frame.
struct PlayerPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::player

#pragma once
// The first-person arms holding the weapon, hung under the player camera and drawn in the overlay
// layer so they never sink into walls: kick and sway on damped springs, the sight in the user's
// colour, the zoom and reload clips, the muzzle flash and the reload sounds.

#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "quorvex/game/util/spring.hpp"

namespace engine {
class App;
class World;
namespace scene {
struct AnimationGraph;
struct SceneHookContext;
}  // namespace scene
}  // namespace engine

namespace quorvex::game::weapon::model {

// Marker of the model's root entity, a child of the player camera.
struct WeaponModel {
    // Reload sound cues sent during the reload animation now playing (0, 1 or 2).
    std::uint8_t reload_sounds_played = 0;
};

// Marker of the flash quad hung on the model's "muzzle" node.
struct MuzzleFlash {};

// The model's place under the camera at rest; the kick moves it along its depth axis.
inline constexpr glm::vec3 rest_translation{0.0f, -0.05f, 0.0f};
// What each shot sets the kick spring's target to.
inline constexpr float kick_push = 0.25f;

util::spring::Spring<float> kick_spring();
util::spring::Spring<glm::vec2> sway_spring();

// Node names of the arms scene the model relies on.
inline constexpr const char* muzzle_node = "muzzle";
inline constexpr const char* body_node = "Mesh_0.0";
inline constexpr const char* sight_node = "Mesh_0.1";
inline constexpr const char* armature_node = "Armature";

// What the scene hook of one model captured when the model was built.
struct WeaponHookData {
    engine::asset::Handle<engine::render::Mesh> quad;
    engine::asset::Handle<engine::render::Material> flash_material;
    engine::asset::Handle<engine::scene::AnimationGraph> graph;
    bool has_ads = false;
};

// For every entity spawned from the arms scene: the overlay layer, then the fittings by node name
// (flash on "muzzle", no shadows on the body, the sight hidden or coloured, the animation graph on
// "Armature"). Other names are left alone.
void weapon_scene_hook(engine::scene::SceneHookContext& context, const WeaponHookData& data);

// Once per drill preparation: a model under every player camera (nothing when show_weapon is
// off), with its sway spring when weapon_sway is on and its tracer pool when tracers are wanted.
void setup_weapon(engine::World& world);
// On entering the level's loading: the same arms, and a tracer when the weapon fires them, lying
// under the loading screen for as long as the phase lasts, so that their programs are readied
// there and the countdown that shows the weapon compiles none. Nothing when show_weapon is off.
void load_weapon_decoy(engine::World& world);

// Gives the sight entity's material the user's sight colour; a sight without a material ends the
// program.
void apply_sight_color(engine::World& world, engine::Entity sight);

// Every frame of play: the kick as the model's depth offset, the sway as its rotation, both read
// from the springs between fixed steps.
void weapon_shoot_animation(engine::World& world);
void weapon_sway(engine::World& world);
// Every frame of play: the flash's size and brightness from the time since the last shot.
void weapon_muzzle(engine::World& world);
// Every frame of play: the two reload sound cues at their points of the reload animation.
void weapon_sounds(engine::World& world);

// Pushes from the player's systems, for every model there is.
void push_kick(engine::World& world);
// `look` is the frame's scaled look change (yaw, pitch) in radians.
void push_sway(engine::World& world, glm::vec2 look);
// The reload clip from its start at a speed that fits it into `reload_seconds`.
void play_reload(engine::World& world, float reload_seconds);
// The zoom clip forwards (sights going up) or backwards, over the sights' `duration` seconds.
void play_zoom(engine::World& world, bool zooming, float duration);

// The per-frame systems above, the springs' fixed step, glTF scenes and animation, and the
// animation graph made when loading ends. setup_weapon is the builder's to order after the drill's
// own preparation.
struct WeaponModelPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::weapon::model

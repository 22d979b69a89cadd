#pragma once
// The game has one 3D camera for its whole run: created at start-up, lit by the environment map
// once the built-in images have loaded, and attached to the player for each drill.

namespace engine {
class App;
class World;
}  // namespace engine

namespace quorvex::game::camera {

// Marker of the game camera.
struct PlayerCamera {};

// The camera's picture settings come from the video settings and its field of view from the
// user's, converted into the drill's convention, at a 16:9 aspect until the window's is known.
void create_camera(engine::World& world);
// Adds the environment-map light to the single game camera (nothing when there is not exactly one).
void add_environment_map(engine::World& world);

// create_camera at start-up; add_environment_map on leaving the loading state.
struct CameraPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::camera

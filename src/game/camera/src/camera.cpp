/*
 * Spawns the game camera from the settings at start-up and gives it its environment light when
 * loading ends. The PlayerCamera marker connects the two steps, since the second finds the camera
 * by it.
 */
#include "quorvex/game/camera/camera.hpp"

#include "engine/app/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/log/log.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"

namespace quorvex::game::camera {

namespace gc = qv_config::game_config;
namespace video = qv_config::user_config::video;

namespace {

// One sample per pixel means no multisampling; the return after the switch gives the same for a
// value outside the enum.
std::uint32_t samples(video::AntiAliasing aa) {
    switch (aa) {
        case video::AntiAliasing::None: return 1;
        case video::AntiAliasing::Msaa2x: return 2;
        case video::AntiAliasing::Msaa4x: return 4;
        case video::AntiAliasing::Msaa8x: return 8;
    }
    return 1;
}

}  // namespace

void create_camera(engine::World& world) {
    // These resources may be absent: video settings then fall back to their defaults and the field
    // of view to 90 degrees.
    const auto* user = world.get_resource<qv_config::user_config::UserSettings>();
    const auto* drill = world.get_resource<gc::GameSettings>();
    const auto* settings = world.get_resource<video::VideoSettings>();
    video::VideoSettings defaults;
    if (!settings) settings = &defaults;

    float fov = 90.0f;
    if (user && drill) {
        // convert_fov answers in the drill's own convention, while the camera needs a vertical
        // angle, hence the second conversion at 16/9.
        fov = gc::vertical_fov_for_aspect(drill->fov_type, gc::convert_fov(*drill, *user), 1.7777778f);
    }
    engine::render::Camera3d camera;
    camera.is_active = true;
    camera.hdr = true;
    camera.clear_color = engine::render::srgb_to_linear({0.19f, 0.19f, 0.255f, 1.0f});
    camera.tonemapping = engine::render::Tonemapping::AcesFitted;
    // Degrees to radians, by pi / 180: 90 becomes about 1.5708.
    camera.fov_y = fov * 0.017453292f;
    camera.near = 0.1f;
    camera.far = 1000.0f;
    camera.msaa_samples = samples(settings->anti_aliasing);
    camera.render_scale = settings->effective_render_scale();
    engine::Entity e = world.spawn(camera, engine::Transform{}, PlayerCamera{});
    // Bloom is switched by the presence of its component, which update_video_settings later adds
    // or removes.
    if (settings->bloom) world.insert(e, engine::render::Bloom{});
}

void add_environment_map(engine::World& world) {
    const auto* images = world.get_resource<assets::ImageAssets>();
    if (!images) return;
    auto cameras = world.query<engine::Entity, engine::With<PlayerCamera>>();
    auto single = cameras.get_single();
    if (!single) return;
    engine::Entity camera = *single;
    // glm::quat takes w first, so this is a turn of -90 degrees about the y axis: cos 45 = 0.7071
    // and -sin 45 = -0.7071.
    world.insert(camera, engine::render::EnvironmentMapLight{images->skybox_diffuse, images->skybox_specular, 7200.0f,
                                                             glm::quat(0.70710677f, 0.0f, -0.70710677f, 0.0f)});
}

void CameraPlugin::build(engine::App& app) {
    app.add_systems(engine::Startup, create_camera);
    app.add_systems(engine::OnExit(state::AppState::Loading), add_environment_map);
}

}  // namespace quorvex::game::camera

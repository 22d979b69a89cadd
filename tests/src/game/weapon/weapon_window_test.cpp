// The first-person weapon in the program as its builder makes it, in a real window: at rest,
// aimed through the sights, in the middle of a reload and while firing, each pose held at a known
// point of its clip. Runs only when QV_WEAPON_SCREENSHOTS names a folder for the screenshots (the
// pictures are for the eye).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/app/app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/scene/animation.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "game/game.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "launch/launch_options.hpp"
#include "quorvex/game/assets/animations.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/weapon.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"

namespace {

namespace fs = std::filesystem;
namespace es = engine::scene;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

// Holds one clip of the arms at `seconds` into it.
void hold_clip(engine::World& world, bool reload, float seconds) {
    const auto& nodes = world.resource<quorvex::game::assets::WeaponAnimationNodes>();
    for (auto [player, graph] : world.query<es::AnimationPlayer&, const es::AnimationGraphHandle&>()) {
        if (graph.graph.id() != nodes.graph.id()) continue;
        auto node = reload ? nodes.reload : nodes.zoom;
        player.play(node).seek_to(seconds).pause();
    }
}

// A shot this frame: the flash flares and a tracer runs to a point eight units ahead.
void fire_now(engine::World& world) {
    const double now = world.resource<engine::Time<>>().elapsed_secs_f64();
    for (auto& loadout : world.query<quorvex::game::weapon::Loadout&>()) loadout.current_mut().last_shot_time = now - 0.01;
    for (auto [camera, transform] :
         world.query<const quorvex::game::camera::PlayerCamera&, const engine::GlobalTransform&>()) {
        quorvex::game::player::BulletHitEvent hit;
        hit.point = transform.translation() + transform.forward() * 8.0f;
        hit.tracer = true;
        world.send_event(hit);
        (void)camera;
    }
}

// Plays the built-in drill with sights and a clip, enters play and, once the weapon has been
// there a while, lets `pose` set it up every frame and takes the picture.
void picture(const fs::path& path, const std::function<void(engine::World&)>& pose) {
    qv_config::user_config::video::VideoSettings video;
    video.window_mode = qv_config::user_config::video::Windowed{};
    video.window_size = qv_config::user_config::video::WindowSize{640, 360};
    qv_config::game_config::GameSettings drill;
    qv_config::game_config::weapon::WeaponConfigAds ads;
    ads.zoom_amount = 1.0f;  // the sights come up without magnifying: the picture shows the weapon
    ads.duration = 0.2f;
    ads.speed_modifier = 1.0f;
    ads.fire_rate_modifier = 1.0;
    drill.weapon.ads = ads;
    quorvex::launch::LaunchOptions launch;
    launch.base_url = "http://127.0.0.1:9";
    engine::App app;
    quorvex::game::build(app, launch, {}, {}, video);

    struct Script {
        int frame = 0;
        int play_frames = 0;
        bool entered = false;
        bool pictured = false;
    };
    Script script;
    // Before the frame's shots, as a shot would be: the flash and tracers see it in this frame.
    app.add_systems(engine::Update, engine::system([&](engine::World& world) {
        ++script.frame;
        const auto& state = world.resource<engine::State<AppState>>().get();
        if (!script.entered && !(state == AppState::Loading)) {
            world.resource_mut<qv_config::game_config::GameSettings>() = drill;
            world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
            script.entered = true;
        }
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        if (phase && phase->value == GamePhase::Countdown)
            world.resource_mut<engine::NextState<GamePhase>>().set(GamePhase::Play);
        if (phase && phase->value == GamePhase::Play) {
            ++script.play_frames;
            if (script.play_frames > 5) pose(world);
            if (script.play_frames == 30) {
                script.pictured = std::system(("import -window root '" + path.string() + "'").c_str()) == 0;
                world.send_event(engine::AppExit{0});
            }
        }
        if (script.frame > 3000) world.send_event(engine::AppExit{1});
    }).before(quorvex::game::GameplaySet::PlayerShoot));
    app.run();
    EXPECT_TRUE(script.pictured) << path;
}

const char* picture_folder() {
    const char* folder = std::getenv("QV_WEAPON_SCREENSHOTS");
    if (!folder || !std::getenv("DISPLAY")) return nullptr;
    std::string pattern = (fs::temp_directory_path() / "qvweapon-XXXXXX").string();
    ::setenv("XDG_CONFIG_HOME", ::mkdtemp(pattern.data()), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);
    return folder;
}

#define WEAPON_PICTURE(Name, file, pose)                                              \
    TEST(WeaponWindow, Name) {                                                        \
        const char* folder = picture_folder();                                        \
        if (!folder) GTEST_SKIP() << "set QV_WEAPON_SCREENSHOTS and run under X";     \
        picture(fs::path(folder) / file, pose);                                       \
    }

WEAPON_PICTURE(AtRest, "weapon_rest.png", [](engine::World&) {})
// The zoom clip lasts 1/6 s: half-way and fully aimed.
WEAPON_PICTURE(HalfZoomed, "weapon_zoom_half.png", [](engine::World& w) { hold_clip(w, false, 1.0f / 12.0f); })
WEAPON_PICTURE(Zoomed, "weapon_zoomed.png", [](engine::World& w) { hold_clip(w, false, 1.0f / 6.0f); })
// The reload clip lasts 1 s: tilted at 0.5 s.
WEAPON_PICTURE(MidReload, "weapon_reload.png", [](engine::World& w) { hold_clip(w, true, 0.5f); })
WEAPON_PICTURE(Firing, "weapon_firing.png", fire_now)

}  // namespace

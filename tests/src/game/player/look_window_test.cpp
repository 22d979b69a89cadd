// The real window: mouse motion injected into the X server turns the view drawn in it. Set
// QV_LOOK_SCREENSHOTS to a folder to keep a screenshot before and after the turn.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/input/gamepad.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/state/state.hpp"
#include "engine/window/plugin.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/physics/physics.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"

namespace quorvex::game::player {
namespace {

namespace er = engine::render;
using state::AppState;
using state::GamePhase;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

void screenshot(const char* name) {
    if (const char* folder = std::getenv("QV_LOOK_SCREENSHOTS"))
        run("import -window root '" + std::string(folder) + "/" + name + ".png'");
}

// A floor and a ring of coloured pillars around the player, so a turn shows.
void build_room(engine::World& world) {
    auto& meshes = world.resource_mut<engine::asset::Assets<er::Mesh>>();
    auto& materials = world.resource_mut<engine::asset::Assets<er::Material>>();
    auto material = [&](glm::vec4 colour) {
        er::Material m;
        m.standard.base_color = colour;
        m.standard.unlit = true;
        return materials.add(m);
    };
    world.spawn(er::Mesh3d{meshes.add(er::plane(glm::vec2(20.0f)))}, er::MeshMaterial3d{material({0.3f, 0.3f, 0.3f, 1})},
                engine::Transform{});
    auto pillar = meshes.add(er::cuboid(glm::vec3(0.5f, 2.0f, 0.5f)));
    const glm::vec4 colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        float a = float(i) * 1.0471976f;
        world.spawn(er::Mesh3d{pillar}, er::MeshMaterial3d{material(colours[i])},
                    engine::Transform::from_xyz(6.0f * std::sin(a), 2.0f, -6.0f * std::cos(a)));
    }
}

// The player's plugins in a real window of the given title, over a room to look around.
void build_look_app(engine::App& app, const char* title) {
    engine::window::Window window;
    window.title = title;
    window.resolution = {320, 180, 1.0f, std::nullopt};
    app.add_plugins(engine::window::WindowPlugin{.primary_window = window});
    app.insert_resource(qv_config::user_config::UserSettings{});
    app.insert_resource(qv_config::game_config::GameSettings{});
    qv_config::user_config::video::VideoSettings video;
    video.anti_aliasing = qv_config::user_config::video::AntiAliasing::None;
    video.bloom = false;
    app.insert_resource(video);
    state::add_states(app);
    app.add_plugins(physics::PhysicsSchedulePlugin{}, input::InputPlugin{}, camera::CameraPlugin{}, PlayerPlugin{},
                    er::RenderPlugin{});
    build_room(app.world());
}

// Into play with a player at the origin carrying the camera.
void start_play(engine::World& world, int frame) {
    if (frame == 1) {
        world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
    } else if (frame == 2) {
        world.resource_mut<engine::NextState<GamePhase>>().set(GamePhase::Play);
        auto bundle = spawn_player(world.resource<qv_config::user_config::UserSettings>(),
                                   world.resource<qv_config::game_config::GameSettings>(), {0, 1.7f, 0});
        engine::Entity player = world.spawn(std::move(bundle));
        for (auto [camera, marker] : world.query<engine::Entity, const camera::PlayerCamera&>()) {
            (void)marker;
            engine::set_parent(world, camera, player);
        }
    }
}

float player_yaw(engine::World& world) {
    for (const Player& p : world.query<const Player&>()) return p.yaw;
    return NAN;
}

TEST(LookWindow, InjectedMouseMotionTurnsTheView) {
    if (!std::getenv("DISPLAY") || !run("command -v xdotool > /dev/null"))
        GTEST_SKIP() << "needs an X display and xdotool";
    engine::App app;
    build_look_app(app, "Look test");

    struct Script {
        int frame = 0;
        float yaw_before = 0.0f;
        float yaw_after = 0.0f;
        bool moved = false;
    };
    Script script;
    app.add_systems(engine::Update, [&script](engine::World& world) {
        start_play(world, ++script.frame);
        if (script.frame == 20) {
            screenshot("look_before");
            script.yaw_before = player_yaw(world);
            run("xdotool search --name '^Look test$' windowfocus --sync > /dev/null 2>&1");
            script.moved = run("xdotool mousemove_relative --sync -- 400 0");
        } else if (script.frame == 40) {
            script.yaw_after = player_yaw(world);
            screenshot("look_after");
            world.send_event(engine::AppExit{0});
        }
    });
    app.run();

    ASSERT_TRUE(script.moved);
    EXPECT_EQ(script.frame, 40);
    // 400 counts to the right at sensitivity 1: 0.4 rad to the right (the yaw decreases).
    EXPECT_LT(script.yaw_after, script.yaw_before - 0.1f);
}

// A pad plugged in while the program runs: its right stick turns the view by the gamepad
// sensitivity over the frames it is held, the left stick walks and the right trigger fires.
TEST(LookWindow, AVirtualGamepadTurnsTheViewWalksAndFires) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    // Pads are read only while a window of the program has the keyboard; this one may not.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    engine::App app;
    build_look_app(app, "Gamepad test");

    struct Script {
        int frame = 0;
        SDL_Joystick* pad = nullptr;
        int device = -1;
        float yaw_before = 0.0f, yaw_after = 0.0f;
        double stick_time = 0.0;  // seconds of frames in which the stick was read at full right
        bool connected = false, fired = false, walked = false, let_go = false;
    };
    Script script;
    app.add_systems(engine::Update, [&script](engine::World& world) {
        start_play(world, ++script.frame);
        const auto& actions = world.resource<input::ActionState>();
        if (script.frame == 5) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = "Virtual pad";
            script.device = SDL_JoystickAttachVirtualEx(&desc);
            script.pad = script.device >= 0 ? SDL_JoystickOpen(script.device) : nullptr;
        } else if (script.frame == 10 && script.pad) {
            script.connected = world.resource<engine::input::Gamepads>().connected().size() == 1;
            script.yaw_before = player_yaw(world);
            SDL_JoystickSetVirtualAxis(script.pad, SDL_CONTROLLER_AXIS_RIGHTX, SDL_JOYSTICK_AXIS_MAX);
            SDL_JoystickSetVirtualAxis(script.pad, SDL_CONTROLLER_AXIS_LEFTY, SDL_JOYSTICK_AXIS_MIN);
            SDL_JoystickSetVirtualAxis(script.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
        } else if (script.frame > 10 && script.frame <= 30) {
            if (actions.axis_pair(input::Action::Look) == glm::vec2(1.0f, 0.0f))
                script.stick_time += world.resource<engine::Time<>>().delta_secs();
            script.fired |= actions.pressed(input::Action::Fire);
            const glm::vec2 move = actions.axis_pair(input::Action::Move);
            script.walked |= std::abs(move.x) < 1e-6f && std::abs(move.y - 1.0f) < 1e-6f;
            if (script.frame == 30) {
                SDL_JoystickSetVirtualAxis(script.pad, SDL_CONTROLLER_AXIS_RIGHTX, 0);
                SDL_JoystickSetVirtualAxis(script.pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
                SDL_JoystickSetVirtualAxis(script.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
            }
        } else if (script.frame == 31) {
            // The stick reads centred from here on, so the look system has nothing left to add.
            script.yaw_after = player_yaw(world);
        } else if (script.frame == 40) {
            script.let_go = !actions.pressed(input::Action::Fire) &&
                            actions.axis_pair(input::Action::Look) == glm::vec2(0.0f) &&
                            world.resource<input::GamepadState>().right_stick == glm::vec2(0.0f);
            SDL_JoystickClose(script.pad);
            SDL_JoystickDetachVirtual(script.device);
            world.send_event(engine::AppExit{0});
        }
    });
    app.run();

    ASSERT_NE(script.pad, nullptr) << SDL_GetError();
    EXPECT_TRUE(script.connected);
    EXPECT_TRUE(script.fired);
    EXPECT_TRUE(script.walked);
    EXPECT_TRUE(script.let_go);
    ASSERT_GT(script.stick_time, 0.0);
    // Full right at horizontal sensitivity 1: one radian to the right per second held.
    EXPECT_NEAR(script.yaw_before - script.yaw_after, script.stick_time, 1e-4);
}

}  // namespace
}  // namespace quorvex::game::player

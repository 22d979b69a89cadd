// The real window: mouse motion injected into the X server turns the view drawn in it. Set
// QV_LOOK_SCREENSHOTS to a folder to keep a screenshot before and after the turn.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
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

TEST(LookWindow, InjectedMouseMotionTurnsTheView) {
    if (!std::getenv("DISPLAY") || !run("command -v xdotool > /dev/null"))
        GTEST_SKIP() << "needs an X display and xdotool";
    engine::App app;
    engine::window::Window window;
    window.title = "Look test";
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

    struct Script {
        int frame = 0;
        float yaw_before = 0.0f;
        float yaw_after = 0.0f;
        bool moved = false;
    };
    Script script;
    app.add_systems(engine::Update, [&script](engine::World& world) {
        ++script.frame;
        if (script.frame == 1) {
            world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
        } else if (script.frame == 2) {
            world.resource_mut<engine::NextState<GamePhase>>().set(GamePhase::Play);
            auto bundle = spawn_player(world.resource<qv_config::user_config::UserSettings>(),
                                       world.resource<qv_config::game_config::GameSettings>(), {0, 1.7f, 0});
            engine::Entity player = world.spawn(std::move(bundle));
            for (auto [camera, marker] : world.query<engine::Entity, const camera::PlayerCamera&>()) {
                (void)marker;
                engine::set_parent(world, camera, player);
            }
        } else if (script.frame == 20) {
            screenshot("look_before");
            for (const Player& p : world.query<const Player&>()) script.yaw_before = p.yaw;
            run("xdotool search --name '^Look test$' windowfocus --sync > /dev/null 2>&1");
            script.moved = run("xdotool mousemove_relative --sync -- 400 0");
        } else if (script.frame == 40) {
            for (const Player& p : world.query<const Player&>()) script.yaw_after = p.yaw;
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

}  // namespace
}  // namespace quorvex::game::player

// The program as its builder makes it, in a real window: a drill with moving targets, drawn twice
// early in play, when QV_DRILL_SCREENSHOTS names a folder for the screenshots (the pictures are
// for the eye); the GL programs a drill builds once it plays, and what the world draws under a
// loading screen held up by its map, and what it presents, under any X display.

#include "qv_test/screen_watch.hpp"
#include "qv_test/test_server.hpp"
#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/app/app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/key_code.hpp"
#include "engine/log/backend.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "engine/window/plugin.hpp"
#include "documents.hpp"
#include "game/game.hpp"
#include "interop/channel/channel.hpp"
#include "interop/types/app_message.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/video.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/target/target.hpp"
#include "quorvex/game/weapon/model/model.hpp"

namespace {

namespace fs = std::filesystem;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

// The whole program in a window of the given size, with a configuration folder of its own and no
// update site to reach; its web service is `base_url`, by default none.
void build_offline(engine::App& app, std::uint32_t width, std::uint32_t height,
                   const std::string& base_url = "http://127.0.0.1:9") {
    std::string pattern = (fs::temp_directory_path() / "qvdrill-XXXXXX").string();
    ::setenv("XDG_CONFIG_HOME", ::mkdtemp(pattern.data()), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);

    qv_config::user_config::video::VideoSettings video;
    video.window_mode = qv_config::user_config::video::Windowed{};
    video.window_size = qv_config::user_config::video::WindowSize{width, height};
    quorvex::launch::LaunchOptions launch;
    launch.base_url = base_url;
    quorvex::game::build(app, launch, {}, {}, video);
}

// Enters `drill` at the first frame after the program's own loading.
void enter_once_loaded(engine::World& world, bool& entered, const qv_config::game_config::GameSettings& drill) {
    if (entered || world.resource<engine::State<AppState>>().get() == AppState::Loading) return;
    world.resource_mut<qv_config::game_config::GameSettings>() = drill;
    world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
    entered = true;
}

std::string file_of(const std::string& path) {
    std::ifstream in(std::string(qv_test::source_root()) + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A web service whose one map, `name` among its scenes, and one target model, the level tests'
// dummy, are held back until the hold "map" is released: a drill on either stays at its loading
// screen.
void serve_held_map(qv_test::TestServer& site, const std::string& name = "map.glb") {
    const std::string model = "/3dGame/assets/models/dummy.glb";
    const std::string scene = "/3dGame/assets/scenes/" + name;
    site.page(model, file_of("/tests/src/game/level/models/dummy.glb"), "model/gltf-binary");
    site.page(scene, file_of("/tests/src/game/level/maps/map.glb"), "model/gltf-binary");
    site.hold_if("map", [model, scene](const httplib::Request& req) { return req.path == model || req.path == scene; });
}

// A drill on the held map, its targets in the open.
qv_config::game_config::GameSettings held_map_drill() {
    qv_config::game_config::GameSettings drill;
    drill.map = qv_config::game_config::level::GltfMap{"3dGame/assets/scenes/map.glb#Scene0", false};
    drill.volumes = {qv_config::game_config::level::PointVolume{{0.0f, 1.7f, 0.0f}},
                     qv_config::game_config::level::CuboidVolume{{0.0f, 0.0f, -5.0f}, {4.0f, 4.0f, 4.0f}}};
    return drill;
}

}  // namespace

TEST(DrillWindow, MovingTargetsScreenshot) {
    const char* folder = std::getenv("QV_DRILL_SCREENSHOTS");
    if (!folder || !std::getenv("DISPLAY")) GTEST_SKIP() << "set QV_DRILL_SCREENSHOTS and run under X";
    engine::App app;
    build_offline(app, 640, 360);

    // The window's own frame loop runs the program; this script enters the drill once loading is
    // done, starts play after the countdown's first frames and takes the pictures.
    struct Script {
        int frame = 0;
        int countdown_frames = 0;
        int play_frames = 0;
        bool entered = false;
        bool pictured = false;
    };
    Script script;
    // The built-in drill's six targets, moving as the tracking drill's target does.
    qv_config::game_config::GameSettings drill;
    drill.target_movement = qv_config::game_config::GameSettings::tracking().target_movement;
    drill.targets[0].movement = 0;
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        enter_once_loaded(world, script.entered, drill);
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        if (phase && phase->value == GamePhase::Countdown && ++script.countdown_frames == 5) {
            world.resource_mut<engine::NextState<GamePhase>>().set(GamePhase::Play);
        }
        // Two pictures a few frames apart show the targets on their way.
        if (phase && phase->value == GamePhase::Play && ++script.play_frames % 20 == 0) {
            const fs::path path = fs::path(folder) / ("moving_targets_" + std::to_string(script.play_frames / 20) + ".png");
            script.pictured = std::system(("import -window root '" + path.string() + "'").c_str()) == 0;
            if (!script.pictured || script.play_frames == 40) world.send_event(engine::AppExit{0});
        }
        if (script.frame > 3000) world.send_event(engine::AppExit{1});
    });
    app.run();
    EXPECT_TRUE(script.pictured) << folder;
}

// How a drill starts: the built-in drill entered as the built-in menu enters it, the same with a
// model for its targets that comes in while the loading screen is up, or the site's drill, the web
// service's document with its targets' health bars and its downloaded level, by the page's
// start-drill message.
struct DrillStart {
    const char* name;
    bool from_site;
    bool model_targets = false;
};

class DrillStarts : public ::testing::TestWithParam<DrillStart> {};

// With the default settings (shadows on) the level's loading builds every GL program the drill
// draws, the weapon in hand and the sun's shadows included, and draws each in the passes and
// blending play draws it in: neither the countdown's first frames, which the fading loading screen
// lies over, nor a frame of play, with its shots and its first kill, waits for a compile, of the
// program or of the driver's code for its first draw in a state.
TEST_P(DrillStarts, NoFrameOfPlayBuildsAProgramForItsShotsOrItsFirstKill) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under X";
    qv_test::TestServer site_level;
    serve_held_map(site_level, "DefaultRoom.glb");
    const bool from_site = GetParam().from_site;
    if (!GetParam().model_targets) site_level.release("map");
    engine::App app;
    build_offline(app, 320, 180, site_level.origin());
    qv_config::game_config::GameSettings drill;
    if (GetParam().model_targets)
        drill.targets[0].model = qv_config::game_config::target::GltfModel{"3dGame/assets/models/dummy.glb#Scene0"};

    struct Script {
        int frame = 0;
        int loading_frames = 0;
        int countdown_frames = 0;
        int play_frames = 0;
        bool entered = false;
        std::uint64_t before_countdown = 0, at_countdown = 0, at_play = 0, at_end = 0;
        std::uint64_t first_draws_before_countdown = 0, first_draws_at_countdown = 0;
        std::uint64_t first_draws_at_play = 0, first_draws_at_end = 0;
        std::size_t suns = 0, flashes = 0;  // in the countdown, the loading's decoys gone
        std::uint32_t kills = 0, shots = 0;
    };
    Script script;
    // Two shots, pressed after the window loop has read its events: a muzzle flash, a tracer,
    // sparks and smoke, and a bullet hole where they strike.
    app.add_systems(engine::First, [&](engine::World& world) {
        auto& buttons = world.resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>();
        if (script.play_frames == 4 || script.play_frames == 20) buttons.press(engine::input::MouseButton::Left);
        if (script.play_frames == 5 || script.play_frames == 21) buttons.release(engine::input::MouseButton::Left);
    });
    // The render figures of a frame are written after its update: an update reads the frames before it.
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        const auto builds = world.resource<engine::render::RenderStats>().program_builds;
        const auto first_draws = world.resource<engine::render::RenderStats>().pipeline_first_draws;
        if (!from_site) {
            enter_once_loaded(world, script.entered, drill);
        } else if (!script.entered && world.resource<engine::State<AppState>>().get() != AppState::Loading) {
            using quorvex::interop::types::AppMessage;
            world.resource<quorvex::interop::AppMessageSender>().send(
                AppMessage{AppMessage::StartGame{qv_config::compat_test::base_document()}});
            script.entered = true;
        }
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        if (phase && phase->value == GamePhase::LoadLevel && ++script.loading_frames == 10) site_level.release("map");
        if (phase && phase->value == GamePhase::Countdown && ++script.countdown_frames == 1) {
            script.before_countdown = builds;
            script.first_draws_before_countdown = first_draws;
        }
        // Two frames of countdown: the weapon's scene may be spawned in the frame after its root.
        if (phase && phase->value == GamePhase::Countdown && script.countdown_frames == 3) {
            script.at_countdown = builds;
            script.first_draws_at_countdown = first_draws;
            script.suns = world.query<const engine::render::DirectionalLight&>().count();
            script.flashes = world.query<const quorvex::game::weapon::model::MuzzleFlash&>().count();
            world.resource_mut<engine::NextState<GamePhase>>().set(GamePhase::Play);
        }
        if (phase && phase->value == GamePhase::Play) {
            ++script.play_frames;
            if (script.play_frames == 1) {
                script.at_play = builds;
                script.first_draws_at_play = first_draws;
            }
            // The first kill: a shot that takes a target's last health.
            if (script.play_frames == 10) {
                auto players = world.query<engine::Entity, engine::With<quorvex::game::player::Player>>();
                for (auto [e, target] :
                     world.query<engine::Entity, quorvex::game::target::Target&, engine::Without<quorvex::game::Disabled>>()) {
                    if (players.count() != 1) break;
                    target.health = 0.001;
                    quorvex::game::player::BulletHitEvent hit;
                    hit.target = e;
                    hit.shooter = *players.get_single();
                    world.send_event(hit);
                    break;
                }
            }
            if (script.play_frames == 40) {
                script.at_end = builds;
                script.first_draws_at_end = first_draws;
                script.kills = world.resource<quorvex::game::stats::Stats>().kills;
                script.shots = world.resource<quorvex::game::stats::Stats>().shots;
                world.send_event(engine::AppExit{0});
            }
        }
        if (script.frame > 3000) world.send_event(engine::AppExit{1});
    });
    app.run();
    ASSERT_EQ(script.play_frames, 40) << "the drill did not play";
    if (GetParam().model_targets) {
        EXPECT_GE(script.loading_frames, 10) << "the countdown did not wait for the model";
    }
    // A shot may take a target too, where one spawned in its way.
    EXPECT_GE(script.kills, 1u);
    EXPECT_EQ(script.shots, 2u);
    EXPECT_GT(script.at_play, 0u) << "nothing was drawn";
    std::cout << "GL programs built: " << script.before_countdown << " under the loading screen, " << script.at_countdown
              << " by its first two frames, " << script.at_play
              << " before the first frame of play, " << script.at_end << " after shots and a kill\n";
    EXPECT_EQ(script.suns, 1u) << "the loading's sun stayed";
    EXPECT_EQ(script.flashes, 1u) << "the loading's weapon stayed, or none was built";
    EXPECT_EQ(script.at_countdown, script.before_countdown) << "programs built in the countdown's first frames";
    EXPECT_EQ(script.first_draws_at_countdown, script.first_draws_before_countdown)
        << "programs first drawn in a state in the countdown's first frames";
    EXPECT_EQ(script.at_end, script.at_play) << "programs built in play";
    EXPECT_EQ(script.first_draws_at_end, script.first_draws_at_play) << "programs first drawn in a state in play";
}

INSTANTIATE_TEST_SUITE_P(DrillWindow, DrillStarts,
                         ::testing::Values(DrillStart{"built_in_drill", false},
                                           DrillStart{"built_in_drill_with_model_targets", false, true},
                                           DrillStart{"site_drill", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A drill that draws a material whose program does not build in one of its variants (the one with
// shadow lookups, which the loading readies with the default settings) reaches its countdown with
// that variant undrawn, and the log says so once, not at every frame under the loading screen.
TEST(DrillWindow, AProgramThatDoesNotBuildIsReportedOnceAndHoldsNoCountdown) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under X";
    engine::App app;
    build_offline(app, 320, 180);
    const std::string logs = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Quorvex/logs";
    engine::render::MaterialExtension broken;
    broken.name = "broken_in_shadow";
    broken.fragment =
        "#if VARIANT_SHADOWS\n#error not in shadow\n#endif\n"
        "vec4 material_fragment(PbrInput pbr, vec4 color) { return color; }\n";
    const auto extension = app.world().resource_mut<engine::render::MaterialExtensions>().add(broken);
    app.add_systems(engine::OnEnter(GamePhase::LoadLevel), [extension](engine::World& world) {
        engine::render::Material material;
        material.extension = extension;
        auto handle = world.resource_mut<engine::asset::Assets<engine::render::Material>>().add(std::move(material));
        world.spawn(engine::render::Mesh3d{world.resource<quorvex::game::mesh::GlobalMeshes>().sphere},
                    engine::render::MeshMaterial3d{handle},
                    engine::StateScoped<GamePhase>{GamePhase::LoadLevel});
    });
    struct Script {
        int frame = 0;
        int loading_frames = 0;
        bool entered = false;
        bool counted_down = false;
    };
    Script script;
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        enter_once_loaded(world, script.entered, qv_config::game_config::GameSettings{});
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        if (phase && phase->value == GamePhase::LoadLevel) ++script.loading_frames;
        if (phase && phase->value == GamePhase::Countdown) {
            script.counted_down = true;
            world.send_event(engine::AppExit{0});
        }
        if (script.frame > 3000) world.send_event(engine::AppExit{1});
    });
    app.run();
    EXPECT_TRUE(script.counted_down) << "still loading after " << script.loading_frames << " frames";
    engine::log::flush();
    std::size_t reports = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logs, ec)) {
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);)
            reports += line.find("material extension \"broken_in_shadow\"") != std::string::npos;
    }
    EXPECT_EQ(reports, 1u) << "in " << logs << " over " << script.loading_frames << " frames of loading";
}

// A loading screen held up by a map still on its way: the frames under it draw the world while it
// has programs to build or first draws to make, and not at all once it has readied them, however
// long the map takes; the map's arrival brings new meshes and materials, which they ready in turn
// before the countdown. Frames are counted, not timed.
TEST(DrillWindow, AHeldLoadingScreenDrawsTheWorldOnlyWhileItHasSomethingToReady) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under X";
    qv_test::TestServer map;
    serve_held_map(map);
    engine::App app;
    build_offline(app, 320, 180, map.origin());
    const auto drill = held_map_drill();
    // Covered frames while the map is held: those that drew, and those after the world was readied.
    struct Script {
        int frame = 0;
        int loading_frames = 0;
        bool entered = false;
        bool released = false;
        int drawn_held = 0, readied_held = 0, drawn_after_readied = 0;
        int drawn_after_release = 0;
        bool pending_at_countdown = true;
    };
    Script script;
    // The render figures an update reads are those of the frame before it, drawn after its present.
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        enter_once_loaded(world, script.entered, drill);
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        const auto& drawn = world.resource<engine::render::RenderStats>().last_frame;
        if (phase && phase->value == GamePhase::LoadLevel && ++script.loading_frames > 1) {
            const bool drew = drawn.draw_calls > 0;
            if (!script.released) {
                script.drawn_held += drew;
                if (script.readied_held > 0) script.drawn_after_readied += drew;
                if (!drawn.ready_pending) ++script.readied_held;
                if (script.readied_held == 30) {
                    script.released = true;
                    map.release("map");
                }
            } else {
                script.drawn_after_release += drew;
            }
        }
        if (phase && phase->value == GamePhase::Countdown) {
            script.pending_at_countdown = drawn.ready_pending;
            world.send_event(engine::AppExit{0});
        }
        if (script.frame > 5000) world.send_event(engine::AppExit{1});
    });
    app.run();
    ASSERT_TRUE(script.released) << "the world under the cover was never readied";
    EXPECT_GT(script.drawn_held, 0) << "the decoys were never drawn";
    EXPECT_EQ(script.drawn_after_readied, 0) << "frames drew a readied world";
    EXPECT_GT(script.drawn_after_release, 0) << "the map's meshes were not drawn before the countdown";
    EXPECT_FALSE(script.pending_at_countdown);
}

// A loading screen held up by its map: once the world under it is readied and the picture is still,
// frames go on at their pace but are not presented; another window raised over the game's and
// lowered brings the loading screen back whole, and the map's arrival presents again while the
// world readies it. Presents are counted as the frame loop makes them, not timed.
TEST(DrillWindow, AStillLoadingScreenIsNotPresentedAgainUntilSomethingChanges) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under X";
    qv_test::TestServer map;
    serve_held_map(map);
    engine::App app;
    build_offline(app, 320, 180, map.origin());
    const auto drill = held_map_drill();

    enum class Stage { Held, Exposed, Released };
    struct Script {
        Stage stage = Stage::Held;
        int frame = 0;
        bool entered = false;
        int presents = 0, unpresented = 0, unpresented_in_a_row = 0;
        int presents_at_expose = 0, presents_at_release = 0, presents_loading_after_release = 0;
        bool counted_down = false;
        std::optional<qv_test::ScreenSample> before_expose, after_expose;
    };
    Script script;
    // The loading screen's background at both sides, between the drill information's bands, and
    // its blue text in the middle.
    auto areas = [](const qv_test::Area& w) {
        return std::vector<qv_test::Area>{{w.x + 4, w.y + w.height / 2 - 10, 40, 20},
                                          {w.x + w.width - 44, w.y + w.height / 2 - 10, 40, 20},
                                          {w.x + w.width / 2 - 60, w.y + w.height / 2 - 12, 120, 24}};
    };
    std::optional<qv_test::Area> window;
    // Each frame's present, or its absence, as the loop made it.
    app.add_systems(engine::Last, [&](engine::World& world) {
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        const bool loading_after_release =
            script.stage == Stage::Released && phase && phase->value == GamePhase::LoadLevel;
        world.resource_mut<engine::window::AfterPresent>().work.push_back([&, loading_after_release](engine::World& w) {
            if (w.resource<engine::window::StillPicture>().unpresented) {
                ++script.unpresented;
                ++script.unpresented_in_a_row;
                return;
            }
            ++script.presents;
            script.unpresented_in_a_row = 0;
            script.presents_loading_after_release += loading_after_release;
        });
    });
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        enter_once_loaded(world, script.entered, drill);
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        if (phase && phase->value == GamePhase::LoadLevel) {
            if (script.stage == Stage::Held && script.unpresented_in_a_row >= 30) {
                window = qv_test::window_area(world.resource<engine::window::WindowInfo>().native_handle);
                if (!window) {
                    ADD_FAILURE() << "the game's window is not on the screen";
                    world.send_event(engine::AppExit{1});
                    return;
                }
                script.before_expose = qv_test::read_screen(areas(*window));
                EXPECT_TRUE(qv_test::cover_and_uncover(*window));
                script.presents_at_expose = script.presents;
                script.stage = Stage::Exposed;
            } else if (script.stage == Stage::Exposed && script.presents > script.presents_at_expose &&
                       script.unpresented_in_a_row >= 10) {
                script.after_expose = qv_test::read_screen(areas(*window));
                script.presents_at_release = script.presents;
                script.stage = Stage::Released;
                map.release("map");
            }
        }
        if (phase && phase->value == GamePhase::Countdown) {
            script.counted_down = true;
            world.send_event(engine::AppExit{0});
        }
        if (script.frame > 5000) world.send_event(engine::AppExit{1});
    });
    app.run();
    ASSERT_EQ(script.stage, Stage::Released) << "presents " << script.presents << ", unpresented "
                                             << script.unpresented << ", at the expose " << script.presents_at_expose;
    EXPECT_TRUE(script.counted_down);
    EXPECT_GT(script.presents_loading_after_release, 0) << "the map's arrival was not presented under the cover";
    ASSERT_TRUE(script.before_expose && script.after_expose) << "the screen could not be read";
    const qv_test::Rgb text = script.before_expose->colours[2];
    EXPECT_TRUE(text.b > text.r + 10 && text.r < 60) << "no blue text in the middle: " << text;
    // The covering window was white: what it left is drawn again, as it was.
    for (std::size_t i = 0; i < script.before_expose->colours.size(); ++i) {
        const qv_test::Rgb before = script.before_expose->colours[i], after = script.after_expose->colours[i];
        EXPECT_LT(before.r, 60) << "area " << i << ": " << before;
        EXPECT_TRUE(after.near(before, 2)) << "area " << i << ": " << after << " after the expose, " << before
                                           << " before";
    }
}


// The assembled program, built by the real builder and stepped by hand in an offscreen window:
// it catches plugins that clash or are missing before anything reaches a player.

#include <gtest/gtest.h>

#include <unistd.h>

#include <httplib.h>

#include "qv_test/test_server.hpp"
#include "qv_test/silent_host.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/log/backend.hpp"
#include "engine/reflect/reflection.hpp"
#include "engine/state/state.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/key_code.hpp"
#include "engine/input/mouse.hpp"
#include "engine/reflect/reflection.hpp"
#include "engine/ui/style.hpp"
#include "engine/window/events.hpp"
#include "game/config/updater/live.hpp"
#include "game/game.hpp"
#include "game/webview/webview.hpp"
#include "interop/channel/channel.hpp"
#include "interop/types/app_message.hpp"
#include "documents.hpp"
#include "fixture_map.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/drill/submit.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/fps.hpp"
#include "quorvex/game/ui/hud.hpp"
#include "quorvex/game/ui/loading.hpp"
#include "quorvex/game/ui/menu.hpp"
#include "quorvex/game/ui/post_game.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "quorvex/game/target/target.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "quorvex/game/weapon/model/tracer.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/scene/scene.hpp"
#include "engine/app/schedule.hpp"
#include "engine/ecs/event.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "engine/window/frame_limiter.hpp"
#include "engine/window/plugin.hpp"
#include "game/config/sensitivity/sensitivity.hpp"
#include "game/config/updater/updater.hpp"
#include "qv_config/user_config/user_score.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/level/level.hpp"
#include "quorvex/game/physics/projectile.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/target/death.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace {

namespace fs = std::filesystem;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

class AssembledProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvassembled-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Nothing listens here: the update check and every web-service call fail at once.
        ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);
        ::setenv("QV_BACKEND_URL", "http://127.0.0.1:9", 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    engine::App build(qv_config::user_config::video::VideoSettings video = {}) {
        engine::App app;
        quorvex::game::build(app, quorvex::launch::LaunchOptions::from_process(0, nullptr), {}, {}, video);
        app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(16)));
        return app;
    }

    static const AppState& app_state(engine::App& app) {
        return app.world().resource<engine::State<AppState>>().get();
    }

    // Steps until the program has left Loading; the update check fails at once here, so loading
    // ends once the built-in assets are in, a few seconds at most.
    static bool leave_loading(engine::App& app) {
        for (int frame = 0; frame < 2000; ++frame) {
            app.update();
            if (!(app_state(app) == AppState::Loading)) return true;
            ::usleep(2000);
        }
        return false;
    }

    // Steps until `want` is entered, at most `frames` frames.
    static bool reach(engine::App& app, const AppState& want, int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            if (app_state(app) == want) return true;
            app.update();
            ::usleep(2000);
        }
        return app_state(app) == want;
    }

    static engine::Entity menu_button(engine::App& app, quorvex::game::ui::menu::MenuButton which) {
        for (auto [e, button] : app.world().query<engine::Entity, const quorvex::game::ui::menu::MenuButton&>())
            if (button == which) return e;
        return engine::Entity{};
    }

    // A left click in the middle of the node, as the window reports it.
    static void click(engine::App& app, engine::Entity node) {
        const auto& box = *app.world().get<engine::ui::ComputedNode>(node);
        app.world().send_event(engine::window::CursorMoved{box.x + box.width / 2, box.y + box.height / 2});
        // Stepped by hand, the program has no window loop to feed its input: press as that loop does.
        auto& buttons = app.world().resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>();
        buttons.press(engine::input::MouseButton::Left);
        app.update();
        buttons.clear();
        buttons.release(engine::input::MouseButton::Left);
        app.update();
        buttons.clear();
    }

    // A key pressed and released, as the window loop reports it.
    static void press_key(engine::App& app, engine::input::KeyCode key) {
        auto& keys = app.world().resource_mut<engine::input::ButtonInput<engine::input::KeyCode>>();
        keys.press(key);
        app.update();
        keys.clear();
        keys.release(key);
        app.update();
        keys.clear();
    }

    // A left click wherever the pointer is: a shot once a drill runs.
    static void fire(engine::App& app) {
        auto& buttons = app.world().resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>();
        buttons.press(engine::input::MouseButton::Left);
        app.update();
        buttons.clear();
        buttons.release(engine::input::MouseButton::Left);
        app.update();
        buttons.clear();
    }

    static std::optional<GamePhase> phase(engine::App& app) {
        const auto* state = app.world().get_resource<engine::State<GamePhase>>();
        return state ? std::optional(state->get()) : std::nullopt;
    }

    static bool reach_phase(engine::App& app, GamePhase want, int frames) {
        for (int frame = 0; frame < frames && phase(app) != want; ++frame) {
            app.update();
            ::usleep(2000);
        }
        return phase(app) == want;
    }

    static bool has_text(engine::App& app, std::string_view content) {
        for (const auto& text : app.world().query<const engine::ui::Text&>())
            if (text.text == content) return true;
        return false;
    }

    // Every text shown under `node`, its spans included, joined in order.
    static std::string text_under(engine::App& app, engine::Entity node) {
        std::string out;
        if (const auto* text = app.world().get<engine::ui::Text>(node)) out += text->text;
        if (const auto* span = app.world().get<engine::ui::TextSpan>(node)) out += span->text;
        if (const auto* children = app.world().get<engine::Children>(node))
            for (engine::Entity child : children->entities) out += text_under(app, child);
        return out;
    }

    // The standard button whose label is `label`, or no entity.
    static engine::Entity button(engine::App& app, std::string_view label) {
        for (auto [e, b] : app.world().query<engine::Entity, const quorvex::game::ui::components::button::QvButton&>())
            if (text_under(app, e) == label) return e;
        return engine::Entity{};
    }

    // The places of the targets in play, in query order.
    static std::vector<glm::vec3> target_places(engine::App& app) {
        std::vector<glm::vec3> out;
        for (auto [e, target, transform] :
             app.world().query<engine::Entity, const quorvex::game::target::Target&, const engine::Transform&,
                               engine::Without<quorvex::game::Disabled>>())
            out.push_back(transform.translation);
        return out;
    }

    static engine::Duration drill_time(engine::App& app) {
        return app.world().resource<quorvex::game::drill::GameDuration>().timer.elapsed();
    }

    // A one-second drill document of the service at `url`, as its page sends it.
    static qv_config::json::Value site_document(const std::string& url) {
        namespace compat = qv_config::compat_test;
        qv_config::json::Value document = compat::base_document();
        compat::set(document, "duration", qv_config::json::Value(std::int64_t{1}));
        compat::set(document, "origin_url", qv_config::json::Value(url + "/app"));
        return document;
    }

    // Steps, in wall time, until the submitted run has led back to the site.
    static bool back_to_the_site(engine::App& app) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(app_state(app) == AppState::Webview) && std::chrono::steady_clock::now() < deadline) {
            app.update();
            ::usleep(5000);
        }
        return app_state(app) == AppState::Webview;
    }

    fs::path root_;
};

TEST_F(AssembledProgram, LoadsAndLeavesTheLoadingScreen) {
    auto app = build();
    const auto& registry = app.world().resource<engine::reflect::TypeRegistry>();
    for (const char* path : {"quorvex::game::target::gltf::TargetLoadIndex", "quorvex::game::target::Target",
                             "quorvex::game::target::spawning::TargetSpawner",
                             "quorvex::game::target::independent_xyz::IndependentXYZ", "quorvex::game::weapon::Loadout"}) {
        EXPECT_NE(registry.get(path), nullptr) << path << " is not registered for reflection";
    }
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    EXPECT_FALSE(app_state(app) == AppState::ErrorReport);
}

// No site can be shown (this program has no site view, or the site does not answer): loading
// ends at the built-in drill menu, whose cards start their drills.
TEST_F(AssembledProgram, WithoutTheSiteLoadingEndsAtTheMenuWhoseCardsStartTheBuiltInDrills) {
    using quorvex::game::ui::menu::MenuButton;
    auto app = build();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    ASSERT_TRUE(reach(app, AppState::Menu, 50));
    app.update();

    const engine::Entity first = menu_button(app, MenuButton::Vovididu);
    const engine::Entity second = menu_button(app, MenuButton::MovementReadingElite);
    ASSERT_TRUE(app.world().contains(first));
    ASSERT_TRUE(app.world().contains(menu_button(app, MenuButton::Exit)));
    EXPECT_EQ(text_under(app, first), "Vovididu\nPrevious: 0 Kills\nBest: 0 Kills");
    EXPECT_EQ(text_under(app, second), "Movement Reading Elite\nPrevious: 0 Hits\nBest: 0 Hits");
    // The first card has no colour of its own until its first frame.
    EXPECT_EQ(app.world().get<engine::ui::BackgroundColor>(first)->color,
              quorvex::game::ui::palette::primary);

    // Straight after a drill has ended, a click on a card only chooses the drill.
    auto& settings = app.world().resource_mut<qv_config::game_config::GameSettings>();
    settings = qv_config::game_config::GameSettings{};
    app.world().resource_mut<quorvex::game::drill::GameDuration>().ended_at =
        app.world().resource<engine::Time<>>().elapsed();
    click(app, second);
    EXPECT_TRUE(app_state(app) == AppState::Menu);
    EXPECT_TRUE(app.world().resource<qv_config::game_config::GameSettings>() ==
                qv_config::game_config::GameSettings::tracking());

    for (int frame = 0; frame < 130; ++frame) app.update();
    click(app, first);
    ASSERT_TRUE(reach(app, AppState::InGame(false, false), 5));
    EXPECT_TRUE(app.world().resource<qv_config::game_config::GameSettings>() == qv_config::game_config::GameSettings{});
    // Leaving the menu takes its nodes with it.
    EXPECT_FALSE(app.world().contains(first));
}

// A settings change while the level loads, and another during the countdown, leave one HUD and one
// frame counter: the change rebuilds what exists and never adds a second copy.
TEST_F(AssembledProgram, SettingsChangesAroundADrillStartBuildTheHudOnce) {
    using quorvex::game::state::GamePhase;
    using quorvex::game::ui::menu::MenuButton;
    auto app = build();
    // Written in the one frame the level loads in, where the settings check sees it.
    app.add_systems(engine::Update,
                    engine::system([](engine::Option<engine::Res<engine::State<GamePhase>>> state,
                                      engine::ResMut<qv_config::user_config::UserSettings> settings,
                                      engine::Local<bool> done) {
                        if (*done || !state || (*state)->get() != GamePhase::LoadLevel) return;
                        settings->hud.status_bar_size = 1.0f;
                        *done = true;
                    }).before(quorvex::game::config::updater::check_user_settings));
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    ASSERT_TRUE(reach(app, AppState::Menu, 50));
    for (int frame = 0; frame < 130; ++frame) app.update();
    click(app, menu_button(app, MenuButton::Vovididu));
    ASSERT_TRUE(reach(app, AppState::InGame(false, false), 5));

    auto phase = [&] { return app.world().resource<engine::State<GamePhase>>().get(); };
    auto count = [&]<class Marker>() {
        std::size_t n = 0;
        for ([[maybe_unused]] engine::Entity e : app.world().query<engine::Entity, engine::With<Marker>>()) ++n;
        return n;
    };
    for (int frame = 0; frame < 2000 && phase() != GamePhase::Countdown; ++frame) {
        app.update();
        ::usleep(2000);
    }
    ASSERT_EQ(app.world().resource<qv_config::user_config::UserSettings>().hud.status_bar_size, 1.0f)
        << "no change while the level loaded";
    ASSERT_EQ(phase(), GamePhase::Countdown);
    for (int frame = 0; frame < 3; ++frame) app.update();
    const std::size_t huds = count.operator()<quorvex::game::ui::hud::Hud>();
    EXPECT_GT(huds, 0u);
    EXPECT_EQ(count.operator()<quorvex::game::ui::fps::FpsText>(), 1u);

    EXPECT_EQ(count.operator()<quorvex::game::weapon::model::WeaponModel>(), 1u);
    const std::size_t tracers = count.operator()<quorvex::game::weapon::model::tracer::BulletTracer>();

    app.world().resource_mut<qv_config::user_config::UserSettings>().hud.status_bar_size = 1.2f;
    for (int frame = 0; frame < 3; ++frame) app.update();
    EXPECT_EQ(count.operator()<quorvex::game::ui::hud::Hud>(), huds);
    EXPECT_EQ(count.operator()<quorvex::game::ui::fps::FpsText>(), 1u);
    EXPECT_EQ(count.operator()<quorvex::game::weapon::model::WeaponModel>(), 1u);
    EXPECT_EQ(count.operator()<quorvex::game::weapon::model::tracer::BulletTracer>(), tracers);

    // The weapon follows its settings: hidden, then shown again, once each.
    app.world().resource_mut<qv_config::user_config::UserSettings>().visual.show_weapon = false;
    for (int frame = 0; frame < 3; ++frame) app.update();
    EXPECT_EQ(count.operator()<quorvex::game::weapon::model::WeaponModel>(), 0u);
    EXPECT_EQ(count.operator()<quorvex::game::weapon::model::tracer::BulletTracer>(), 0u);
    app.world().resource_mut<qv_config::user_config::UserSettings>().visual.show_weapon = true;
    for (int frame = 0; frame < 3; ++frame) app.update();
    EXPECT_EQ(count.operator()<quorvex::game::weapon::model::WeaponModel>(), 1u);
    EXPECT_EQ(count.operator()<quorvex::game::weapon::model::tracer::BulletTracer>(), tracers);
}

// The anisotropy read from video.json at start reaches the samplers when the first level has
// loaded, without any change of the settings.
TEST_F(AssembledProgram, TheStoredAnisotropyReachesTheSamplersOnceTheLevelHasLoaded) {
    using quorvex::game::ui::menu::MenuButton;
    qv_config::user_config::video::VideoSettings video;
    video.anisotropic_filtering = 2;
    auto app = build(video);
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    ASSERT_TRUE(reach(app, AppState::Menu, 50));
    app.update();
    click(app, menu_button(app, MenuButton::Vovididu));
    ASSERT_TRUE(reach(app, AppState::InGame(false, false), 5));
    ASSERT_TRUE(reach_phase(app, GamePhase::Countdown, 2000)) << "the level did not load";
    EXPECT_EQ(app.world().resource<engine::render::ImageAnisotropy>().value, 2);
}

// With a site view in the program, a site that does not answer also leads to the menu.
TEST_F(AssembledProgram, AnUnreachableSiteLeadsToTheMenu) {
    auto app = build();
    app.world().init_resource<quorvex::game::ui::menu::SiteViewAvailable>();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    EXPECT_TRUE(app_state(app) == AppState::Webview);
    EXPECT_TRUE(reach(app, AppState::Menu, 1000));
}

// A web service at an address the site view does not show (plain http to another machine) leads
// to the menu at once: neither the site check nor the sensitivity download asks it for anything,
// on the first entry to the site state or a later one.
TEST_F(AssembledProgram, AServiceTheSiteViewDoesNotShowIsNeverAsked) {
    qv_test::SilentHost refused("127.0.0.2");
    ::setenv("QV_BACKEND_URL", ("http://127.0.0.2:" + std::to_string(refused.port())).c_str(), 1);
    auto app = build();
    app.world().init_resource<quorvex::game::ui::menu::SiteViewAvailable>();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    for (int entry = 1; entry <= 2; ++entry) {
        SCOPED_TRACE(entry);
        EXPECT_TRUE(app_state(app) == AppState::Webview);
        EXPECT_TRUE(reach(app, AppState::Menu, 3));
        for (int frame = 0; frame < 100; ++frame) app.update();
        app.world().resource_mut<engine::NextState<AppState>>().set(AppState::Webview);
        app.update();
    }
    // Time for connections made by the tasks of the input/output pool.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(refused.connections(), 0);
}

namespace {

// A stand-in for the web service whose answers are held back until it is let go: each request
// waits, counted, as for a service that takes the connection and says nothing.
struct HeldSite : qv_test::TestServer {
    HeldSite() {
        page("/", "site");
        hold("/");
    }
    std::string url() const { return origin("localhost"); }
    int asked() { return hits("/"); }
    void release() { TestServer::release("/"); }
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// A site check that got no answer in time is not waited on again: each later exit to the site
// state reaches the menu at once, while the site is asked again behind it, one try at a time. Once
// the stand-in answers that try, a later exit stays with the site.
TEST_F(AssembledProgram, ASiteCheckNeverAnsweredIsNotWaitedOnAgain) {
    using namespace std::chrono_literals;
    HeldSite site;
    ::setenv("QV_BACKEND_URL", site.url().c_str(), 1);
    auto app = build();
    app.world().init_resource<quorvex::game::ui::menu::SiteViewAvailable>();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    const auto step_until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            app.update();
            ::usleep(5000);
        }
        return done();
    };
    // The check's own time limit, on the real clock.
    ASSERT_TRUE(step_until([&] { return app_state(app) == AppState::Menu; }, 60s));
    const auto exit_to_site = [&] {
        app.world().resource_mut<engine::NextState<AppState>>().set(AppState::Webview);
        app.update();
    };
    for (int exit = 1; exit <= 2; ++exit) {
        SCOPED_TRACE(exit);
        exit_to_site();
        EXPECT_TRUE(reach(app, AppState::Menu, 3));
        if (exit == 1) {
            EXPECT_TRUE(step_until([&] { return site.asked() == 2; }, 10s)) << "no try behind the menu";
        }
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(site.asked(), 2) << "a second try while the first was out";

    site.release();
    ASSERT_TRUE(step_until([&] { return !app.world().contains_resource<quorvex::game::webview::SiteOutOfTime>(); }, 30s))
        << "the try that was answered did not count";
    exit_to_site();
    for (int frame = 0; frame < 100; ++frame) app.update();
    EXPECT_TRUE(app_state(app) == AppState::Webview) << "the answering site was left";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "The site cannot be reached (Timeout was reached"), 1U) << log;
    EXPECT_EQ(count(log, "The site did not answer in time earlier in this run: showing the built-in drill menu "
                         "while the site is asked again"),
              1U)
        << log;
    EXPECT_EQ(count(log, "The site answers again: it shows at the next entry"), 1U) << log;
}

// Offline play from start to end: the menu's card starts its built-in drill, the keys go through
// the input actions (fire starts the countdown, the pause key pauses and resumes), the drill plays
// to its post-game panel without sending anything, its run already kept in the scores file, the
// pause key leaves it, and the menu shows the run as the card's previous and best score.
TEST_F(AssembledProgram, OfflineABuiltInDrillPlaysFromTheMenuToItsEndAndItsScoreShowsThere) {
    using quorvex::game::ui::menu::MenuButton;
    auto app = build();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    ASSERT_TRUE(reach(app, AppState::Menu, 50));
    app.update();
    click(app, menu_button(app, MenuButton::Vovididu));
    ASSERT_TRUE(reach(app, AppState::InGame(false, false), 5));
    // The level loads under its cover.
    const auto covers = app.world().query<engine::Entity, engine::With<quorvex::game::ui::loading::LoadingScreen>>();
    EXPECT_EQ(covers.count(), 1u);
    ASSERT_TRUE(reach_phase(app, GamePhase::Countdown, 1000)) << "the level did not load";
    EXPECT_TRUE(has_text(app, "Vovididu"));
    EXPECT_TRUE(has_text(app, "FIRE TO START"));

    press_key(app, engine::input::KeyCode::Escape);
    EXPECT_TRUE(app_state(app) == AppState::InGame(true, false));
    EXPECT_TRUE(has_text(app, "PAUSED"));
    press_key(app, engine::input::KeyCode::Escape);
    EXPECT_TRUE(app_state(app) == AppState::InGame(false, false));

    fire(app);
    ASSERT_TRUE(reach_phase(app, GamePhase::Play, 200)) << "the countdown did not run out";
    for (int shot = 0; shot < 3; ++shot) fire(app);
    EXPECT_GT(app.world().resource<quorvex::game::stats::Stats>().shots, 0u);
    // The first-person weapon hangs under the camera, its scene fitted with the muzzle flash, and
    // the shots kick it back.
    {
        using quorvex::game::weapon::model::WeaponModel;
        auto models = app.world().query<engine::Entity, engine::With<WeaponModel>>();
        ASSERT_EQ(models.count(), 1u);
        const engine::Entity model = models.get_single().value();
        EXPECT_TRUE(app.world().has<engine::scene::SceneInstanceReady>(model));
        using quorvex::game::weapon::model::MuzzleFlash;
        const auto flashes = app.world().query<engine::Entity, engine::With<MuzzleFlash>>();
        EXPECT_EQ(flashes.count(), 1u);
        EXPECT_GT(app.world().get<engine::Transform>(model)->translation.z, 0.0f);
    }
    // The kills a player makes in the rest of the minute, and the minute itself, go by at once.
    app.world().resource_mut<quorvex::game::stats::Stats>().kills = 7;
    auto& clock = app.world().resource_mut<quorvex::game::drill::GameDuration>().timer;
    clock.set_elapsed(clock.duration() - engine::Duration::from_millis(20));
    ASSERT_TRUE(reach_phase(app, GamePhase::PostGame, 10));
    app.update();
    EXPECT_FALSE(app.world().resource<quorvex::game::drill::submit::PostGameTask>().task.has_value());
    const auto screens = app.world().query<engine::Entity, engine::With<quorvex::game::ui::post_game::PostGameScreen>>();
    EXPECT_EQ(screens.count(), 1u);
    EXPECT_TRUE(has_text(app, "7 Kills"));
    // Kept while its panel shows, which may be the last thing the program shows.
    const auto saved = [&] {
        std::ifstream file(root_ / "quorvex-demo" / "scores.json");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    EXPECT_NE(saved().find("\"kills\":7"), std::string::npos) << saved();

    press_key(app, engine::input::KeyCode::Escape);
    ASSERT_TRUE(reach(app, AppState::Menu, 50));
    app.update();
    EXPECT_EQ(text_under(app, menu_button(app, MenuButton::Vovididu)), "Vovididu\nPrevious: 7 Kills\nBest: 7 Kills");
    EXPECT_EQ(text_under(app, menu_button(app, MenuButton::MovementReadingElite)),
              "Movement Reading Elite\nPrevious: 0 Hits\nBest: 0 Hits");
    EXPECT_NE(saved().find("\"kills\":7"), std::string::npos) << saved();
}

// The loading screen's frames show nothing new: they are paced, and so many of them drawn so fast
// must not make the counter over "FIRE TO START" read thousands. From the fade at the countdown on,
// play keeps the player's cap (none here) and the counter shows the rate of the drill's own frames.
TEST_F(AssembledProgram, LoadingFramesArePacedAndTheCounterAtFireToStartReadsTheDrillsFrames) {
    using quorvex::game::ui::menu::MenuButton;
    auto app = build();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    ASSERT_TRUE(reach(app, AppState::Menu, 50));
    app.update();
    // Frames that draw next to nothing, 20,000 a second.
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_micros(50)));
    click(app, menu_button(app, MenuButton::Vovididu));
    ASSERT_TRUE(reach(app, AppState::InGame(false, false), 5));
    ASSERT_TRUE(reach_phase(app, GamePhase::LoadLevel, 5));
    EXPECT_TRUE(app.world().contains_resource<engine::window::CoveredFrameLimit>());
    ASSERT_TRUE(reach_phase(app, GamePhase::Countdown, 1000)) << "the level did not load";
    EXPECT_FALSE(app.world().contains_resource<engine::window::CoveredFrameLimit>());
    EXPECT_EQ(app.world().resource<engine::window::FramerateLimit>(), engine::window::FramerateLimit::off());
    // The countdown's first frame, which may stay up a while, shows no rate of the loading's frames.
    {
        auto counters = app.world().query<engine::Entity, engine::With<quorvex::game::ui::fps::FpsText>>();
        ASSERT_EQ(counters.count(), 1u);
        EXPECT_EQ(text_under(app, counters.get_single().value()), " FPS");
    }

    // The drill's frames, 40 a second.
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(25)));
    for (int frame = 0; frame < 10; ++frame) app.update();
    EXPECT_TRUE(has_text(app, "FIRE TO START"));
    auto counters = app.world().query<engine::Entity, engine::With<quorvex::game::ui::fps::FpsText>>();
    ASSERT_EQ(counters.count(), 1u);
    EXPECT_EQ(text_under(app, counters.get_single().value()), "40 FPS");
}

// The pause screen over a running drill: the drill clock and its moving targets stand still behind
// it and shots go nowhere; "Restart" counts the drill down again, and "Exit to menu" leaves it for
// the built-in menu when the site cannot be shown.
TEST_F(AssembledProgram, PausedDuringPlayTheDrillStandsStillAndThePauseMenuRestartsOrLeavesIt) {
    using quorvex::game::ui::menu::MenuButton;
    auto app = build();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    ASSERT_TRUE(reach(app, AppState::Menu, 50));
    app.update();
    // The drill whose targets move.
    click(app, menu_button(app, MenuButton::MovementReadingElite));
    ASSERT_TRUE(reach_phase(app, GamePhase::Countdown, 1000)) << "the level did not load";
    fire(app);
    ASSERT_TRUE(reach_phase(app, GamePhase::Play, 200)) << "the countdown did not run out";
    for (int frame = 0; frame < 10; ++frame) app.update();
    ASSERT_FALSE(target_places(app).empty());

    press_key(app, engine::input::KeyCode::Escape);
    ASSERT_TRUE(app_state(app) == AppState::InGame(true, false));
    const engine::Duration clock = drill_time(app);
    const std::vector<glm::vec3> places = target_places(app);
    const std::uint32_t shots = app.world().resource<quorvex::game::stats::Stats>().shots;
    for (int frame = 0; frame < 30; ++frame) {
        app.update();
        ::usleep(1000);
    }
    EXPECT_EQ(drill_time(app), clock);
    EXPECT_EQ(target_places(app), places);
    // A click on the backdrop is no shot.
    app.world().send_event(engine::window::CursorMoved{4, 4});
    fire(app);
    EXPECT_EQ(app.world().resource<quorvex::game::stats::Stats>().shots, shots);

    // Resumed, the drill goes on from where it stood.
    click(app, button(app, "Resume"));
    ASSERT_TRUE(app_state(app) == AppState::InGame(false, false));
    for (int frame = 0; frame < 5; ++frame) app.update();
    EXPECT_GT(drill_time(app), clock);
    EXPECT_NE(target_places(app), places);

    press_key(app, engine::input::KeyCode::Escape);
    click(app, button(app, "Restart"));
    EXPECT_TRUE(app_state(app) == AppState::InGame(false, false));
    EXPECT_EQ(phase(app), GamePhase::Countdown);
    EXPECT_FALSE(app.world().contains(button(app, "Resume")));
    // A restarted drill counts down without waiting for fire.
    ASSERT_TRUE(reach_phase(app, GamePhase::Play, 400));
    EXPECT_LT(drill_time(app), clock);

    press_key(app, engine::input::KeyCode::Escape);
    click(app, button(app, "Exit to menu"));
    ASSERT_TRUE(reach(app, AppState::Menu, 50));
    app.update();
    EXPECT_FALSE(phase(app).has_value());
    EXPECT_TRUE(target_places(app).empty());
    EXPECT_TRUE(app.world().contains(menu_button(app, MenuButton::MovementReadingElite)));
}

// The error screen's way back leads to the built-in menu when the site does not answer.
TEST_F(AssembledProgram, TheErrorScreensWayBackLeadsToTheMenuWhenTheSiteDoesNotAnswer) {
    using quorvex::game::ui::error_report::ErrorKind;
    using quorvex::game::ui::error_report::ErrorReport;
    auto app = build();
    app.world().init_resource<quorvex::game::ui::menu::SiteViewAvailable>();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    ASSERT_TRUE(reach(app, AppState::Menu, 1000));

    app.world().insert_resource(ErrorReport{"Failed to download map file", ErrorKind::Network});
    app.world().resource_mut<engine::NextState<AppState>>().set(AppState::ErrorReport);
    ASSERT_TRUE(reach(app, AppState::ErrorReport, 5));
    app.update();
    EXPECT_TRUE(has_text(app, "A network error has occurred."));
    click(app, button(app, "Back to menu"));
    EXPECT_TRUE(reach(app, AppState::Menu, 1000));
    EXPECT_FALSE(has_text(app, "A network error has occurred."));
}

} // namespace
namespace {

// The web service of a played drill: its site answers, and every performance record is kept.
struct PerformanceService : qv_test::TestServer {
    static constexpr const char* performance_path = "/api/v1/performance";
    PerformanceService() {
        page("/", "site");
        serve_fixture_map(*this);
        on(performance_path, [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
    }
    // By the name a web service on this machine is shown under: the program asks a service at an
    // address the site view does not show for nothing and plays offline.
    std::string url() const { return origin("localhost"); }
    std::optional<std::pair<std::string, std::string>> record() {
        const auto last = TestServer::last(performance_path);
        if (!last || last->body.empty()) return std::nullopt;
        return std::pair{last->body, last->header("QVKey")};
    }
};

}  // namespace

// The whole walk of a site drill: the site sends a drill document, the program converts and plays
// it, submits the run to the web service and, once accepted, opens the site at the drill's summary.
TEST_F(AssembledProgram, ADrillFromAServiceDocumentIsPlayedSubmittedAndTheSiteOpensAtItsSummary) {
    namespace json = qv_config::json;
    namespace compat = qv_config::compat_test;
    using quorvex::interop::types::AppMessage;
    PerformanceService service;
    ::setenv("QV_BACKEND_URL", service.url().c_str(), 1);
    auto app = build();
    // The site is offered as on a desktop; this window has nothing to show it in, so the walk
    // goes on without a view while the program's state is the site's.
    app.world().init_resource<quorvex::game::ui::menu::SiteViewAvailable>();
    ASSERT_TRUE(leave_loading(app));
    ASSERT_TRUE(reach(app, AppState::Webview, 50));
    for (int frame = 0; frame < 100; ++frame) app.update();
    ASSERT_TRUE(app_state(app) == AppState::Webview) << "the answering site was left";

    json::Value document = site_document(service.url());
    compat::set(document, "post_drill_data", compat::parse(R"({"source":"walk"})"));
    app.world().resource<quorvex::interop::AppMessageSender>().send(AppMessage{AppMessage::StartGame{document}});
    ASSERT_TRUE(reach(app, AppState::InGame(false, false), 20));
    ASSERT_TRUE(reach_phase(app, GamePhase::Countdown, 200));

    // Fire starts the drill; it ends on its own after a second of play.
    auto& buttons = app.world().resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>();
    buttons.press(engine::input::MouseButton::Left);
    app.update();
    buttons.clear();
    buttons.release(engine::input::MouseButton::Left);
    app.update();
    buttons.clear();
    ASSERT_TRUE(reach_phase(app, GamePhase::Play, 400));
    ASSERT_TRUE(reach_phase(app, GamePhase::PostGame, 90)) << "a one-second drill still playing";
    ASSERT_TRUE(back_to_the_site(app));
    const auto record = service.record();
    ASSERT_TRUE(record.has_value());
    const auto& [body, key] = *record;
    EXPECT_EQ(key, quorvex::game::drill::submit::performance_signature(
                       quorvex::game::drill::submit::default_performance_key, body));
    EXPECT_NE(body.find(R"("game_id":5261,)"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("source":"walk")"), std::string::npos) << body;
    const auto& store = app.world().resource<quorvex::game::webview::WebviewStore>();
    EXPECT_EQ(quorvex::game::webview::site_address(store), service.url() + "/app#DRILL_SUMMARY");
}

TEST_F(AssembledProgram, TheProgramsComponentsAndRecordsAreReachableByName) {
    auto app = build();
    const auto& registry = app.world().resource<engine::reflect::TypeRegistry>();
    for (const char* path : {"quorvex::game::target::gltf::TargetLoadIndex", "quorvex::game::target::Target",
                             "quorvex::game::target::spawning::TargetSpawner",
                             "quorvex::game::target::independent_xyz::IndependentXYZ",
                             "quorvex::game::util::spring::Spring<f32>", "quorvex::game::util::spring::Spring<glm::vec2>",
                             "quorvex::game::util::spring::Spring<glm::vec3>",
                             "quorvex::game::player::Player", "quorvex::game::weapon::Loadout",
                             "qv_config::game_config::level::PointVolume", "qv_config::game_config::level::CuboidVolume",
                             "qv_config::user_score::UserScore"})
        EXPECT_NE(registry.get(path), nullptr) << path;
}

// What the systems read from the first frame on is there before it, and the events they send
// have somewhere to go.
TEST_F(AssembledProgram, StartsWithEveryResourceAndEventTypeItsSystemsUse) {
    auto app = build();
    auto& world = app.world();
    namespace g = quorvex::game;
    EXPECT_TRUE(world.contains_resource<engine::window::FramerateLimit>());
    EXPECT_TRUE(world.contains_resource<engine::ChannelSender<quorvex::interop::types::AppMessage>>());
    EXPECT_TRUE(world.contains_resource<quorvex::launch::LaunchOptions>());
    EXPECT_TRUE(world.contains_resource<qv_config::game_config::GameSettings>());
    EXPECT_TRUE(world.contains_resource<g::input::ActionState>());
    EXPECT_TRUE(world.contains_resource<g::input::InputMap>());
    EXPECT_TRUE(world.contains_resource<qv_config::user_config::UserSettings>());
    EXPECT_TRUE(world.contains_resource<qv_config::user_config::video::VideoSettings>());
    EXPECT_TRUE(world.contains_resource<qv_config::user_score::UserScore>());
    EXPECT_TRUE(world.contains_resource<g::config::sensitivity::SensitivitySync>());
    EXPECT_TRUE(world.contains_resource<g::drill::GameDuration>());
    EXPECT_TRUE(world.contains_resource<g::drill::DynamicTargetModifiers>());
    EXPECT_TRUE(world.contains_resource<g::stats::Stats>());
    EXPECT_TRUE(world.contains_resource<g::stats::DrillDiagnostics>());
    EXPECT_TRUE(world.contains_resource<g::level::MapLoading>());
    EXPECT_TRUE(world.contains_resource<g::drill::submit::PostGameTask>());
    EXPECT_TRUE(world.contains_resource<g::config::updater::TemporaryWindowState>());

    // Focused the loop runs flat out; unfocused it waits for user or window events, at most 1/60 s.
    ASSERT_TRUE(world.contains_resource<engine::window::UpdateSettings>());
    const auto& update = world.resource<engine::window::UpdateSettings>();
    EXPECT_EQ(update.focused_mode.kind, engine::window::UpdateMode::continuous().kind);
    EXPECT_EQ(update.unfocused_mode.kind, engine::window::UpdateMode::Kind::Reactive);
    EXPECT_EQ(update.unfocused_mode.wait, std::chrono::nanoseconds(1'000'000'000 / 60));
    EXPECT_TRUE(update.unfocused_mode.react_to_user_events);
    EXPECT_TRUE(update.unfocused_mode.react_to_window_events);
    EXPECT_FALSE(update.unfocused_mode.react_to_device_events);
    // 128 fixed steps a second.
    EXPECT_EQ(world.resource<engine::Time<engine::Fixed>>().timestep(), engine::Duration::from_nanos(7'812'500));

    EXPECT_TRUE(world.contains_resource<engine::Events<g::player::BulletHitEvent>>());
    EXPECT_TRUE(world.contains_resource<engine::Events<g::physics::projectile::SpawnBulletProjectile>>());
    EXPECT_TRUE(world.contains_resource<engine::Events<g::target::death::SpawnTargetDeath>>());
    EXPECT_TRUE(world.contains_resource<engine::Events<g::target::TargetSpawnEvent>>());
    EXPECT_TRUE(world.contains_resource<engine::Events<g::weapon::ClipEmpty>>());
}

// The stored video settings shape the frame limit and the sun's shadow map from the first frame.
TEST_F(AssembledProgram, StoredFrameCapAndShadowQualityHoldFromTheStart) {
    const auto engine_shadow_map = engine::render::DirectionalLightShadowMap{}.size;
    struct Case {
        std::optional<std::uint32_t> max_fps;
        std::uint8_t shadows;
        std::optional<std::chrono::nanoseconds> frame_time;
        std::uint32_t shadow_map;
    };
    const Case cases[] = {
        {std::nullopt, 0, std::nullopt, engine_shadow_map},
        {144, 1, std::chrono::nanoseconds(1'000'000'000 / 144), 1024},
        {60, 2, std::chrono::nanoseconds(1'000'000'000 / 60), 4096},
        {std::nullopt, 3, std::nullopt, 4096},
    };
    for (const auto& c : cases) {
        qv_config::user_config::video::VideoSettings video;
        video.max_fps = c.max_fps;
        video.shadows = c.shadows;
        auto app = build(video);
        const auto label = testing::Message() << "max_fps " << c.max_fps.value_or(0) << ", shadows " << int(c.shadows);
        const auto& limit = app.world().resource<engine::window::FramerateLimit>();
        EXPECT_EQ(limit.frame_time.has_value(), c.frame_time.has_value()) << label;
        if (limit.frame_time && c.frame_time) {
            EXPECT_NEAR(double(limit.frame_time->count()), double(c.frame_time->count()), 1.0) << label;
        }
        EXPECT_EQ(app.world().resource<engine::render::DirectionalLightShadowMap>().size, c.shadow_map) << label;
    }
}

// A frame of play: looking, then moving the targets and their colliders, then shooting, then the
// hits, with what shows the hits after them; in the fixed step the targets' chain and the bullets.
TEST_F(AssembledProgram, AFrameOfPlayRunsItsSystemsInTheirOrder) {
    auto app = build();
    // The orders are settled when a schedule first runs; three frames hold fixed steps too.
    for (int frame = 0; frame < 3; ++frame) app.update();
    auto& schedules = app.world().resource_mut<engine::Schedules>();
    const auto at = [](const std::vector<std::string>& names, std::string_view name) -> long {
        // A system is named by its path, template arguments included: match the last part.
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string_view full = names[i];
            full = full.substr(0, full.find('<'));
            if (full.ends_with(name) && (full.size() == name.size() || full[full.size() - name.size() - 1] == ':'))
                return long(i);
        }
        ADD_FAILURE() << name << " is not scheduled";
        return -1;
    };
    const auto update = schedules.get(engine::Update)->system_names();
    const char* frame[] = {"weapon_clip", "player_controller", "sights_controller", "target_interpolate",
                           "apply_collider_changes", "update_query_pipeline", "player_shoot", "process_bullet",
                           "score_update"};
    for (std::size_t i = 1; i < std::size(frame); ++i)
        EXPECT_LT(at(update, frame[i - 1]), at(update, frame[i])) << frame[i - 1] << " before " << frame[i];
    for (const char* after_shot : {"bullet_spawn", "bullet_holes", "bullet_holes_update", "update_rtc_animation",
                                   "weapon_shoot_animation", "weapon_sway", "weapon_muzzle", "weapon_sounds",
                                   "tracer_fire"})
        EXPECT_LT(at(update, "player_shoot"), at(update, after_shot)) << after_shot;
    EXPECT_LT(at(update, "tracer_fire"), at(update, "tracer_update"));
    // The projectile dots are placed where this frame draws their bullets.
    EXPECT_LT(at(update, "interpolate_positions"), at(update, "update_particles"));
    for (const char* after_hits : {"update_bar", "accuracy_update", "clip_ui_update", "objective_bar_update"})
        EXPECT_LT(at(update, "process_bullet"), at(update, after_hits)) << after_hits;
    for (const char* clock : {"duration_update", "objective_bar_update_arrow"})
        EXPECT_LT(at(update, "game_duration"), at(update, clock)) << clock;

    const auto fixed = schedules.get(engine::FixedUpdate)->system_names();
    EXPECT_LT(at(fixed, "target_misses"), at(fixed, "target_controller"));
    EXPECT_LT(at(fixed, "target_controller"), at(fixed, "independent_xyz_movement"));
    EXPECT_LT(at(fixed, "target_controller"), at(fixed, "bullet_update"));
    at(fixed, "spring_fixed_update");
}

namespace {

// What a drill in play is made of, counted by component type: a session's later starts must
// build the same as its first, not the first plus what earlier runs left behind.
std::map<std::string, std::size_t> census(engine::App& app) {
    std::map<std::string, std::size_t> out;
    for (engine::TypeIndex type = 0; engine::type_name_of(type) != "<unknown type>"; ++type)
        if (const auto* storage = app.world().storage_base(type); storage && !storage->empty())
            out.emplace(engine::type_name_of(type), storage->size());
    return out;
}

std::string census_difference(const std::map<std::string, std::size_t>& first,
                              const std::map<std::string, std::size_t>& now) {
    std::string out;
    std::map<std::string, std::pair<std::size_t, std::size_t>> both;
    for (const auto& [type, n] : first) both[type].first = n;
    for (const auto& [type, n] : now) both[type].second = n;
    for (const auto& [type, n] : both)
        if (n.first != n.second)
            out += "  " + type + ": " + std::to_string(n.first) + " then " + std::to_string(n.second) + "\n";
    return out;
}

// The engine's warnings and errors written to the program's log file so far.
std::vector<std::string> engine_complaints(const fs::path& config_root) {
    engine::log::flush();
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(config_root / "Quorvex" / "logs", ec)) {
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);)
            if ((line.find(" WARN ") != std::string::npos || line.find(" ERROR ") != std::string::npos) &&
                line.find(" engine::") != std::string::npos)
                out.push_back(line);
    }
    return out;
}

}  // namespace

// A session of drills as a player plays it: every way a drill is restarted or left is followed by
// a run that is built exactly like the first one, with one first-person weapon whose muzzle
// flashes at its shot, and nothing the engine has to complain about.
class DrillSession : public AssembledProgram {
protected:
    using Census = std::map<std::string, std::size_t>;

    template <class Marker>
    static std::size_t count(engine::App& app) {
        return app.world().query<engine::Entity, engine::With<Marker>>().count();
    }

    // A few frames into play, before any shot: the run as its start built it.
    void check_run(engine::App& app, const char* after) {
        SCOPED_TRACE(after);
        for (int frame = 0; frame < 5; ++frame) app.update();
        using quorvex::game::weapon::model::MuzzleFlash;
        using quorvex::game::weapon::model::WeaponModel;
        EXPECT_EQ(count<WeaponModel>(app), 1u);
        ASSERT_EQ(count<MuzzleFlash>(app), 1u);
        const Census now = census(app);
        if (!first_) first_ = now;
        EXPECT_EQ(census_difference(*first_, now), "") << "entities per component type, first run then this one";

        fire(app);
        auto [transform, material] =
            app.world()
                .query<const engine::Transform&, const engine::render::MeshMaterial3d&, engine::With<MuzzleFlash>>()
                .get_single()
                .value();
        EXPECT_GT(transform.scale.x, 0.0f) << "no muzzle flash at the shot";
        const auto& materials = app.world().resource<engine::asset::Assets<engine::render::Material>>();
        ASSERT_TRUE(materials.contains(material.material.id()));
        EXPECT_GT(materials.get(material.material)->standard.base_color.a, 0.0f) << "the muzzle flash is not shown";
    }

    static void end_drill(engine::App& app) {
        auto& clock = app.world().resource_mut<quorvex::game::drill::GameDuration>().timer;
        clock.set_elapsed(clock.duration() - engine::Duration::from_millis(20));
        ASSERT_TRUE(reach_phase(app, GamePhase::PostGame, 10));
        app.update();
    }

    // From the built-in menu: a card, the level under its cover, fire to start.
    static void start_from_menu(engine::App& app) {
        ASSERT_TRUE(reach(app, AppState::Menu, 1000));
        // Straight after a drill a click on a card only chooses it.
        for (int frame = 0; frame < 130; ++frame) app.update();
        click(app, menu_button(app, quorvex::game::ui::menu::MenuButton::Vovididu));
        ASSERT_TRUE(reach_phase(app, GamePhase::Countdown, 1000)) << "the level did not load";
        fire(app);
        ASSERT_TRUE(reach_phase(app, GamePhase::Play, 400)) << "the countdown did not run out";
    }

    std::optional<Census> first_;
};

TEST_F(DrillSession, EveryWayOfRestartingOrLeavingADrillLeavesTheNextRunAsTheFirstWas) {
    using engine::input::KeyCode;
    struct Way {
        const char* name;
        std::function<void(engine::App&)> play_next;
    };
    // Each leads to the next run's play; one that leaves for the menu comes back through a card.
    const auto through_the_menu = [](engine::App& app) {
        ASSERT_TRUE(reach(app, AppState::Menu, 50));
        app.update();
        EXPECT_EQ(count<quorvex::game::weapon::model::WeaponModel>(app), 0u) << "a weapon over the menu";
        start_from_menu(app);
    };
    const Way ways[] = {
        {"R in play", [](engine::App& app) { press_key(app, KeyCode::KeyR); }},
        {"R tapped within one frame of play",
         [](engine::App& app) {
             // A tap shorter than a frame, as at a low frame rate: both edges reach the same frame.
             auto& keys = app.world().resource_mut<engine::input::ButtonInput<engine::input::KeyCode>>();
             keys.press(KeyCode::KeyR);
             keys.release(KeyCode::KeyR);
             app.update();
             keys.clear();
             // The phase it asks for is entered at the next frame's transitions.
             app.update();
             ASSERT_EQ(phase(app), GamePhase::Countdown);
         }},
        {"Restart on the pause screen in play",
         [](engine::App& app) {
             press_key(app, KeyCode::Escape);
             click(app, button(app, "Restart"));
         }},
        {"Restart on the pause screen over a paused countdown",
         [](engine::App& app) {
             press_key(app, KeyCode::KeyR);
             ASSERT_EQ(phase(app), GamePhase::Countdown);
             press_key(app, KeyCode::Escape);
             ASSERT_TRUE(app_state(app) == AppState::InGame(true, false));
             click(app, button(app, "Restart"));
         }},
        {"Play again on the post-game panel",
         [](engine::App& app) {
             end_drill(app);
             press_key(app, KeyCode::KeyR);
         }},
        {"Exit to menu, then the card",
         [&](engine::App& app) {
             press_key(app, KeyCode::Escape);
             click(app, button(app, "Exit to menu"));
             through_the_menu(app);
         }},
        {"Esc on the post-game panel, then the card",
         [&](engine::App& app) {
             end_drill(app);
             press_key(app, KeyCode::Escape);
             through_the_menu(app);
         }},
    };
    auto app = build();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    start_from_menu(app);
    check_run(app, "the first start");
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.play_next(app);
        ASSERT_TRUE(reach_phase(app, GamePhase::Play, 400));
        check_run(app, way.name);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(engine_complaints(root_), std::vector<std::string>{});
}

TEST_F(DrillSession, ADrillStartedFromTheSiteAfterAnotherIsBuiltAsTheFirstWas) {
    using quorvex::interop::types::AppMessage;
    PerformanceService service;
    ::setenv("QV_BACKEND_URL", service.url().c_str(), 1);
    auto app = build();
    app.world().init_resource<quorvex::game::ui::menu::SiteViewAvailable>();
    ASSERT_TRUE(leave_loading(app));
    const qv_config::json::Value document = site_document(service.url());
    for (const char* start : {"the first drill from the site", "the next drill from the site"}) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(reach(app, AppState::Webview, 2000));
        app.world().resource<quorvex::interop::AppMessageSender>().send(AppMessage{AppMessage::StartGame{document}});
        ASSERT_TRUE(reach_phase(app, GamePhase::Countdown, 400));
        fire(app);
        ASSERT_TRUE(reach_phase(app, GamePhase::Play, 400));
        check_run(app, start);
        ASSERT_TRUE(reach_phase(app, GamePhase::PostGame, 90)) << "a one-second drill still playing";
        ASSERT_TRUE(back_to_the_site(app));
        app.update();
        EXPECT_EQ(count<quorvex::game::weapon::model::WeaponModel>(app), 0u) << "a weapon over the site";
    }
    EXPECT_EQ(engine_complaints(root_), std::vector<std::string>{});
}

/*
 * Sends app messages into small engine apps and checks what the readers do with the states,
 * settings, window, score and stored site session. ReaderApp holds the app state as a plain
 * resource and serves the fullscreen rules and the saving of video.json. FlowApp adds the game's
 * real states, so that a message can move it between site view, settings, drill and error report.
 * A message is read in the update after it was sent, and a state change it asks for is applied one
 * update later. Tests of log lines capture stderr around those updates.
 */
#include "interop/events/events.hpp"
#include "game/config/updater/live.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <functional>
#include <vector>

#include "engine/app/app.hpp"
#include "documents.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "qv_config/user_config/settings_files.hpp"

namespace {

using namespace qv_config::user_config::video;
using engine::window::Window;
using engine::window::WindowMode;
using quorvex::game::config::updater::TemporaryWindowState;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;
using quorvex::interop::types::AppMessage;

// The message reader with what it needs around it: the state, the settings, the window
// description the one-shot update writes, and the video.json saver.
class ReaderApp {
public:
    // The states are inserted directly, without add_states(), so the app begins in the wanted
    // state with no transition into it. The NextState resources give the reader a place for its
    // requests.
    ReaderApp(AppState state, VideoSettings video, bool temporary = false) {
        app.insert_resource(engine::State<AppState>{state});
        app.init_resource<engine::NextState<quorvex::game::state::UpdaterPhase>>();
        app.init_resource<engine::NextState<AppState>>();
        app.init_resource<engine::NextState<quorvex::game::state::GamePhase>>();
        app.init_resource<qv_config::user_config::UserSettings>();
        app.init_resource<qv_config::game_config::GameSettings>();
        app.init_resource<qv_config::user_score::UserScore>();
        app.init_resource<quorvex::game::config::sensitivity::SensitivitySync>();
        app.insert_resource(std::move(video));
        app.insert_resource(TemporaryWindowState{temporary});
        app.insert_resource(Window{});
        app.init_resource<engine::window::WindowInfo>();
        app.init_resource<engine::window::FramerateLimit>();
        app.add_event<AppMessage>();
        app.add_systems(engine::Update, quorvex::interop::events::read_app_events,
                        quorvex::game::config::updater::check_video_settings);
    }

    // One update has to be enough for the message to be read and the window description to follow,
    // since the tests look at both right afterwards.
    void toggle(bool borderless) {
        app.world().send_event(AppMessage{AppMessage::ToggleFullscreen{borderless}});
        app.update();
    }

    const VideoSettings& video() { return app.world().resource<VideoSettings>(); }
    bool temporary() { return app.world().resource<TemporaryWindowState>().fullscreen; }
    WindowMode::Kind window_kind() { return app.world().resource<Window>().mode.kind; }

    engine::App app;
};

VideoSettings settings(QvWindowMode mode, bool only_ingame) {
    VideoSettings v;
    v.window_mode = mode;
    v.only_fullscreen_ingame = only_ingame;
    return v;
}

// Each row sends one toggle to a fresh app. Outside a drill, with fullscreen kept for drills, only
// the temporary flag flips. In the other rows the stored mode changes: windowed becomes the kind
// the message names, and either fullscreen kind becomes windowed, whichever kind the message
// names.
TEST(ReadAppEvents, ToggleFullscreen) {
    struct Case {
        std::string name;
        AppState state;
        bool only_ingame;
        QvWindowMode mode;
        bool temporary_before;
        bool borderless;
        QvWindowMode expected_mode;
        bool expected_temporary;
        WindowMode::Kind expected_window;
    };
    using K = WindowMode::Kind;
    const auto drill = AppState::InGame(false, false);
    // Carries a video mode, unlike the Fullscreen{} that a toggle stores, so the row that expects
    // it back shows that the stored mode was not rewritten.
    const Fullscreen full_hd{WindowSize{1920, 1080}};
    const std::vector<Case> cases = {
        {"site view, fullscreen kept for drills: only the temporary flag", AppState::Webview, true, Windowed{},
         false, true, Windowed{}, true, K::BorderlessFullscreen},
        {"the same toggle again ends it", AppState::Webview, true, Windowed{}, true, false, Windowed{}, false,
         K::Windowed},
        {"loading, fullscreen kept for drills, a stored fullscreen mode stays", AppState::Loading, true, full_hd,
         false, false, full_hd, true, K::BorderlessFullscreen},
        {"a paused drill's settings page is still a drill", AppState::InGame(true, true), true, Windowed{}, false,
         true, BorderlessWindow{}, false, K::BorderlessFullscreen},
        {"windowed drill, F11: borderless", drill, true, Windowed{}, false, true, BorderlessWindow{}, false,
         K::BorderlessFullscreen},
        {"windowed drill, Alt+Enter: fullscreen with no video mode", drill, true, Windowed{}, false, false,
         Fullscreen{}, false, K::Fullscreen},
        {"fullscreen drill, Alt+Enter: windowed", drill, true, full_hd, false, false, Windowed{}, false,
         K::Windowed},
        {"borderless drill, Alt+Enter: windowed, not exclusive", drill, true, BorderlessWindow{}, false, false,
         Windowed{}, false, K::Windowed},
        {"the temporary flag is left alone in a drill", drill, true, BorderlessWindow{}, true, true, Windowed{},
         true, K::BorderlessFullscreen},
        {"site view, fullscreen everywhere: the stored mode, borderless under a web view", AppState::Webview,
         false, Windowed{}, false, false, Fullscreen{}, false, K::BorderlessFullscreen},
        {"menu, fullscreen everywhere: back to windowed", AppState::Menu, false, BorderlessWindow{}, false, true,
         Windowed{}, false, K::Windowed},
    };
    for (const auto& c : cases) {
        ReaderApp reader(c.state, settings(c.mode, c.only_ingame), c.temporary_before);
        // Runs the systems once on the starting values, so that what is checked later follows from
        // the toggle and not from start-up.
        reader.app.update();
        reader.toggle(c.borderless);
        EXPECT_EQ(reader.video().window_mode, c.expected_mode) << c.name;
        EXPECT_EQ(reader.temporary(), c.expected_temporary) << c.name;
        EXPECT_EQ(reader.window_kind(), c.expected_window) << c.name;
        EXPECT_EQ(reader.app.world().resource<engine::State<AppState>>().value, c.state) << c.name;
    }
}

// The same message is sent twice: the first goes from windowed to fullscreen, the second back,
// because the stored mode decides the direction.
TEST(ReadAppEvents, TwoExclusiveTogglesInADrillGoBackToWindowed) {
    ReaderApp reader(AppState::InGame(false, false), settings(Windowed{}, true));
    reader.toggle(false);
    EXPECT_EQ(reader.video().window_mode, QvWindowMode{Fullscreen{}});
    reader.toggle(false);
    EXPECT_EQ(reader.video().window_mode, QvWindowMode{Windowed{}});
    EXPECT_EQ(reader.window_kind(), WindowMode::Kind::Windowed);
}

// Points XDG_CONFIG_HOME at a fresh folder, so that saving does not touch the settings of the user
// who runs the tests. The variable belongs to the whole process and is set here before a test
// makes its saver.
class TemporaryConfigHome : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv_events_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    std::filesystem::path video_json() const { return home_ / "Quorvex" / "video.json"; }
    std::filesystem::path home_;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(TemporaryConfigHome, AToggleIsSavedOnce) {
    ReaderApp reader(AppState::InGame(false, false), settings(Windowed{}, true));
    auto saver = quorvex::game::config::updater::settings_saver();
    ASSERT_TRUE(saver.writer);
    // A second handle to the writer: the saver itself moves into the app, and the test still has
    // to flush and count.
    auto writer = saver.writer;
    reader.app.insert_resource(std::move(saver));
    for (int i = 0; i < 3; ++i) reader.app.update();
    // Without the flush, a write that is still pending would be missed and a count of 0 would
    // prove nothing.
    writer->flush();
    EXPECT_EQ(writer->files_written(), 0u) << "the settings loaded at start are not saved";
    EXPECT_FALSE(std::filesystem::exists(video_json()));

    reader.toggle(true);
    // Three more frames without a change: a saver that wrote on every frame would show a count
    // above 1.
    for (int i = 0; i < 3; ++i) reader.app.update();
    writer->flush();
    EXPECT_EQ(writer->files_written(), 1u);
    auto saved = qv_config::user_config::load_video_settings(home_ / "Quorvex");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->window_mode, QvWindowMode{BorderlessWindow{}});
    // Loading alone would accept any form the loader understands; this fixes the text as it stands
    // in the file.
    EXPECT_NE(read_file(video_json()).find(R"("window_mode":{"type":"BorderlessWindow"})"), std::string::npos)
        << read_file(video_json());
}

TEST_F(TemporaryConfigHome, TheTemporaryFullscreenIsNotSaved) {
    ReaderApp reader(AppState::Webview, settings(Windowed{}, true));
    auto saver = quorvex::game::config::updater::settings_saver();
    ASSERT_TRUE(saver.writer);
    auto writer = saver.writer;
    reader.app.insert_resource(std::move(saver));
    reader.app.update();
    // In the site view with fullscreen kept for drills, the two toggles turn the temporary flag on
    // and off again. The stored settings are not changed by either, so there is nothing to save.
    reader.toggle(true);
    reader.toggle(true);
    reader.app.update();
    writer->flush();
    EXPECT_EQ(writer->files_written(), 0u);
    EXPECT_FALSE(std::filesystem::exists(video_json()));
}

// The reader in a program whose states change as they do in the game.
class FlowApp {
public:
    FlowApp() {
        quorvex::game::state::add_states(app);
        app.init_resource<VideoSettings>();
        app.init_resource<TemporaryWindowState>();
        app.init_resource<qv_config::user_config::UserSettings>();
        app.init_resource<qv_config::game_config::GameSettings>();
        app.init_resource<qv_config::user_score::UserScore>();
        app.init_resource<quorvex::game::config::sensitivity::SensitivitySync>();
        app.insert_resource(Window{});
        app.init_resource<engine::window::WindowInfo>();
        app.init_resource<engine::window::FramerateLimit>();
        app.insert_resource(quorvex::game::webview::WebviewStore{.url = "https://www.quorvex.com"});
        app.insert_resource(quorvex::launch::LaunchOptions{});
        app.add_event<AppMessage>();
        app.add_systems(engine::Update, quorvex::interop::events::read_app_events,
                        quorvex::interop::events::read_desktop_app_events);
        // After this first frame the app is in Loading, which the rows that start from Loading
        // rely on.
        app.update();
    }
    // The phase exists only inside a drill, so the state is entered in an update of its own before
    // the phase is requested. A failed ASSERT_EQ leaves only this helper; the calling test runs
    // on.
    void go(AppState state, std::optional<GamePhase> phase = std::nullopt) {
        app.world().resource_mut<engine::NextState<AppState>>().set(state);
        app.update();
        if (phase) {
            app.world().resource_mut<engine::NextState<GamePhase>>().set(*phase);
            app.update();
        }
        ASSERT_EQ(this->state(), state);
    }
    // The first update reads the message and requests a state, the second applies the request.
    // After a single update, state() would still give the old one.
    void send(AppMessage message) {
        app.world().send_event(std::move(message));
        app.update();
        app.update();
    }
    AppState state() { return app.world().resource<engine::State<AppState>>().value; }
    // Empty outside a drill, where there is no phase resource to read.
    std::optional<GamePhase> phase() {
        auto* p = app.world().get_resource<engine::State<GamePhase>>();
        return p ? std::optional(p->value) : std::nullopt;
    }
    // The reference points into the world, so a test that needs a value beyond the next message
    // has to copy it.
    template <class R>
    const R& get() {
        return app.world().resource<R>();
    }
    engine::App app;
};

// Each row sends one message from a given state and phase and names both as they must be
// afterwards. A message that makes no sense where it arrives, such as a restart in the site view,
// leaves everything as it was. phase_after is empty where the app ends up outside a drill.
TEST(ReadAppEvents, StateRules) {
    struct Case {
        std::string name;
        AppState from;
        std::optional<GamePhase> phase;
        // An initializer list copies its rows into the vector, so a row holds a function that
        // makes the message when it is sent.
        std::function<AppMessage()> message;
        AppState to;
        std::optional<GamePhase> phase_after;
    };
    using M = AppMessage;
    // The first flag of InGame says that the drill is paused, the second that the settings page is
    // open over it.
    const auto paused = AppState::InGame(true, false);
    const auto paused_settings = AppState::InGame(true, true);
    const auto playing = AppState::InGame(false, false);
    // The inner lambda is called long after this one has returned, so it captures the flag by
    // value.
    const auto settings = [](bool on) { return [on] { return M{M::ToggleSettings{on}}; }; };
    const auto pause = [](bool on) { return [on] { return M{M::TogglePaused{on}}; }; };
    const auto restart = [] { return M{M::Restart{}}; };
    const auto menu = [] { return M{M::Menu{}}; };
    const std::vector<Case> cases = {
        {"settings over the site", AppState::Webview, {}, settings(true), AppState::Settings, {}},
        {"settings over a paused drill", paused, GamePhase::Play, settings(true), paused_settings, GamePhase::Play},
        {"no settings over a running drill", playing, GamePhase::Play, settings(true), playing, GamePhase::Play},
        {"settings closed back to the site", AppState::Settings, {}, settings(false), AppState::Webview, {}},
        {"settings closed over the paused drill", paused_settings, GamePhase::Play, settings(false), paused,
         GamePhase::Play},
        {"closing settings that are not open", AppState::Webview, {}, settings(false), AppState::Webview, {}},
        {"pause", playing, GamePhase::Play, pause(true), paused, GamePhase::Play},
        {"no pause while the settings page is open", paused_settings, GamePhase::Play, pause(true), paused_settings,
         GamePhase::Play},
        {"resume", paused, GamePhase::Countdown, pause(false), playing, GamePhase::Countdown},
        {"restart outside a drill", AppState::Webview, {}, restart, AppState::Webview, {}},
        {"restart while the level loads keeps the phase", paused, GamePhase::LoadLevel, restart, playing,
         GamePhase::LoadLevel},
        {"restart in play counts down again", playing, GamePhase::Play, restart, playing, GamePhase::Countdown},
        {"restart from the post-game screen", paused_settings, GamePhase::PostGame, restart, playing,
         GamePhase::Countdown},
        {"menu from a drill", playing, GamePhase::Play, menu, AppState::Webview, {}},
        {"menu while loading", AppState::Loading, {}, menu, AppState::Webview, {}},
    };
    for (const auto& c : cases) {
        FlowApp flow;
        if (c.from != AppState::Loading) flow.go(c.from, c.phase);
        flow.send(c.message());
        EXPECT_EQ(flow.state(), c.to) << c.name;
        EXPECT_EQ(flow.phase(), c.phase_after) << c.name;
    }
}

// The page's restart over a countdown asks for the phase it is in: the countdown is entered again
// (so the drill restarts there), once.
TEST(ReadAppEvents, RestartOverTheCountdownEntersItAgain) {
    struct Entries {
        int countdown = 0;
    };
    FlowApp flow;
    flow.app.init_resource<Entries>();
    flow.app.add_systems(engine::OnEnter(GamePhase::Countdown),
                         [](engine::ResMut<Entries> entries) { entries->countdown += 1; });
    flow.go(AppState::InGame(true, false), GamePhase::Countdown);
    // go() has entered the countdown once. The 2 expected at the end therefore means exactly one
    // more entry, although send() runs two updates.
    ASSERT_EQ(flow.get<Entries>().countdown, 1);
    flow.send(AppMessage{AppMessage::Restart{}});
    EXPECT_EQ(flow.state(), AppState::InGame(false, false));
    EXPECT_EQ(flow.phase(), GamePhase::Countdown);
    EXPECT_EQ(flow.get<Entries>().countdown, 2);
}

TEST(ReadAppEvents, ExitEndsTheProgramAndAnUpdaterStatusDoesNot) {
    {
        FlowApp flow;
        // Sent by hand and not with send(), because the exit must already be there after the one
        // update that reads the message.
        flow.app.world().send_event(AppMessage{AppMessage::Exit{}});
        flow.app.update();
        auto exit = flow.app.should_exit();
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->code, 0);
    }
    // An installed update ends the program once "Restarting..." was shown, which is the updater's.
    for (const auto phase : {quorvex::game::state::UpdaterPhase::NoUpdate, quorvex::game::state::UpdaterPhase::Updated}) {
        FlowApp flow;
        flow.send(AppMessage{AppMessage::UpdaterStatus{phase}});
        EXPECT_FALSE(flow.app.should_exit());
    }
}

TEST(ReadAppEvents, SettingsMessagesReplaceTheirResources) {
    FlowApp flow;
    qv_config::user_config::UserSettings user;
    user.fov = 101.0f;
    flow.send(AppMessage{AppMessage::UpdateOptions{std::make_unique<qv_config::user_config::UserSettings>(user)}});
    EXPECT_EQ(flow.get<qv_config::user_config::UserSettings>().fov, 101.0f);
    // The value is passed on as plain JSON: an array that mixes a number and a text must come out
    // unchanged.
    flow.send(AppMessage{AppMessage::UpdateSensitivity{qv_config::json::Value::array({1, "x"})}});
    EXPECT_EQ(flow.get<quorvex::game::config::sensitivity::SensitivitySync>().value,
              qv_config::json::Value::array({1, "x"}));
    VideoSettings video;
    video.only_fullscreen_ingame = false;
    flow.send(AppMessage{AppMessage::UpdateVideoOptions{std::make_unique<VideoSettings>(video)}});
    EXPECT_FALSE(flow.get<VideoSettings>().only_fullscreen_ingame);
}

// The base document with a best score given as text, which a drill start has to turn into the
// number 1234.5.
qv_config::json::Value drill_document() {
    auto document = qv_config::compat_test::base_document();
    qv_config::compat_test::set(document, "best_score", "1234.5");
    return document;
}

TEST(ReadAppEvents, AStartedDrillReplacesSettingsDrillAndScoreThenEntersIt) {
    FlowApp flow;
    flow.go(AppState::Webview);
    auto document = drill_document();
    // The user settings travel inside the drill document, so the one message has to replace them,
    // the drill and the score before the drill is entered.
    qv_config::compat_test::set(document, "rust_game_engine_config", qv_config::compat_test::parse(R"({"fov":95})"));
    flow.send(AppMessage{AppMessage::StartGame{document}});
    EXPECT_EQ(flow.state(), AppState::InGame(false, false));
    EXPECT_EQ(flow.phase(), GamePhase::LoadLevel);
    EXPECT_EQ(flow.get<qv_config::user_config::UserSettings>().fov, 95.0f);
    EXPECT_EQ(flow.get<qv_config::game_config::GameSettings>().meta.id, 5261u);
    EXPECT_EQ(flow.get<qv_config::user_score::UserScore>().best, 1234.5);
}

// A drill's name is the web service's text, of any length: the log shows its start and its length.
TEST(ReadAppEvents, AStartedDrillsNameIsLoggedCut) {
    FlowApp flow;
    flow.go(AppState::Webview);
    auto document = drill_document();
    qv_config::compat_test::set(document, "name", std::string(300'000, 'N'));
    testing::internal::CaptureStderr();
    flow.send(AppMessage{AppMessage::StartGame{document}});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(flow.state(), AppState::InGame(false, false));
    EXPECT_NE(log.find("Starting drill " + std::string(200, 'N') + "... (300000 bytes) (5261)\n"), std::string::npos)
        << log.substr(0, 500);
    // Bounds the whole log, so that a second line with the full name would fail the test too.
    EXPECT_LT(log.size(), 1000U);
}

// A drill start of the site's page is not taken when a drill link came with it, or while one waits
// for the page to take it: it was asked for before the link, and the latest link wins.
TEST(ReadAppEvents, ADrillStartFromBeforeALinkIsNotTaken) {
    using quorvex::game::webview::PageDrillStarts;
    using quorvex::game::webview::SiteDrillStarts;
    using quorvex::interop::types::AppAction;
    const auto link = [] { return AppMessage{AppMessage::Action{{AppAction::Game{8}}}}; };
    const struct {
        const char* name;
        bool link_before, link_after;
        // A link waits for the page to take it.
        bool awaited;
        bool taken;
    } cases[] = {
        {"alone", false, false, false, true},
        {"a link in the same frame before it", true, false, false, false},
        {"a link in the same frame after it", false, true, false, false},
        {"while a link waits for the page", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowApp flow;
        flow.go(AppState::Webview);
        // The test keeps its own share of this object, to see afterwards whether the reader has
        // cleared asked: it must be empty after a start that was taken and still set after one
        // that was not.
        auto starts = std::make_shared<PageDrillStarts>(PageDrillStarts{.asked = 7});
        if (c.awaited) {
            // The waiting link goes to drill 8 like the one link() makes, so that one expected log
            // line fits all three refused rows.
            starts->awaited = 1;
            starts->awaited_drill = 8;
        }
        flow.app.insert_resource(SiteDrillStarts{starts});
        testing::internal::CaptureStderr();
        // Both messages are sent before the update, so the reader meets them in one frame, in the
        // order the row asks for.
        if (c.link_before) flow.app.world().send_event(link());
        auto document = drill_document();
        qv_config::compat_test::set(document, "origin_url", "https://www.quorvex.com/app#/drill/5");
        flow.app.world().send_event(AppMessage{AppMessage::StartGame{document}});
        if (c.link_after) flow.app.world().send_event(link());
        flow.app.update();
        flow.app.update();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(flow.state() == AppState::InGame(false, false), c.taken);
        EXPECT_EQ(log.find("Starting drill") != std::string::npos, c.taken) << log;
        const std::string not_taken =
            "A drill start of the page is not taken: it was asked for before the link to drill 8 came\n";
        EXPECT_EQ(log.find(not_taken) != std::string::npos, !c.taken)
            << log;
        EXPECT_EQ(starts->asked.has_value(), !c.taken) << "a drill started is not one a later link replaces";
        EXPECT_EQ(flow.get<quorvex::game::webview::WebviewStore>().url == "https://www.quorvex.com/app#/drill/5",
                  c.taken)
            << "the next site view keeps what a drill not started brought";
    }
}

// Settings that stand in for an unreadable config.json are not uploaded until the web service's
// own complete record replaces them; settings converted from older keys over them are not that.
TEST(ReadAppEvents, OnlyTheWebServicesOwnSettingsLetUploadsGo) {
    using quorvex::game::config::updater::UserSettingsUpload;
    FlowApp flow;
    flow.app.insert_resource(UserSettingsUpload{.held = true});
    flow.go(AppState::Webview);
    // This document has no rust_game_engine_config, so the user settings are converted from the
    // older keys and the hold stays.
    flow.send(AppMessage{AppMessage::StartGame{drill_document()}});
    EXPECT_TRUE(flow.get<UserSettingsUpload>().held) << "older keys over the defaults";

    flow.go(AppState::Webview);
    auto document = drill_document();
    // With the web service's own record in the document, here one that names only fov, the same
    // kind of start ends the hold.
    qv_config::compat_test::set(document, "rust_game_engine_config", qv_config::compat_test::parse(R"({"fov":95})"));
    flow.send(AppMessage{AppMessage::StartGame{document}});
    EXPECT_FALSE(flow.get<UserSettingsUpload>().held);
}

TEST(ReadAppEvents, AFailedConversionIsReportedAndKeepsWhatWasReplaced) {
    using quorvex::game::ui::error_report::ErrorKind;
    using quorvex::game::ui::error_report::ErrorReport;
    struct Case {
        std::string name;
        qv_config::json::Value id;
        // The message ends with the drill's id in brackets. A number is printed as it is, with its
        // fraction if it has one, and a text as a question mark.
        std::string ending;
    };
    const std::vector<Case> cases = {
        {"integral id", qv_config::json::Value(42), "num_targets error (42)"},
        {"fractional id", qv_config::json::Value(42.5), "num_targets error (42.5)"},
        {"text id", qv_config::json::Value("42"), "num_targets error (?)"},
    };
    for (const auto& c : cases) {
        FlowApp flow;
        flow.go(AppState::Webview);
        auto document = drill_document();
        qv_config::compat_test::set(document, "rust_game_engine_config", qv_config::compat_test::parse(R"({"fov":95})"));
        // A text in place of the number makes the conversion of the drill fail. The user settings
        // from the same document are kept all the same, which the check for 95 shows.
        qv_config::compat_test::set(document, "num_targets", "5");
        qv_config::compat_test::set(document, "id", c.id);
        flow.send(AppMessage{AppMessage::StartGame{document}});
        EXPECT_EQ(flow.state(), AppState::ErrorReport) << c.name;
        const auto& report = flow.get<ErrorReport>();
        EXPECT_EQ(report.kind, ErrorKind::UnsupportedDrill) << c.name;
        EXPECT_TRUE(report.message.starts_with("Sorry, this drill config is no longer supported. Reason: "))
            << report.message;
        EXPECT_TRUE(report.message.ends_with(c.ending)) << report.message;
        EXPECT_EQ(flow.get<qv_config::user_config::UserSettings>().fov, 95.0f) << c.name;
    }

    // An objective bar without targets is found at another point: the report is of the general
    // kind, its message has neither the apology nor the id, and the drill settings have already
    // been replaced.
    FlowApp flow;
    flow.go(AppState::Webview);
    auto document = drill_document();
    qv_config::compat_test::set(document, "objective_bar", qv_config::compat_test::parse(R"({})"));
    flow.send(AppMessage{AppMessage::StartGame{document}});
    EXPECT_EQ(flow.state(), AppState::ErrorReport);
    EXPECT_EQ(flow.get<ErrorReport>().kind, ErrorKind::General);
    EXPECT_EQ(flow.get<ErrorReport>().message, "Failed to read objective bar config - targets error");
    EXPECT_EQ(flow.get<qv_config::game_config::GameSettings>().meta.id, 5261u) << "the drill stays replaced";
}

TEST(ReadDesktopAppEvents, ADrillStartKeepsTheSiteSessionForTheNextView) {
    FlowApp flow;
    flow.go(AppState::Webview);
    auto document = drill_document();
    qv_config::compat_test::set(document, "origin_url", "https://www.quorvex.com/app#/drill/5");
    qv_config::compat_test::set(document, "user_agent", "agent");
    qv_config::compat_test::set(document, "session_store", R"({"activePlaylist":null})");
    qv_config::compat_test::set(document, "post_drill_data", qv_config::compat_test::parse(R"({"source":"x"})"));
    flow.send(AppMessage{AppMessage::StartGame{document}});
    // A copy, because the store in the world changes with the second start and this variable is
    // then assigned again.
    auto store = flow.get<quorvex::game::webview::WebviewStore>();
    EXPECT_EQ(store.url, "https://www.quorvex.com/app#/drill/5");
    EXPECT_EQ(store.user_agent, "agent");
    EXPECT_EQ(store.session_store, R"({"activePlaylist":null})");
    EXPECT_EQ(store.post_drill_data, qv_config::compat_test::parse(R"({"source":"x"})"));

    // Missing or mistyped keys: the address and agent stay, the rest is reset.
    auto bare = drill_document();
    // The address has the wrong type here and the other three keys are absent. What is reset
    // becomes the text "null" for the session and a default Value for the data after the drill, so
    // the next site view does not get those of the drill before.
    qv_config::compat_test::set(bare, "origin_url", 5);
    flow.send(AppMessage{AppMessage::StartGame{bare}});
    store = flow.get<quorvex::game::webview::WebviewStore>();
    EXPECT_EQ(store.url, "https://www.quorvex.com/app#/drill/5");
    EXPECT_EQ(store.user_agent, "agent");
    EXPECT_EQ(store.session_store, "null");
    EXPECT_EQ(store.post_drill_data, qv_config::json::Value());
}

// The search moves on by one character and not by the length of part, so overlapping matches count
// as well: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A link during a drill leaves it for the site view, and the log names the drill and the link;
// the drill's name and a page's path are outside text, cut.
TEST(ReadDesktopAppEvents, ADeepLinkBringsTheGameForwardAndIsCarriedOut) {
    using quorvex::interop::types::AppAction;
    const std::string path(300'000, 'p');
    const struct {
        const char* name;
        AppState during;
        AppAction action;
        std::string line;
    } cases[] = {
        {"a drill link during play", AppState::InGame(false, false), AppAction{AppAction::Game{7}},
         "The drill Vovididu (5261) is left for the link to drill 7\n"},
        {"a playlist link over the paused drill's settings", AppState::InGame(true, true),
         AppAction{AppAction::Playlist{12}}, "The drill Vovididu (5261) is left for the link to playlist 12\n"},
        {"a page link with a long path, the drill with a long name", AppState::InGame(true, false),
         AppAction{AppAction::Page{path}},
         "The drill " + std::string(200, 'N') + "... (300000 bytes) (5261) is left for the link to the page " +
             std::string(200, 'p') + "... (300000 bytes)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowApp flow;
        // The drill is entered without a StartGame message, so the log names the default
        // GameSettings: Vovididu with id 5261.
        flow.go(c.during, GamePhase::Play);
        // Only the page link's row expects a cut drill name, and its expected line tells that the
        // long name has to be put in first.
        if (c.line.find("NNN") != std::string::npos) {
            flow.app.world().resource_mut<qv_config::game_config::GameSettings>().meta.name = std::string(300'000, 'N');
        }
        testing::internal::CaptureStderr();
        flow.app.world().send_event(AppMessage{AppMessage::Action{c.action}});
        flow.app.update();
        // The focus request and the drill to load must be there after the update that reads the
        // link; the state follows only in the next one.
        EXPECT_TRUE(flow.get<Window>().focus_request);
        if (std::holds_alternative<AppAction::Game>(c.action.value)) {
            EXPECT_EQ(flow.get<quorvex::game::webview::WebviewStore>().load_drill_id, 7u);
        }
        flow.app.update();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(flow.state(), AppState::Webview) << "the drill is left for the site view, which carries out the link";
        EXPECT_NE(log.find(c.line), std::string::npos) << log.substr(0, 1000);
        // The capture spans both updates, so a line logged again while the state changes would be
        // counted here.
        EXPECT_EQ(count(log, "is left for"), 1U) << log.substr(0, 1000);
        EXPECT_LT(log.size(), 2000U);
    }
}

// Drill links that come together during a drill, in one frame and before the site view is there:
// the latest is the drill the site view starts, and each one it replaced is logged once.
TEST(ReadDesktopAppEvents, OfDrillLinksThatComeTogetherDuringADrillTheLatestIsKept) {
    using quorvex::interop::types::AppAction;
    FlowApp flow;
    flow.go(AppState::InGame(false, false), GamePhase::Play);
    testing::internal::CaptureStderr();
    // All four are sent before one update, so 3, 4 and 5 each replace the link before it within a
    // single frame.
    for (std::uint64_t drill = 2; drill <= 5; ++drill) {
        flow.app.world().send_event(AppMessage{AppMessage::Action{{AppAction::Game{drill}}}});
    }
    flow.app.update();
    flow.app.update();
    EXPECT_EQ(flow.state(), AppState::Webview);
    // The site view is reached by now, but drill 5 is still stored as the one to load, so this
    // link replaces it like the others.
    flow.send(AppMessage{AppMessage::Action{{AppAction::Game{6}}}});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(flow.get<quorvex::game::webview::WebviewStore>().load_drill_id, 6u);
    for (std::uint64_t drill = 2; drill <= 5; ++drill) {
        // Each line names the link that came next: 2 gave way to 3, and so on up to 5, which gave
        // way to 6.
        const std::string line = "The link to drill " + std::to_string(drill) + " was not started: a link to drill " +
                                 std::to_string(drill + 1) + " came after it\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    std::size_t lines = 0;
    for (auto at = log.find("was not started"); at != std::string::npos; at = log.find("was not started", at + 1)) {
        ++lines;
    }
    // Five links came and the last one stays, which leaves four replaced ones; a fifth line would
    // mean that one was reported twice.
    EXPECT_EQ(lines, 4U) << log;
    // The drill is left once, for the first of them; the later ones replaced it, as said above.
    EXPECT_NE(log.find("The drill Vovididu (5261) is left for the link to drill 2\n"), std::string::npos) << log;
    EXPECT_EQ(count(log, "is left for"), 1U) << log;
}

} // namespace

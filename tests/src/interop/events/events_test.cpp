#include "interop/events/events.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/app/app.hpp"
#include "qv_config/user_config/settings_files.hpp"

namespace {

using namespace qv_config::user_config::video;
using engine::window::Window;
using engine::window::WindowMode;
using quorvex::game::config::updater::TemporaryWindowState;
using quorvex::game::state::AppState;
using quorvex::interop::types::AppMessage;

// The message reader with what it needs around it: the state, the settings, the window
// description the one-shot update writes, and the video.json saver.
class ReaderApp {
public:
    ReaderApp(AppState state, VideoSettings video, bool temporary = false) {
        app.insert_resource(engine::State<AppState>{state});
        app.init_resource<engine::NextState<quorvex::game::state::UpdaterPhase>>();
        app.insert_resource(std::move(video));
        app.insert_resource(TemporaryWindowState{temporary});
        app.insert_resource(Window{});
        app.init_resource<engine::window::WindowInfo>();
        app.init_resource<engine::window::FramerateLimit>();
        app.add_event<AppMessage>();
        app.add_systems(engine::Update, quorvex::interop::events::read_app_events,
                        quorvex::game::config::updater::check_video_settings);
    }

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
        reader.app.update();
        reader.toggle(c.borderless);
        EXPECT_EQ(reader.video().window_mode, c.expected_mode) << c.name;
        EXPECT_EQ(reader.temporary(), c.expected_temporary) << c.name;
        EXPECT_EQ(reader.window_kind(), c.expected_window) << c.name;
        EXPECT_EQ(reader.app.world().resource<engine::State<AppState>>().value, c.state) << c.name;
    }
}

TEST(ReadAppEvents, TwoExclusiveTogglesInADrillGoBackToWindowed) {
    ReaderApp reader(AppState::InGame(false, false), settings(Windowed{}, true));
    reader.toggle(false);
    EXPECT_EQ(reader.video().window_mode, QvWindowMode{Fullscreen{}});
    reader.toggle(false);
    EXPECT_EQ(reader.video().window_mode, QvWindowMode{Windowed{}});
    EXPECT_EQ(reader.window_kind(), WindowMode::Kind::Windowed);
}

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
    auto writer = saver.writer;
    reader.app.insert_resource(std::move(saver));
    for (int i = 0; i < 3; ++i) reader.app.update();
    writer->flush();
    EXPECT_EQ(writer->files_written(), 0u) << "the settings loaded at start are not saved";
    EXPECT_FALSE(std::filesystem::exists(video_json()));

    reader.toggle(true);
    for (int i = 0; i < 3; ++i) reader.app.update();
    writer->flush();
    EXPECT_EQ(writer->files_written(), 1u);
    auto saved = qv_config::user_config::load_video_settings(home_ / "Quorvex");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->window_mode, QvWindowMode{BorderlessWindow{}});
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
    reader.toggle(true);
    reader.toggle(true);
    reader.app.update();
    writer->flush();
    EXPECT_EQ(writer->files_written(), 0u);
    EXPECT_FALSE(std::filesystem::exists(video_json()));
}

} // namespace

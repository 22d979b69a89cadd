// The program as its builder makes it, in a real window: a paused drill is a still screen. Its world
// is drawn when the pause begins and then kept; it is drawn again, once, when something in it
// changes or a setting it shows does, and a hover over the pause menu is painted and presented over the
// kept picture. Frames and their draws are counted as the loop makes them, not timed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/events.hpp"
#include "engine/window/plugin.hpp"
#include "game/game.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

// What the frames of one stage of the pause did: those whose world drew, those presented.
struct Tally {
    int frames = 0;
    std::vector<bool> drew, presented;
    int drawn() const { return static_cast<int>(std::count(drew.begin(), drew.end(), true)); }
    int shown() const { return static_cast<int>(std::count(presented.begin(), presented.end(), true)); }
    // None of the last `n` frames drew or was presented.
    bool still_for(std::size_t n) const {
        const auto last = [n](const std::vector<bool>& frames) {
            return std::none_of(frames.end() - static_cast<std::ptrdiff_t>(n), frames.end(), [](bool b) { return b; });
        };
        return drew.size() >= n && presented.size() >= n && last(drew) && last(presented);
    }
};

std::optional<engine::Entity> button_labelled(engine::World& world, std::string_view label) {
    for (auto [e, text, parent] : world.query<engine::Entity, const engine::ui::Text&, const engine::Parent&>())
        if (text.text == label) return parent.get();
    return std::nullopt;
}

TEST(StillScreen, APausedDrillDrawsItsWorldOnlyWhenSomethingInItOrAShownSettingChanges) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under X";
    std::string home = (std::filesystem::temp_directory_path() / "qvstill-XXXXXX").string();
    ::setenv("XDG_CONFIG_HOME", ::mkdtemp(home.data()), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);
    qv_config::user_config::video::VideoSettings video;
    video.window_mode = qv_config::user_config::video::Windowed{};
    video.window_size = qv_config::user_config::video::WindowSize{320, 180};
    quorvex::launch::LaunchOptions launch;
    launch.base_url = "http://127.0.0.1:9";
    engine::App app;
    quorvex::game::build(app, launch, {}, {}, video);

    // Each stage begins with its change and lasts until its frames have been still a while.
    enum class Stage { Loading, Countdown, Pausing, Paused, Moved, Recoloured, Hovered, Done };
    struct Script {
        Stage stage = Stage::Loading;
        int frame = 0, countdown_frames = 0;
        Tally tallies[5];
        bool hover_sent = false;
        std::size_t hover_at = 0;  // the hover stage's frame it was sent in
    } script;
    auto tally = [&]() -> Tally* {
        const int at = static_cast<int>(script.stage) - static_cast<int>(Stage::Paused);
        return at >= 0 && at < 5 ? &script.tallies[at] : nullptr;
    };
    constexpr std::size_t still_frames = 20;
    // Whether each frame was presented, as the loop made it; whether its world drew, read after it.
    app.add_systems(engine::Last, [&](engine::World& world) {
        if (Tally* t = tally()) {
            world.resource_mut<engine::window::AfterPresent>().work.push_back([t](engine::World& w) {
                t->presented.push_back(!w.resource<engine::window::StillPicture>().unpresented);
                t->drew.push_back(w.resource<engine::render::RenderStats>().last_frame.mesh_draw_calls > 0);
            });
        }
    });
    // The hover: the pointer over "Resume", as the window tells it.
    app.add_systems(engine::First, [&](engine::World& world) {
        if (script.stage != Stage::Hovered || script.hover_sent) return;
        const auto resume = button_labelled(world, "Resume");
        const auto* box = resume ? world.get<engine::ui::ComputedNode>(*resume) : nullptr;
        if (box == nullptr) return;
        const float scale = world.resource<engine::ui::Viewport>().scale_factor;
        world.send_event(
            engine::window::CursorMoved{(box->x + box->width / 2) / scale, (box->y + box->height / 2) / scale});
        script.hover_sent = true;
        script.hover_at = script.tallies[3].presented.size();
    });
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        if (script.frame > 4000) world.send_event(engine::AppExit{1});
        const auto& state = world.resource<engine::State<AppState>>().get();
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        const Tally* t = tally();
        switch (script.stage) {
            case Stage::Loading:
                if (state == AppState::Loading) return;
                world.resource_mut<qv_config::game_config::GameSettings>() = qv_config::game_config::GameSettings{};
                world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
                script.stage = Stage::Countdown;
                return;
            case Stage::Countdown:
                if (!phase || phase->value != GamePhase::Countdown || ++script.countdown_frames < 10) return;
                world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(true, false));
                script.stage = Stage::Pausing;
                return;
            case Stage::Pausing:
                // From the frame the pause begins in.
                if (state == AppState::InGame(true, false)) script.stage = Stage::Paused;
                return;
            case Stage::Paused:
                if (!t->still_for(still_frames)) return;
                for (auto& light : world.query<engine::render::DirectionalLight&>()) light.illuminance *= 0.5f;
                script.stage = Stage::Moved;
                return;
            case Stage::Moved:
                if (!t->still_for(still_frames)) return;
                world.resource_mut<qv_config::user_config::UserSettings>().visual.theme.target_color =
                    qv_config::color_format::Color::srgb(1.0f, 0.2f, 0.1f);
                script.stage = Stage::Recoloured;
                return;
            case Stage::Recoloured:
                if (!t->still_for(still_frames)) return;
                script.stage = Stage::Hovered;
                return;
            case Stage::Hovered:
                if (!script.hover_sent || !t->still_for(still_frames)) return;
                script.stage = Stage::Done;
                world.send_event(engine::AppExit{0});
                return;
            case Stage::Done: return;
        }
    });
    app.run();
    ASSERT_EQ(script.stage, Stage::Done) << "stuck at stage " << static_cast<int>(script.stage);
    const char* names[] = {"the pause", "the sun dimmed", "the target colour changed", "the hover"};
    const Tally& paused = script.tallies[0];
    EXPECT_GE(paused.drawn(), 1) << "the paused world was never drawn";
    EXPECT_EQ(paused.drawn(), 1) << "the paused world was drawn at " << paused.drawn() << " frames";
    for (int i : {1, 2}) {
        const Tally& changed = script.tallies[i];
        EXPECT_GE(changed.drawn(), 1) << names[i] << ": not drawn";
        EXPECT_EQ(changed.drawn(), 1) << names[i] << ": drawn at " << changed.drawn() << " frames";
        EXPECT_GE(changed.shown(), 1) << names[i] << ": not presented";
    }
    const Tally& hovered = script.tallies[3];
    EXPECT_EQ(hovered.drawn(), 0) << "the hover drew the world";
    ASSERT_LT(script.hover_at, hovered.presented.size());
    EXPECT_TRUE(hovered.presented[script.hover_at]) << "the hover was not presented at its frame";
}

}  // namespace

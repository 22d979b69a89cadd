// A session of drill starts in the program's real window, as a player plays one: drills started
// by a click on the built-in menu's card, then drills started by the stand-in web service's page,
// each played for a moment and left through "Exit to menu". For each start it prints, in wall
// time from the click (or from the page's start-drill message), when the first frame that shows the
// change was presented, when the loading screen and the countdown were, the longest gap between
// frames the loop ended in between, presented or not (a freeze; and what the frame after it did),
// the longest time the loop left a still picture unpresented, and the resident memory of the
// game process a moment into play. Run through session_bench.sh, which starts an X server and the
// stand-in web service and tells it to refuse the site check for the menu's starts.
//
// Usage: session_bench [menu starts, default 5] [site starts, default 5] [seconds of play, default 2] [windowed]
//   windowed: the window stays a window in drills too (by default a drill makes it borderless full
//   screen, a switch for which SDL waits up to 100 ms for a window manager that Xvfb lacks).
// QV_SESSION_TIMELINE set: every frame of every start is listed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/world.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/mouse.hpp"
#include "engine/state/state.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/style.hpp"
#include "engine/window/events.hpp"
#include "engine/window/plugin.hpp"
#include "game/game.hpp"
#include "interop/types/app_message.hpp"
#include "launch/launch_options.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/loading.hpp"
#include "quorvex/game/ui/menu.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// What a frame drew, noted as it ends, and when it was presented: the frame loop presents it
// between this frame's Last and the next frame's First.
struct Frame {
    // `ended` when the loop reached its present; `shown` unless it left the frame unpresented, the
    // picture on screen being the frame's already.
    Clock::time_point begin{}, ended{};
    bool shown = true;
    AppState app = AppState::Loading;
    std::optional<GamePhase> phase;
    bool loading_screen = false;
    bool card_pressed = false;
};

struct Start {
    bool site = false;
    Clock::time_point trigger{};
    bool counted_down = false;
    long rss_kib = 0;
};

struct Session {
    int menu_starts = 5;
    int site_starts = 5;
    double play_seconds = 2.0;
    std::vector<Start> starts;
    std::vector<Frame> frames;
    Clock::time_point menu_since{};
    Clock::time_point play_since{};
    std::optional<GamePhase> last_phase;
    engine::EventCursor<quorvex::interop::types::AppMessage> messages;
    int press_frames = 0;
    bool timeline = false;
    bool done = false;
    bool failed = false;
};

Session session;

std::string describe(const Frame& f) {
    if (f.app == AppState::Menu) return f.card_pressed ? "menu, card pressed" : "menu";
    if (f.app == AppState::Webview) return "site";
    if (!f.app.is_in_game()) return "other";
    if (!f.phase) return "entering the drill";
    switch (*f.phase) {
    case GamePhase::LoadLevel: return "loading";
    case GamePhase::Countdown: return f.loading_screen ? "countdown under the fading cover" : "countdown";
    case GamePhase::Play: return "play";
    case GamePhase::PostGame: return "post-game";
    }
    return "?";
}

std::optional<GamePhase> phase_of(engine::World& world) {
    const auto* state = world.get_resource<engine::State<GamePhase>>();
    return state ? std::optional(state->get()) : std::nullopt;
}

// The page stamps the drill document as its start-drill message goes (ms since the epoch, its clock).
std::optional<Clock::time_point> page_stamp(const quorvex::interop::types::AppMessage& message) {
    const auto* start = message.get_if<quorvex::interop::types::AppMessage::StartGame>();
    if (start == nullptr) return std::nullopt;
    const auto* stamp = start->server_config.find("bench_t0");
    const auto ms = stamp != nullptr ? stamp->number() : std::nullopt;
    if (!ms) return std::nullopt;
    const auto page = std::chrono::system_clock::time_point(std::chrono::milliseconds(static_cast<std::int64_t>(*ms)));
    return Clock::now() - (std::chrono::system_clock::now() - page);
}

void click_card(engine::World& world, Clock::time_point now) {
    using quorvex::game::ui::menu::MenuButton;
    const float scale = world.resource<engine::ui::Viewport>().scale_factor;
    for (auto [button, node] : world.query<const MenuButton&, const engine::ui::ComputedNode&>()) {
        if (button != MenuButton::Vovididu || node.width <= 0) continue;
        world.send_event(engine::window::CursorMoved{(node.x + node.width / 2) / scale, (node.y + node.height / 2) / scale});
        world.resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>().press(engine::input::MouseButton::Left);
        session.press_frames = 1;
        session.starts.push_back(Start{.site = false, .trigger = now});
        return;
    }
}

// First in each frame: the clock and the player's hand.
void drive(engine::World& world) {
    const auto now = Clock::now();
    // Unless the frame loop stamped it as it presented it.
    if (!session.frames.empty() && session.frames.back().ended == Clock::time_point{})
        session.frames.back().ended = now;
    session.frames.push_back(Frame{.begin = now});
    if (session.done) {
        world.send_event(engine::AppExit{});
        return;
    }
    auto& buttons = world.resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>();
    if (session.press_frames > 0 && --session.press_frames == 0) buttons.release(engine::input::MouseButton::Left);

    const AppState app = world.resource<engine::State<AppState>>().get();
    const auto phase = phase_of(world);
    if (session.last_phase != phase && phase == GamePhase::Play) session.play_since = now;
    session.last_phase = phase;
    const int started = static_cast<int>(session.starts.size());
    if (app == AppState::Menu) {
        // The click's frame is still the menu's.
        if (started > 0 && !session.starts.back().counted_down) return;
        if (started >= session.menu_starts) {
            std::fprintf(stderr, "session_bench: the built-in menu showed after the menu's starts\n");
            session.failed = session.done = true;
            return;
        }
        // A player looks at the menu before clicking; a card ignores clicks for two seconds after a drill.
        if (ms_between(session.menu_since, now) >= 2500.0) click_card(world, now);
        return;
    }
    if (!app.is_in_game() || !phase) return;
    if (*phase == GamePhase::Countdown || *phase == GamePhase::Play) {
        // Fire starts the countdown and shoots in play.
        if (session.frames.size() % 6 == 0 && session.press_frames == 0) {
            buttons.press(engine::input::MouseButton::Left);
            session.press_frames = 1;
        }
    }
    if (*phase == GamePhase::Play && !session.starts.empty()) {
        const double played = ms_between(session.play_since, now);
        world.send_event(engine::window::MouseMotion{static_cast<int>(played / 1000.0) % 2 == 0 ? -6.0f : 6.0f, 0.0f});
        Start& start = session.starts.back();
        if (start.rss_kib == 0 && played >= 1000.0 * session.play_seconds * 0.75) start.rss_kib = rss_kib();
        if (played >= 1000.0 * session.play_seconds) {
            if (started >= session.menu_starts + session.site_starts) {
                session.done = true;
                return;
            }
            // "Exit to menu"
            world.init_resource<engine::NextState<AppState>>().set(AppState::Webview);
        }
    }
}

// Last in each frame: what the frame showed.
void record(engine::World& world) {
    using quorvex::game::ui::menu::MenuButton;
    Frame& f = session.frames.back();
    // The loop's work after a present (a covered world's draw) may take long: the stamp goes first.
    if (auto* after = world.get_resource_mut<engine::window::AfterPresent>()) {
        after->work.insert(after->work.begin(), [index = session.frames.size() - 1](engine::World& w) {
            session.frames[index].ended = Clock::now();
            const auto* still = w.get_resource<engine::window::StillPicture>();
            session.frames[index].shown = !still || !still->unpresented;
        });
    }
    const AppState before = session.frames.size() > 1 ? session.frames[session.frames.size() - 2].app : AppState::Loading;
    f.app = world.resource<engine::State<AppState>>().get();
    f.phase = f.app.is_in_game() ? phase_of(world) : std::nullopt;
    for ([[maybe_unused]] auto e : world.query<engine::Entity, engine::With<quorvex::game::ui::loading::LoadingScreen>>())
        f.loading_screen = true;
    if (f.app == AppState::Menu) {
        for (auto [button, interaction] : world.query<const MenuButton&, const engine::ui::Interaction&>())
            if (button == MenuButton::Vovididu && interaction == engine::ui::Interaction::Pressed) f.card_pressed = true;
        if (!(before == AppState::Menu)) session.menu_since = f.begin;
    }
    engine::EventReader<quorvex::interop::types::AppMessage> messages(world, session.messages);
    for (const auto& message : messages.read()) {
        if (auto stamp = page_stamp(message)) session.starts.push_back(Start{.site = true, .trigger = *stamp});
    }
    if (!session.starts.empty() && f.phase == GamePhase::Countdown) session.starts.back().counted_down = true;
    // A start that has hung is reported rather than waited for.
    const auto since = session.starts.empty() ? session.frames.front().begin : session.starts.back().trigger;
    const bool waiting = session.starts.empty() || !session.starts.back().counted_down;
    if ((waiting && ms_between(since, f.begin) > 120'000.0) ||
        ms_between(session.frames.front().begin, f.begin) > 1'800'000.0) {
        std::fprintf(stderr, "session_bench: start %zu reached no countdown in 120 s\n", session.starts.size());
        session.failed = session.done = true;
    }
}

// Figures of one start, from the frames ended after its trigger: the times of what they showed
// are those of its first present.
struct Figures {
    double change_ms = -1, loading_ms = -1, countdown_ms = -1, gap_ms = 0, unpresented_ms = 0;
    std::string gap_frame;  // what the frame that ended the longest gap was doing
};

Figures figures(const Start& start) {
    Figures out;
    Clock::time_point previous = start.trigger, previous_shown = start.trigger;
    for (const Frame& f : session.frames) {
        if (f.ended <= start.trigger) continue;
        if (f.ended.time_since_epoch().count() == 0) break;
        const double gap = ms_between(previous, f.ended);
        previous = f.ended;
        if (gap > out.gap_ms) {
            out.gap_ms = gap;
            out.gap_frame = describe(f);
        }
        if (!f.shown) continue;
        out.unpresented_ms = std::max(out.unpresented_ms, ms_between(previous_shown, f.ended));
        previous_shown = f.ended;
        const double since = ms_between(start.trigger, f.ended);
        const bool changed = start.site ? !(f.app == AppState::Webview) : (f.card_pressed || !(f.app == AppState::Menu));
        if (out.change_ms < 0 && changed) out.change_ms = since;
        if (out.loading_ms < 0 && f.loading_screen) out.loading_ms = since;
        if (f.phase == GamePhase::Countdown) {
            out.countdown_ms = since;
            break;
        }
    }
    return out;
}

// Every frame from the trigger to the countdown: when it began and ended, and what it showed.
void timeline(const Start& start) {
    for (const Frame& f : session.frames) {
        if (f.ended <= start.trigger || f.ended.time_since_epoch().count() == 0) continue;
        std::printf("         frame began %+7.0f ms, %s %7.0f ms: %s\n", ms_between(start.trigger, f.begin),
                    f.shown ? "presented" : "unshown  ", ms_between(start.trigger, f.ended), describe(f).c_str());
        if (f.phase == GamePhase::Countdown && !f.loading_screen) break;
    }
}

void report() {
    std::printf("session_bench: %zu drill starts (%d from the built-in menu, then %d from the page), "
                "%.1f s of play each\n",
                session.starts.size(), session.menu_starts, session.site_starts, session.play_seconds);
    std::printf("  start  from  change ms  loading ms  countdown ms  longest gap ms (frame after it)              "
                "unpresented ms  RSS MiB\n");
    double worst_change = 0, worst_gap = 0;
    std::vector<Figures> all;
    for (std::size_t i = 0; i < session.starts.size(); ++i) {
        const Start& s = session.starts[i];
        const Figures f = figures(s);
        all.push_back(f);
        worst_change = std::max(worst_change, f.change_ms);
        worst_gap = std::max(worst_gap, f.gap_ms);
        std::printf("  %5zu  %-4s  %9.0f  %10.0f  %12.0f  %14.0f (%-34s)  %14.0f  %7.1f\n", i + 1,
                    s.site ? "page" : "menu", f.change_ms, f.loading_ms, f.countdown_ms, f.gap_ms, f.gap_frame.c_str(),
                    f.unpresented_ms, s.rss_kib / 1024.0);
        if (session.timeline) timeline(s);
    }
    if (all.size() < 2) return;
    std::printf("  slowest change %.0f ms, longest gap between frames %.0f ms\n", worst_change, worst_gap);
    auto compare = [&](const char* what, std::size_t first, std::size_t last) {
        if (last <= first) return;
        std::printf("  %s: to countdown %.0f ms at the last, %.0f ms at the first (%+.0f %%); memory %+.1f MiB\n", what,
                    all[last].countdown_ms, all[first].countdown_ms,
                    100.0 * (all[last].countdown_ms / all[first].countdown_ms - 1.0),
                    (session.starts[last].rss_kib - session.starts[first].rss_kib) / 1024.0);
    };
    compare("the whole session", 0, all.size() - 1);
    // The page's first start also brings the browser engine into the process.
    const auto first_page = static_cast<std::size_t>(
        std::find_if(session.starts.begin(), session.starts.end(), [](const Start& s) { return s.site; }) -
        session.starts.begin());
    if (first_page > 0 && first_page < all.size()) {
        compare("the menu's starts", 0, first_page - 1);
        compare("the page's starts", first_page, all.size() - 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) session.menu_starts = std::atoi(argv[1]);
    if (argc > 2) session.site_starts = std::atoi(argv[2]);
    if (argc > 3) session.play_seconds = std::atof(argv[3]);
    session.timeline = std::getenv("QV_SESSION_TIMELINE") != nullptr;
    qv_config::user_config::video::VideoSettings video;
    if (argc > 4 && std::string(argv[4]) == "windowed") video.window_mode = qv_config::user_config::video::Windowed{};
    engine::App app;
    quorvex::game::build(app, quorvex::launch::LaunchOptions::from_process(0, nullptr), {}, {}, video);
    // Without a window manager the window may never hold the focus: keep the focused pace.
    auto& pace = app.world().resource_mut<engine::window::UpdateSettings>();
    pace.unfocused_mode = pace.focused_mode;
    app.add_systems(engine::First, drive);
    app.add_systems(engine::Last, record);
    app.run();
    report();
    return session.failed ? 1 : 0;
}

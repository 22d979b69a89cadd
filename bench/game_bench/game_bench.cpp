// The whole program playing the built-in default drill in its real window: frames per second
// (median, mean and 1 % low over the frames of play), the slowest frames of the first second of
// play (the first one included: what play builds for itself shows there), resident memory of the
// game process and, apart from it, of the processes it started, and the time from exec to the
// first frame and to the first frame of play, with the steps between (loading ends, the menu
// shows, the drill's countdown starts). Input is scripted: fire to start, then fire every sixth
// frame while the view sweeps left and right. Run through game_bench.sh, which starts an X server
// (and the stand-in web service) and stamps the exec time.
//
// Usage: game_bench [seconds of play, default 20] [low] [site]
//   low: MSAA, bloom and shadows off; otherwise the default video settings.
//   site: the drill the web service's page starts, in place of the built-in menu's default drill.

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/app/app.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/mouse.hpp"
#include "engine/state/state.hpp"
#include "engine/window/events.hpp"
#include "engine/window/plugin.hpp"
#include "game/game.hpp"
#include "launch/launch_options.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

struct Processes {
    int count = 0;
    long rss_kib = 0;
    long pss_kib = 0;
    auto operator<=>(const Processes&) const = default;
};

struct Bench {
    double play_seconds = 20.0;
    std::int64_t t0_ns = 0;  // exec time, ns since the epoch (0: unknown)
    std::uint64_t frame = 0;
    std::uint64_t play_frame = 0;
    double first_frame_ms = -1.0;
    double loaded_ms = -1.0;     // the first frame after Loading
    double menu_ms = -1.0;       // the first frame of the menu
    double countdown_ms = -1.0;  // the first frame of the drill (its countdown)
    double first_play_ms = -1.0;
    Clock::time_point last{};
    Clock::time_point play_start{};
    std::vector<double> frame_ms;
    struct Timed {
        std::uint64_t play_frame = 0;
        double ms = 0.0;
    };
    std::vector<Timed> first_second;  // every frame that ended within 1 s of play's first frame
    long rss_kib = 0;
    long rss_10s_kib = 0;  // the game process, 10 s into play
    long pss_10s_kib = 0;
    Processes children_10s;  // its child processes then
    Processes children_max;
    bool done = false;
    bool site = false;  // the site starts the drill
};

Bench bench;

double since_exec_ms() {
    if (bench.t0_ns == 0) return -1.0;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return static_cast<double>(now - bench.t0_ns) / 1e6;
}

long field_kib(const std::string& file, const char* field) {
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::char_traits<char>::length(field), nullptr, 10);
    return 0;
}

long status_kib(const char* field, const std::string& process = "self") {
    return field_kib("/proc/" + process + "/status", field);
}

// Proportional set size: each page shared with other processes counts by its share, so the sum
// over a process tree counts the libraries the game and the browser's processes share once.
long pss_kib(const std::string& process = "self") { return field_kib("/proc/" + process + "/smaps_rollup", "Pss:"); }

// The processes the game started (the browser's helpers), children's children included: how many
// and their memory together.
Processes descendants() {
    std::map<long, std::vector<long>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::strtol(stat.c_str(), nullptr, 10));
    }
    Processes found;
    std::vector<long> todo{static_cast<long>(getpid())};
    while (!todo.empty()) {
        const long pid = todo.back();
        todo.pop_back();
        for (long child : children[pid]) {
            ++found.count;
            found.rss_kib += status_kib("VmRSS:", std::to_string(child));
            found.pss_kib += pss_kib(std::to_string(child));
            todo.push_back(child);
        }
    }
    return found;
}

std::optional<GamePhase> phase(engine::World& world) {
    const auto* state = world.get_resource<engine::State<GamePhase>>();
    return state ? std::optional(state->get()) : std::nullopt;
}

// First in each frame: the player's hand.
void drive(engine::World& world) {
    // The frame loop ends after the frame that asks for it; asked in First, so that the renderer
    // lets go of its GPU objects at the end of that frame, while the window's context is there.
    if (bench.done) {
        world.send_event(engine::AppExit{});
        return;
    }
    const AppState app_state = world.resource<engine::State<AppState>>().get();
    if (app_state == AppState::Menu && !bench.site) {
        // The built-in default drill, as its menu card starts it.
        world.init_resource<engine::NextState<AppState>>().set(AppState::InGame(false, false));
        return;
    }
    auto& buttons = world.resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>();
    const auto current = phase(world);
    if (!current) return;
    const std::uint64_t tick = bench.frame % 6;
    if (*current == GamePhase::Countdown || *current == GamePhase::Play) {
        if (tick == 0) buttons.press(engine::input::MouseButton::Left);
        if (tick == 1) buttons.release(engine::input::MouseButton::Left);
    }
    if (*current == GamePhase::Play) {
        // Two seconds to the left, two to the right, in pixels of raw motion per frame.
        const float dx = (bench.play_frame / 120) % 2 == 0 ? -6.0f : 6.0f;
        world.send_event(engine::window::MouseMotion{dx, 0.0f});
    }
}

// Last in each frame: the clocks.
void record(engine::World& world) {
    const auto now = Clock::now();
    ++bench.frame;
    if (bench.first_frame_ms < 0.0) bench.first_frame_ms = since_exec_ms();
    const auto current = phase(world);
    const AppState app_state = world.resource<engine::State<AppState>>().get();
    if (bench.loaded_ms < 0.0 && app_state != AppState::Loading) bench.loaded_ms = since_exec_ms();
    if (bench.menu_ms < 0.0 && app_state == AppState::Menu) bench.menu_ms = since_exec_ms();
    if (bench.countdown_ms < 0.0 && current == GamePhase::Countdown) bench.countdown_ms = since_exec_ms();
    if (current == GamePhase::Play && !bench.done) {
        const double ms = std::chrono::duration<double, std::milli>(now - bench.last).count();
        if (bench.play_frame == 0) {
            bench.first_play_ms = since_exec_ms();
            bench.play_start = now;
            bench.first_second.push_back({0, ms});
        } else {
            if (now - bench.play_start <= std::chrono::seconds(1)) bench.first_second.push_back({bench.play_frame, ms});
            bench.frame_ms.push_back(ms);
        }
        ++bench.play_frame;
        if (bench.play_frame % 120 == 1) {
            bench.rss_kib = std::max(bench.rss_kib, status_kib("VmRSS:"));
            bench.children_max = std::max(bench.children_max, descendants());
        }
        if (bench.rss_10s_kib == 0 && std::chrono::duration<double>(now - bench.play_start).count() >= 10.0) {
            bench.rss_10s_kib = status_kib("VmRSS:");
            bench.pss_10s_kib = pss_kib();
            bench.children_10s = descendants();
        }
        if (std::chrono::duration<double>(now - bench.play_start).count() >= bench.play_seconds) bench.done = true;
    } else if (bench.play_frame > 0) {
        bench.done = true;  // the drill ended before the time was up
    }
    bench.last = now;
}

void report(bool low) {
    auto times = bench.frame_ms;
    if (times.empty()) {
        std::printf("game_bench: no frame of play was recorded\n");
        return;
    }
    std::sort(times.begin(), times.end());
    const double median_ms = times[times.size() / 2];
    const double mean_ms = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    // 1 % low: the frame rate of the slowest 1 % of frames (their mean time).
    const std::size_t slow = std::max<std::size_t>(1, times.size() / 100);
    const double slow_ms = std::accumulate(times.end() - static_cast<std::ptrdiff_t>(slow), times.end(), 0.0) /
                           static_cast<double>(slow);
    std::printf("game_bench (%s video settings, %s): %zu frames of play\n",
                low ? "MSAA, bloom and shadows off" : "default",
                bench.site ? "drill started by the site" : "built-in default drill", times.size() + 1);
    std::printf("  fps median %.1f, mean %.1f, 1%% low %.1f\n", 1000.0 / median_ms, 1000.0 / mean_ms, 1000.0 / slow_ms);
    auto first = bench.first_second;
    std::sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
    std::printf("  first second of play (%zu frames): slowest", first.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(4, first.size()); ++i)
        std::printf("%s %.1f ms (frame %llu)", i == 0 ? "" : ",", first[i].ms,
                    static_cast<unsigned long long>(first[i].play_frame));
    std::printf("; the first frame of play %.1f ms\n", bench.first_second.front().ms);
    std::printf("  resident memory of the game process %.1f MiB during play, peak %.1f MiB", bench.rss_kib / 1024.0,
                status_kib("VmHWM:") / 1024.0);
    if (bench.rss_10s_kib != 0) std::printf(", %.1f MiB 10 s into play", bench.rss_10s_kib / 1024.0);
    std::printf("\n  its child processes: %d, resident memory %.1f MiB during play", bench.children_max.count,
                bench.children_max.rss_kib / 1024.0);
    if (bench.rss_10s_kib != 0) {
        const Processes& c = bench.children_10s;
        std::printf(" (%d, %.1f MiB 10 s into play)", c.count, c.rss_kib / 1024.0);
        std::printf("\n  the game and its processes together 10 s into play: resident %.1f MiB, proportional %.1f MiB"
                    " (game %.1f, the others %.1f)",
                    (bench.rss_10s_kib + c.rss_kib) / 1024.0, (bench.pss_10s_kib + c.pss_kib) / 1024.0,
                    bench.pss_10s_kib / 1024.0, c.pss_kib / 1024.0);
    }
    std::printf("\n");
    if (bench.t0_ns != 0) {
        std::printf("  exec to first frame %.0f ms, exec to first frame of play %.0f ms\n", bench.first_frame_ms,
                    bench.first_play_ms);
        std::printf("  on the way (ms after exec): loading over %.0f, menu %.0f, drill countdown %.0f\n",
                    bench.loaded_ms, bench.menu_ms, bench.countdown_ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) bench.play_seconds = std::atof(argv[1]);
    bool low = false;
    for (int i = 2; i < argc; ++i) {
        low = low || std::string(argv[i]) == "low";
        bench.site = bench.site || std::string(argv[i]) == "site";
    }
    if (const char* t0 = std::getenv("QV_BENCH_T0")) bench.t0_ns = std::atoll(t0);

    qv_config::user_config::video::VideoSettings video;
    if (low) {
        video.anti_aliasing = qv_config::user_config::video::AntiAliasing::None;
        video.bloom = false;
        video.shadows = 0;
    }
    engine::App app;
    quorvex::game::build(app, quorvex::launch::LaunchOptions::from_process(0, nullptr), {}, {}, video);
    // Without a window manager the window may never hold the focus: keep the focused pace.
    auto& pace = app.world().resource_mut<engine::window::UpdateSettings>();
    pace.unfocused_mode = pace.focused_mode;
    app.add_systems(engine::First, drive);
    app.add_systems(engine::Last, record);
    app.run();
    report(low);
    return 0;
}

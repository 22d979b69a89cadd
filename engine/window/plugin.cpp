/*
 * Registers the window's resources and event types and runs the app's frame loop until the app
 * exits. Building the plugin only hands the loop over as the runner. Each turn waits if the mode
 * is reactive, resets per-frame input, feeds new events into the world, updates the app, applies
 * the window description, paces the frame, presents it unless it shows nothing new, and runs the
 * work left for afterwards. The steps communicate through resources of the World, so their order
 * decides what each one sees.
 */
#include "engine/window/plugin.hpp"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/file/regular_file.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/gamepad.hpp"
#include "engine/input/mouse.hpp"
#include "engine/log/log.hpp"
#include "engine/window/desktop_window.hpp"

namespace engine::window {
namespace {

using GlClearColor = void (*)(float, float, float, float);
using GlGetString = const unsigned char* (*)(unsigned int);
constexpr unsigned int gl_renderer = 0x1F01;
constexpr unsigned int gl_version = 0x1F02;
constexpr unsigned int gl_shading_language_version = 0x8B8C;

// What the window's OpenGL context reports about the graphics adapter behind it.
std::optional<std::uint32_t> read_number(const std::filesystem::path& path);

// Needs the window's context to be current, since the strings come from it. The name has to be
// filled in before identify_device runs, which searches it for software renderers.
GraphicsAdapter describe_adapter() {
    GraphicsAdapter adapter;
    auto get = reinterpret_cast<GlGetString>(DesktopWindow::gl_proc_address("glGetString"));
    auto text = [&](unsigned int name) {
        // A function that was not found and a null answer both end as empty text; a std::string
        // must not be built from a null pointer.
        const unsigned char* value = get != nullptr ? get(name) : nullptr;
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    adapter.name = text(gl_renderer);
    adapter.driver = text(gl_version);
    adapter.driver_info = "GLSL " + text(gl_shading_language_version);
    identify_device(adapter);
    return adapter;
}

// A sysfs number file such as "0x8086\n"; nothing when it is missing or not a number.
std::optional<std::uint32_t> read_number(const std::filesystem::path& path) {
    // A sysfs file tells 4096 bytes whatever it holds.
    auto read = file::read_regular(path, 4096);
    if (!read) return std::nullopt;
    // The trailing newline has to go: "0x8086\n" has 7 characters but only 6 are used by the
    // number, and the check below wants all of them used.
    std::string text = *read;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        // Base 0 lets the prefix decide: "0x8086" is read as hexadecimal, "1" as decimal. Text
        // without a number, or one too large for the type, throws and ends as nothing.
        const unsigned long value = std::stoul(text, &used, 0);
        // Refuses text after the number ("12ab" uses 2 of 4 characters) and values that would be
        // cut off by the cast to 32 bits.
        if (used != text.size() || value > 0xFFFFFFFFul) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
using GlClear = void (*)(unsigned int);
constexpr unsigned int gl_color_buffer_bit = 0x4000;

template <class E>
void send(World& world, E event) {
    world.resource_mut<Events<E>>().send(std::move(event));
}

// Brings the resources that hold input state up to date first and then sends the event itself, so
// systems can ask for the state or read the single events. The branch is picked at compile time
// from the event's type.
void feed(World& world, const WindowEvent& event, bool exit_on_close) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, KeyboardInput>) {
                auto& keys = world.resource_mut<input::ButtonInput<input::KeyCode>>();
                e.pressed ? keys.press(e.key) : keys.release(e.key);
            } else if constexpr (std::is_same_v<E, MouseButtonInput>) {
                auto& buttons = world.resource_mut<input::ButtonInput<input::MouseButton>>();
                e.pressed ? buttons.press(e.button) : buttons.release(e.button);
            } else if constexpr (std::is_same_v<E, MouseMotion>) {
                auto& motion = world.resource_mut<input::AccumulatedMouseMotion>();
                // Summed, as several motions can arrive in one frame: 3 and then -1 leave 2.
                motion.dx += e.dx;
                motion.dy += e.dy;
            } else if constexpr (std::is_same_v<E, MouseWheel>) {
                auto& scroll = world.resource_mut<input::AccumulatedMouseScroll>();
                scroll.x += e.x;
                scroll.y += e.y;
            } else if constexpr (std::is_same_v<E, GamepadConnection>) {
                auto& pads = world.resource_mut<input::Gamepads>();
                e.connected ? pads.connect(e.id, e.name) : pads.disconnect(e.id);
            } else if constexpr (std::is_same_v<E, GamepadButtonInput>) {
                auto& pads = world.resource_mut<input::Gamepads>();
                e.pressed ? pads.press(e.id, e.button) : pads.release(e.id, e.button);
            } else if constexpr (std::is_same_v<E, GamepadAxisChanged>) {
                world.resource_mut<input::Gamepads>().set_axis(e.id, e.axis, e.value);
            } else if constexpr (std::is_same_v<E, WindowFocused>) {
                if (!e.focused) {
                    // Keys and buttons let go while another window has the focus never report it.
                    world.resource_mut<input::ButtonInput<input::KeyCode>>().release_all();
                    world.resource_mut<input::ButtonInput<input::MouseButton>>().release_all();
                    world.resource_mut<input::Gamepads>().release_all();
                }
            } else if constexpr (std::is_same_v<E, WindowMoved>) {
                // The position is taken from events alone; size, focus and monitor are asked of
                // the window by the loop each turn.
                auto& info = world.resource_mut<WindowInfo>();
                info.x = e.x;
                info.y = e.y;
            } else if constexpr (std::is_same_v<E, CloseRequested>) {
                if (exit_on_close) {
                    send(world, AppExit{0});
                }
            }
            // Reached by each kind of event, including those without a branch above, such as
            // WindowResized and CursorMoved.
            send(world, e);
        },
        event);
}

// Has to run before the new events are fed: motion and scroll then hold the sum of one frame,
// where a later reset would wipe out what just arrived.
void begin_input_frame(World& world) {
    world.resource_mut<input::ButtonInput<input::KeyCode>>().clear();
    world.resource_mut<input::ButtonInput<input::MouseButton>>().clear();
    world.resource_mut<input::Gamepads>().clear();
    world.resource_mut<input::AccumulatedMouseMotion>() = {};
    world.resource_mut<input::AccumulatedMouseScroll>() = {};
}

// Sorts an SDL event into one of the mode's three groups. Keys, mouse buttons, the wheel and
// gamepads have no case of their own and count as user events.
bool wakes(const SDL_Event& event, const UpdateMode& mode) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
        return mode.react_to_device_events;
    case SDL_WINDOWEVENT:
    case SDL_QUIT:
        return mode.react_to_window_events;
    default:
        return mode.react_to_user_events;
    }
}

// Sleeps until an event the mode reacts to arrives or the mode's wait is over. Events stay queued
// for the frame to read.
void wait_for_wake(const UpdateMode& mode) {
    // Fixed once, so that both sleeps below share one budget: of a 16.6 ms wait, an ignored event
    // after 5 ms leaves 11 whole milliseconds to sleep.
    const auto deadline = std::chrono::steady_clock::now() + mode.wait;
    auto left = [&] {
        // The cast rounds towards zero, so less than a millisecond counts as nothing left.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
            .count();
    };
    if (left() <= 0 || SDL_WaitEventTimeout(nullptr, static_cast<int>(left())) == 0) {
        return;
    }
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        !wakes(event, mode) && left() > 0) {
        // A queued event keeps waiting from returning at once, so sleep out the rest.
        SDL_Delay(static_cast<Uint32>(left()));
    }
}

// Returns when the app is to exit. When the display or the window cannot be opened, it sends
// AppExit with 1 and returns before the first update.
void run_frame_loop(App& app, bool exit_on_close) {
    auto& world = app.world();
    // Without a display no window settings help: the program ends at once, saying why.
    if (auto display = open_display(); !display) {
        QV_LOG_ERROR("{}", display.error());
        send(world, AppExit{1});
        return;
    }
    auto opened = DesktopWindow::open(world.resource<Window>());
    if (!opened) {
        if (const auto* fallback = world.get_resource<FallbackWindow>()) {
            QV_LOG_WARN("{}; opening a window with the default video settings instead", opened.error());
            // Starts from the primary window, so what is not replaced here stays as the program
            // asked for it.
            Window replacement = world.resource<Window>();
            replacement.mode = fallback->window.mode;
            replacement.resolution = fallback->window.resolution;
            replacement.position = fallback->window.position;
            replacement.maximize_request = fallback->window.maximize_request;
            replacement.present_mode = fallback->window.present_mode;
            // Stored back as well, since apply reads this resource every frame and would otherwise
            // ask for the settings that just failed.
            world.resource_mut<Window>() = replacement;
            opened = DesktopWindow::open(replacement);
        }
    }
    if (!opened) {
        QV_LOG_ERROR("{}", opened.error());
        send(world, AppExit{1});
        return;
    }
    // The window is owned by `opened` and so stays open until this function returns, after the
    // BeforeClose work.
    auto& window = **opened;
    // Looked up only after the window is open, when its context is current. If either function is
    // missing, ClearWindow has no effect.
    auto clear_color = reinterpret_cast<GlClearColor>(DesktopWindow::gl_proc_address("glClearColor"));
    auto clear = reinterpret_cast<GlClear>(DesktopWindow::gl_proc_address("glClear"));
    world.resource_mut<WindowInfo>().native_handle = window.native_handle();
    world.insert_resource(describe_adapter());
    // Only a loop that presents runs the work: an app stepped by hand has none to keep.
    world.init_resource<AfterPresent>();
    world.init_resource<StillPicture>();
    // The picture last presented, as the window was then.
    struct Shown {
        std::uint32_t width = 0, height = 0;
        Window as;
    };
    // Empty until a frame is presented and again after an expose; while it is empty, no frame may
    // count as already on screen.
    std::optional<Shown> shown;
    FrameLimiter limiter;
    bool first_frame = true;
    while (true) {
        const auto& settings = world.resource<UpdateSettings>();
        const auto& mode = window.has_focus() ? settings.focused_mode : settings.unfocused_mode;
        if (mode.kind == UpdateMode::Kind::Reactive) {
            wait_for_wake(mode);
        }
        begin_input_frame(world);
        for (const auto& event : window.poll_events()) {
            feed(world, event, exit_on_close);
        }
        auto& info = world.resource_mut<WindowInfo>();
        // Read after the events were polled and before the update, so that the app sees the size
        // this frame is drawn at.
        info.physical_width = window.physical_width();
        info.physical_height = window.physical_height();
        info.focused = window.has_focus();
        info.maximized = window.is_maximized();
        info.monitor = window.monitor_index();
        // The call also resets the window's flag, so the loss is kept by emptying `shown`, which
        // lasts until the next frame that is presented.
        if (window.take_exposed()) shown.reset();
        auto& still = world.resource_mut<StillPicture>();
        // Both the size and the description must match those of the last present: a picture shown
        // at 1280x720 does not count once the window is 1920x1080.
        still.on_screen = shown && shown->width == info.physical_width && shown->height == info.physical_height &&
                          shown->as == world.resource<Window>();
        // Reset each turn, because a value left over from the last frame would keep this one from
        // being presented.
        still.unpresented = false;
        still.put_back = nullptr;
        // Filled before the update, so that what the app draws lands on top of the colour.
        if (const auto* fill = world.get_resource<ClearWindow>(); fill && clear_color && clear) {
            clear_color(fill->r, fill->g, fill->b, fill->a);
            clear(gl_color_buffer_bit);
        }
        app.update();
        // Checked straight after the update: the last frame is neither paced nor presented, and
        // its AfterPresent work does not run.
        if (app.should_exit()) {
            if (auto* before = world.get_resource_mut<BeforeClose>()) {
                // Moved out first, so that work which adds more work does not change the list
                // being walked.
                auto work = std::move(before->work);
                before->work.clear();
                for (auto& run : work) run(world);
            }
            break;
        }
        // After the update, so that a change the app made to the description is applied before
        // this frame is presented.
        window.apply(world.resource<Window>());
        // The requests are carried out; cleared, so that setting them again asks again.
        if (const auto& desc = world.resource<Window>();
            desc.maximize_request || desc.restore_request || desc.focus_request) {
            auto& requests = world.resource_mut<Window>();
            requests.maximize_request = false;
            requests.restore_request = false;
            requests.focus_request = false;
        }
        // Held before the swap, so that the picture appears at the deadline. Unpresented frames
        // are held too, as they have no swap to slow them down.
        limiter.wait(frame_pace(world.resource<FramerateLimit>(), world.get_resource<CoveredFrameLimit>()),
                     world.get_resource<FrameWaiter>());
        // A frame that shows nothing new leaves the picture on screen as it is; the next frame with
        // something new, or after an expose, paints its back buffer whole before it is presented.
        const bool presented = !world.resource<StillPicture>().unpresented;
        if (presented) {
            // A function still set here was called by no painter, so the kept picture is laid in
            // before the swap. The exchange empties it first, which keeps it from running twice.
            if (auto put_back = std::exchange(world.resource_mut<StillPicture>().put_back, nullptr)) put_back();
            window.swap_buffers();
            // Copied after the requests were cleared, so a request carried out this turn does not
            // make the next frame look different.
            shown = Shown{info.physical_width, info.physical_height, world.resource<Window>()};
        }
        if (auto* after = world.get_resource_mut<AfterPresent>(); after != nullptr && !after->work.empty()) {
            // Taken out before it runs: work added meanwhile lands in the emptied resource and
            // waits for the next frame.
            auto work = std::move(after->work);
            after->work.clear();
            for (auto& run : work) run(world);
        }
        if (first_frame && presented) {
            first_frame = false;
            QV_LOG_INFO("First frame presented ({}x{})", info.physical_width, info.physical_height);
        }
    }
}

} // namespace

// Where it finds no card, or cannot read both ids, it returns with the adapter unchanged, so a
// vendor id is not stored without its device id.
void identify_device(GraphicsAdapter& adapter, const std::string& drm_root) {
    // Compared in lower case, so that "Software Rasterizer" matches the list below.
    std::string renderer = adapter.name;
    std::transform(renderer.begin(), renderer.end(), renderer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (renderer.find(software) != std::string::npos) {
            adapter.vendor_id = 0;
            adapter.device_id = 0;
            adapter.device_type = "Cpu";
            return;
        }
    }
    // The cards themselves ("card0"), not their outputs ("card0-HDMI-A-1").
    std::vector<std::filesystem::path> cards;
    std::error_code ec;
    // With the error code, a directory that cannot be opened gives an empty range instead of an
    // exception, and the function ends with no cards.
    for (const auto& entry : std::filesystem::directory_iterator(drm_root, ec)) {
        const std::string name = entry.path().filename().string();
        // The length check turns away a plain "card", for which all_of would be true over no
        // characters.
        if (name.starts_with("card") && name.size() > 4 &&
            std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
            cards.push_back(entry.path() / "device");
        }
    }
    // Directory order is unspecified; sorting makes the fallback the same on each run. The order
    // is that of text, so "card10" comes before "card2".
    std::sort(cards.begin(), cards.end());
    if (cards.empty()) return;
    // A card without a readable boot_vga gives nothing, which does not equal 1, so it is passed
    // over.
    auto chosen = std::find_if(cards.begin(), cards.end(),
                               [](const std::filesystem::path& card) { return read_number(card / "boot_vga") == 1u; });
    const std::filesystem::path card = chosen != cards.end() ? *chosen : cards.front();
    const auto vendor = read_number(card / "vendor");
    const auto device = read_number(card / "device");
    if (!vendor || !device) return;
    adapter.vendor_id = *vendor;
    adapter.device_id = *device;
    // Only what the maker alone tells: its graphics are all cards of their own, or all the
    // display devices of virtual machines. Other makers build both kinds.
    switch (*vendor) {
    case 0x10DE: adapter.device_type = "DiscreteGpu"; break;
    case 0x1AF4:
    case 0x1B36:
    case 0x15AD:
    case 0x1234:
    case 0x80EE: adapter.device_type = "VirtualGpu"; break;
    default: adapter.device_type = "Other"; break;
    }
}

// Opens nothing itself. FallbackWindow is inserted only when one was given, and the loop takes its
// absence to mean that there is no second attempt.
void WindowPlugin::build(App& app) {
    app.insert_resource(primary_window);
    if (fallback_window) {
        app.insert_resource(FallbackWindow{*fallback_window});
    }
    app.init_resource<WindowInfo>();
    app.init_resource<BeforeClose>();
    app.init_resource<UpdateSettings>();
    app.init_resource<FramerateLimit>();
    app.init_resource<input::ButtonInput<input::KeyCode>>();
    app.init_resource<input::ButtonInput<input::MouseButton>>();
    app.init_resource<input::AccumulatedMouseMotion>();
    app.init_resource<input::AccumulatedMouseScroll>();
    app.init_resource<input::Gamepads>();
    // Each alternative of WindowEvent needs its line here, because feed sends every event through
    // the Events resource of its type.
    app.add_event<CloseRequested>();
    app.add_event<WindowResized>();
    app.add_event<WindowMoved>();
    app.add_event<WindowFocused>();
    app.add_event<KeyboardInput>();
    app.add_event<MouseButtonInput>();
    app.add_event<MouseMotion>();
    app.add_event<MouseWheel>();
    app.add_event<CursorMoved>();
    app.add_event<GamepadConnection>();
    app.add_event<GamepadButtonInput>();
    app.add_event<GamepadAxisChanged>();
    // Captures the flag by value, so the runner does not depend on the plugin object still
    // existing when the app runs.
    app.set_runner([exit_on_close = exit_on_close](App& a) { run_frame_loop(a, exit_on_close); });
}

} // namespace engine::window

/*
 * Checks which key presses make the desktop window system ask for a fullscreen toggle, and with
 * which `borderless` flag. Each script is a list of frames played in order through one `Controls`,
 * so keys held in an earlier frame still count in later ones. For each frame the key changes are
 * fed in, the app is updated once, and the toggles written since the previous read are compared
 * with the expected list.
 */
#include "game/window/desktop_window_controls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"

namespace {

using engine::input::ButtonInput;
using engine::input::KeyCode;
using quorvex::game::window::desktop_window_controls;
using quorvex::interop::types::AppMessage;

// One frame: keys that go down, keys that go up, the `borderless` flags of the toggles that
// frame should write, in order.
struct Frame {
    std::vector<KeyCode> down;
    std::vector<KeyCode> up;
    // An empty list is a check too: the frame must write no toggle.
    std::vector<bool> expected;
};

struct Script {
    std::string name;
    std::vector<Frame> frames;
};

constexpr bool borderless = true;
constexpr bool exclusive = false;

// The real system in an app of its own: the keyboard resource is fed by hand the way the frame
// loop feeds it, and the written AppMessages are read back after each frame.
class Controls {
public:
    Controls() {
        app_.init_resource<ButtonInput<KeyCode>>();
        app_.add_event<AppMessage>();
        app_.add_systems(engine::Update, desktop_window_controls);
    }

    std::vector<bool> frame(const Frame& frame) {
        auto& keys = app_.world().resource_mut<ButtonInput<KeyCode>>();
        // Ends the previous frame's press and release edges but leaves held keys down, which is
        // what lets a script hold F11 over frames with empty lists.
        keys.clear();
        // Releases go in before presses, so a key in both lists of a frame ends it held down.
        for (auto key : frame.up) keys.release(key);
        for (auto key : frame.down) keys.press(key);
        app_.update();
        const auto& events = app_.world().resource<engine::Events<AppMessage>>();
        std::vector<bool> toggles;
        // `next_` outlives the call, so each message is returned once. With Alt held, F11 and
        // Enter in one frame write two messages: `next_` moves on by two and the result is {true,
        // false}.
        for (; next_ < events.next_id(); ++next_) {
            const auto* toggle = events.at(next_).get_if<AppMessage::ToggleFullscreen>();
            EXPECT_NE(toggle, nullptr) << "only fullscreen toggles are written";
            // The expectation above does not stop the test, so a null pointer still has to be kept
            // from being dereferenced.
            if (toggle) toggles.push_back(toggle->borderless);
        }
        return toggles;
    }

private:
    engine::App app_;
    std::uint64_t next_ = 0;
};

TEST(DesktopWindowControls, KeySequences) {
    using K = KeyCode;
    const std::vector<Script> scripts = {
        {"F11 held for many frames toggles once, again after release",
         {{{K::F11}, {}, {borderless}},
          {{}, {}, {}},
          {{}, {}, {}},
          {{}, {K::F11}, {}},
          {{K::F11}, {}, {borderless}}}},
        {"Enter while left Alt is held",
         {{{K::AltLeft}, {}, {}}, {{K::Enter}, {}, {exclusive}}, {{}, {}, {}}}},
        {"Alt and Enter going down in the same frame", {{{K::AltLeft, K::Enter}, {}, {exclusive}}}},
        {"Enter first, Alt second", {{{K::Enter}, {}, {}}, {{K::AltLeft}, {}, {}}}},
        {"AltGr with Enter", {{{K::AltRight}, {}, {}}, {{K::Enter}, {}, {}}}},
        {"left Alt with the keypad Enter", {{{K::AltLeft}, {}, {}}, {{K::NumpadEnter}, {}, {}}}},
        {"F11 with Alt held gives only the borderless toggle",
         {{{K::AltLeft}, {}, {}}, {{K::F11}, {}, {borderless}}}},
        {"both shortcuts in one frame, borderless first",
         {{{K::AltLeft}, {}, {}}, {{K::F11, K::Enter}, {}, {borderless, exclusive}}}},
        {"Alt released before Enter goes down",
         {{{K::AltLeft}, {}, {}}, {{}, {K::AltLeft}, {}}, {{K::Enter}, {}, {}}}},
        {"Enter pressed again while Alt stays held",
         {{{K::AltLeft}, {}, {}},
          {{K::Enter}, {}, {exclusive}},
          {{}, {K::Enter}, {}},
          {{K::Enter}, {}, {exclusive}}}},
        {"other keys do nothing", {{{K::F10, K::KeyF, K::ControlLeft, K::Space}, {}, {}}}},
    };
    for (const auto& script : scripts) {
        // A fresh app for each script, so no held key or unread message carries over into the
        // next.
        Controls controls;
        for (std::size_t i = 0; i < script.frames.size(); ++i) {
            EXPECT_EQ(controls.frame(script.frames[i]), script.frames[i].expected)
                << script.name << ", frame " << i;
        }
    }
}

} // namespace
